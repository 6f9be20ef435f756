// The profile store on the real profile functions. A read has to tell a missing key from
// an empty value, which GetPrivateProfileStringA alone cannot: the key is read with a
// default that no value can hold (it contains a line break), so getting that default back
// means the key is missing. Sections, keys and values are CP936 bytes and pass as they are;
// the path is UTF-8 inside the program and goes to the functions in the ANSI code page.
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

constexpr char kMissing[] = "\n<missing>\n";

class Win32ProfileStore final : public ProfileStore {
 public:
  std::optional<std::string> GetString(const std::string& path, const std::string& section,
                                       const std::string& key) override {
    const std::string file = win32::AnsiPath(path);
    if (file.empty()) return std::nullopt;
    std::vector<char> buffer(2048);
    for (;;) {
      DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), file.c_str());
      // A value that filled the buffer may have been cut: read again with more room.
      if (length + 1 < buffer.size()) {
        std::string value(buffer.data(), length);
        if (value == kMissing) return std::nullopt;
        return value;
      }
      buffer.resize(buffer.size() * 4);
    }
  }

  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    // A path with a character that has no ANSI form cannot be named to these functions.
    const std::string file = win32::AnsiPath(path);
    if (file.empty()) return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
           0;
  }
};

}  // namespace

ProfileStore& DefaultProfileStore() {
  static Win32ProfileStore store;
  return store;
}

}  // namespace platform
