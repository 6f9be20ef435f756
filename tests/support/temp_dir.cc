// Temporary directories and small file helpers for tests.
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_support {

// mkdtemp replaces the six trailing X's with characters that make a new name and creates that
// directory, so no other test run can already own it.
TempDir::TempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp rewrites the pattern in place, so it needs a writable, NUL-terminated copy rather than
  // the string's own buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory from " + pattern);
  }
  // The trailing "/" lets callers build file paths as path() + name, which File() and the
  // directory parameters of the other helpers rely on.
  path_ = std::string(buffer.data()) + "/";
}

TempDir::~TempDir() {
  // Only the directory this object made is removed; errors are not a test's concern here.
  std::error_code ignored;
  // The error_code overload never throws, which keeps the destructor from throwing during stack
  // unwinding.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open stays failed through the write, so this one check covers both the
  // open and the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  // With an error_code, an unreadable path yields false instead of an exception.
  return std::filesystem::exists(path, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> ReadFileIfExists(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Any failure to open gives nullopt, not just a missing file.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator's order is unspecified, hence the sort below; a missing `dir` throws here.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
