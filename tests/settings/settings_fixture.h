// Shared pieces of the settings step tests: CP936 test text and an INI store that counts
// file replacements and can make the Nth one fail.
#ifndef VANDREL_TESTS_SETTINGS_SETTINGS_FIXTURE_H_
#define VANDREL_TESTS_SETTINGS_SETTINGS_FIXTURE_H_

#include <optional>
#include <string>

#include "platform/ini_file.h"
#include "platform/text.h"

namespace settings_test {

// UTF-8 test text in the CP936 bytes the files hold.
inline std::string Gbk(const std::string& utf8) { return platform::Utf8ToCp936(utf8); }

// The real INI store, with every file replacement counted; replacement number `fail_at`
// (1-based) and every one after it fail without touching the file, as a full disk would
// refuse them. 0 never fails.
class CountingProfileStore : public platform::ProfileStore {
 public:
  explicit CountingProfileStore(int fail_at = 0) : fail_at_(fail_at) {}

  std::optional<std::string> ReadFile(const std::string& path) override {
    return platform::DefaultProfileStore().ReadFile(path);
  }
  bool ReplaceFile(const std::string& path, const std::string& content) override {
    ++writes;
    if (fail_at_ > 0 && writes >= fail_at_) return false;
    return platform::DefaultProfileStore().ReplaceFile(path, content);
  }

  int writes = 0;

 private:
  int fail_at_;
};

}  // namespace settings_test

#endif  // VANDREL_TESTS_SETTINGS_SETTINGS_FIXTURE_H_
