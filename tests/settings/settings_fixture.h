// Shared pieces of the settings step tests: a scratch application directory, whole-file
// helpers, and a profile store that counts writes and can make the Nth one fail.
#ifndef VANDREL_TESTS_SETTINGS_SETTINGS_FIXTURE_H_
#define VANDREL_TESTS_SETTINGS_SETTINGS_FIXTURE_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ini_file.h"
#include "platform/text.h"

namespace settings_test {

// An application directory for one test; AppDir-like, ending in '/'.
class AppDir {
 public:
  AppDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-set-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
  }
  ~AppDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  AppDir(const AppDir&) = delete;
  AppDir& operator=(const AppDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The whole file, or nothing when it does not exist.
inline std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 test text in the CP936 bytes the files hold.
inline std::string Gbk(const std::string& utf8) { return platform::Utf8ToCp936(utf8); }

// The real profile functions, with every write counted; write number `fail_at` (1-based)
// and every one after it fail without touching the file. 0 never fails.
class CountingProfileStore : public platform::ProfileStore {
 public:
  explicit CountingProfileStore(int fail_at = 0) : fail_at_(fail_at) {}

  std::optional<std::string> GetString(const std::string& path, const std::string& section,
                                       const std::string& key) override {
    return platform::DefaultProfileStore().GetString(path, section, key);
  }
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    ++writes;
    if (fail_at_ > 0 && writes >= fail_at_) return false;
    return platform::DefaultProfileStore().WriteString(path, section, key, value);
  }

  int writes = 0;

 private:
  int fail_at_;
};

}  // namespace settings_test

#endif  // VANDREL_TESTS_SETTINGS_SETTINGS_FIXTURE_H_
