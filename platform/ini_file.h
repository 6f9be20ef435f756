// INI settings files, read and written one key at a time with the behaviour of the
// Windows profile functions, and the class library's INI object (`TIniFile`) on top.
//
// Profile behaviour (every backend):
//   - sections and keys match without regard to the case of ASCII letters; the first
//     matching section and, inside it, the first matching key are the ones used;
//   - on read, blanks around keys and values are trimmed and one pair of matching
//     surrounding quotes (" or ') is removed; a missing file, section or key gives the
//     default;
//   - a write creates the file, the section or the key when missing, replaces only the
//     line of the key it writes and keeps every other line byte for byte; what it writes
//     ends in CRLF;
//   - values are bytes (CP936 on disk): nothing is converted on the way in or out; a file
//     that begins with the UTF-16 little-endian byte-order mark is read and written in
//     UTF-16, converted from and to CP936 as the ANSI profile functions convert it, and
//     one with the big-endian mark is refused (reads give the default, writes fail).
//
// Every change reaches the disk as a replacement of the whole file: the new content goes
// to a file beside the old one, is flushed, and is renamed over it, so a kill or a full
// disk at any moment leaves either the old file or the new one, never a cut one. The INI
// object gathers its writes and replaces the file once, when its owner calls UpdateFile:
// a step that fails half-way leaves the file as it was before the step.
//
// Both backends use the same text rules (EditProfileText below), which follow the Windows
// profile functions; the Windows profile functions themselves rewrite a file in place,
// key by key, and cannot do either.
#ifndef VANDREL_PLATFORM_INI_FILE_H_
#define VANDREL_PLATFORM_INI_FILE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The files behind the INI objects: whole-file reads and replacements.
class ProfileStore {
 public:
  ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;
  virtual ~ProfileStore() = default;

  // The whole content of the file `path`; the empty text when the file is missing. Empty
  // optional when the file exists but cannot be read.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;

  // Replaces the file `path` with `content`, or creates it: the content is written to a
  // new file in the same folder, flushed to the disk, and renamed over `path`, and the
  // rename is on the disk when this returns; the old file's permissions (and, where the
  // process may, its owner) are kept. On success returns true. On failure (the file is
  // read-only or no regular file, the folder is missing or not writable, the disk is full)
  // returns false and `path` is unchanged.
  virtual bool ReplaceFile(const std::string& path, const std::string& content) = 0;

  // One key read from the file: the value of `key` in `section`, trimmed and unquoted;
  // empty optional when the file (or a readable file), the section or the key is missing.
  std::optional<std::string> GetString(const std::string& path, const std::string& section,
                                       const std::string& key);

  // One key written to the file: read, edit, replace. Returns whether it was written.
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);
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

// A file's content parsed for the profile rules (defined in ini_file.cc).
class ProfileText;

// The class library's INI object on the file named at construction. The file is read and
// parsed once, at the first call, so that a step's reads and writes together cost time in
// proportion to the file's size; writes change the object's copy, and reads see them at
// once; UpdateFile
// replaces the file with the copy in one step. Changes not passed to UpdateFile are
// dropped with the object, so a step that fails before it leaves the file untouched.
// Section, key and value are CP936 bytes.
class TIniFile {
 public:
  explicit TIniFile(std::string file_name, ProfileStore& store = DefaultProfileStore());
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  ~TIniFile();

  const std::string& FileName() const { return file_name_; }

  // The value of the key, or `default_value` when the file, section or key is missing.
  // A key present with an empty value reads as the empty text.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value);

  // The value of the key converted by ParseIniInteger, or `default_value` when the key is
  // missing or its text is no integer.
  int ReadInteger(const std::string& section, const std::string& key, int default_value);

  // The size in bytes of the file as read; 0 when it is missing or cannot be read. A count
  // the file keeps cannot honestly exceed it: each entry it counts takes bytes of its own.
  size_t FileSize();

  // Writes the value into the object's copy of the file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Writes the value as decimal text.
  void WriteInteger(const std::string& section, const std::string& key, int value);

  // Replaces the file with the object's copy when a write changed it; does nothing
  // otherwise. Throws EIniFileException("Unable to write to <file name>") when the file
  // cannot be read or replaced; the file is then as it was.
  void UpdateFile();

 private:
  // Reads and parses the file on first use; text_ stays empty when it could not be read.
  void Load();
  // A section, key or value (CP936) as the parsed text holds it, and back: the same bytes,
  // or for a UTF-16 file UTF-8 (see ini_file.cc).
  std::string ToFileText(const std::string& cp936) const;
  std::string FromFileText(const std::string& text) const;

  std::string file_name_;
  ProfileStore& store_;
  bool loaded_ = false;
  bool changed_ = false;
  size_t file_size_ = 0;
  bool utf16_ = false;  // the file is UTF-16 little-endian with its byte-order mark
  std::unique_ptr<ProfileText> text_;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_INI_FILE_H_
