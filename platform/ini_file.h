// INI settings files, read and written one key at a time with the behaviour of the
// Windows profile functions, and the class library's INI object (`TIniFile`) on top.
//
// Profile behaviour (every backend):
//   - sections and keys match without regard to the case of ASCII letters; the first
//     matching section and, inside it, the first matching key are the ones used;
//   - on read, blanks around keys and values are trimmed and one pair of matching
//     surrounding quotes (" or ') is removed; a missing file, section or key gives the
//     default;
//   - a write reaches the file at once; it creates the file, the section or the key when
//     missing, replaces only the line of the key it writes and keeps every other line byte
//     for byte; what it writes ends in CRLF;
//   - values are bytes (CP936 on disk): nothing is converted on the way in or out.
//
// The Windows backend maps ProfileStore onto the real profile functions; the POSIX backend
// edits the file text itself (EditProfileText below).
#ifndef VANDREL_PLATFORM_INI_FILE_H_
#define VANDREL_PLATFORM_INI_FILE_H_

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The profile functions the INI object calls: one key per call, straight to the file.
class ProfileStore {
 public:
  ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;
  virtual ~ProfileStore() = default;

  // The value of `key` in `section` of the file `path`, trimmed and unquoted. Empty
  // optional when the file (or a readable file), the section or the key is missing.
  virtual std::optional<std::string> GetString(const std::string& path, const std::string& section,
                                               const std::string& key) = 0;

  // Writes `key`=`value` into `section` of `path`. On success the file holds the new
  // value and returns true. On failure (the file is read-only, the folder is missing or
  // not writable, the file cannot be read) returns false; the file is then unchanged or,
  // if the failure came in the middle of writing, incomplete.
  virtual bool WriteString(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value) = 0;
};

// The backend's profile functions.
ProfileStore& DefaultProfileStore();

// The text rules of the profile functions, on a file's whole content. The POSIX backend
// uses them; they are exposed so the rules can be tested without files.
std::optional<std::string> LookupProfileText(std::string_view content, std::string_view section,
                                             std::string_view key);
// The content after writing `key`=`value` into `section`.
std::string EditProfileText(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value);

// The class library's conversion of an INI text to an integer: optional sign, then decimal
// digits, or hexadecimal digits after "0x", "0X" or "$". A decimal value must fit in 32
// bits with its sign; hexadecimal digits give a 32-bit pattern (up to FFFFFFFF, so
// "$FFFFFFFF" is -1). Anything else (empty, blanks, trailing characters) is no integer.
std::optional<int> ParseIniInteger(std::string_view text);

// The class library's INI object: every call is one profile call on the file named at
// construction. Nothing is cached. Section, key and value are CP936 bytes.
class TIniFile {
 public:
  explicit TIniFile(std::string file_name, ProfileStore& store = DefaultProfileStore());
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return file_name_; }

  // The value of the key, or `default_value` when the file, section or key is missing.
  // A key present with an empty value reads as the empty text.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value);

  // The value of the key converted by ParseIniInteger, or `default_value` when the key is
  // missing or its text is no integer.
  int ReadInteger(const std::string& section, const std::string& key, int default_value);

  // Writes the value at once. Throws EIniFileException("Unable to write to <file name>")
  // when the write fails.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Writes the value as decimal text; fails as WriteString.
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string file_name_;
  ProfileStore& store_;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_INI_FILE_H_
