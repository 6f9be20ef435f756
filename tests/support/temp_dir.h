// A temporary application directory for one test: made empty on construction, removed with
// everything in it on destruction.
#ifndef VANDREL_TESTS_SUPPORT_TEMP_DIR_H_
#define VANDREL_TESTS_SUPPORT_TEMP_DIR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class TempDir {
 public:
  // Makes a new directory under the system's temporary directory whose name begins with
  // `prefix` (which may hold characters such as a quote). Throws std::runtime_error on
  // failure.
  explicit TempDir(std::string_view prefix = "vandrel-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in the directory separator, as AppDir is.
  const std::string& path() const { return path_; }
  // path() + name.
  std::string File(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

// Writes `bytes` to `path`, replacing the file. Throws std::runtime_error on failure.
void WriteFile(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);

// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);

// The whole file, or nothing when it cannot be read (typically: it does not exist).
std::optional<std::string> ReadFileIfExists(const std::string& path);

// The names of the entries of the directory `dir` (files, links, folders), sorted: what a
// failed replacement must leave as it found, whatever name its new copy had.
std::vector<std::string> FolderNames(const std::string& dir);

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_TEMP_DIR_H_
