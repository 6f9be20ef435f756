// The whole-file helpers of tests/support (temp_dir.h) for the Windows build, whose
// temporary directories come from win_test_util.h instead.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"
#include "tests/windows/win_test_util.h"

namespace test_support {

void WriteFile(const std::string& path, std::string_view bytes) {
  win_test::WriteBytes(path, std::string(bytes));
}

bool FileExists(const std::string& path) { return win_test::Exists(path); }

std::string ReadFile(const std::string& path) {
  if (!win_test::Exists(path)) throw std::runtime_error("cannot read " + path);
  return win_test::ReadBytes(path);
}

std::optional<std::string> ReadFileIfExists(const std::string& path) {
  if (!win_test::Exists(path)) return std::nullopt;
  return win_test::ReadBytes(path);
}

}  // namespace test_support
