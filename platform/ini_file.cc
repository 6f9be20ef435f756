// The INI object and the profile rules it relies on.
//
// The file is split into lines that keep their own terminators, so that an edit can put
// every line it does not own back exactly as it was. A section header is a line whose
// first non-blank byte is '['; an entry is any other line with a '='. The first section
// with a matching name is the section; later sections of the same name are not looked at.
//
// The POSIX store replaces a file through a new file beside it, "<name>.new", made new and
// exclusively (posix::CreateReplacementFile), which a later replacement removes should a
// kill leave it behind. The new file is flushed
// before it is renamed over the old one, so the name never shows content that a power cut
// could lose, and the folder is flushed after the rename: the run goes on to steps and
// hands over to the application on the assumption that the file has changed. A file
// without any write permission bit counts as read-only for every user, root included, as
// the read-only attribute does on Windows. Every call that changes a file goes through the
// table of platform/posix/system_calls.h.
#include "platform/ini_file.h"

#include <cstdint>
#include <deque>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "platform/trace.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/posix/confinement.h"
#include "platform/posix/system_calls.h"
#endif

namespace platform {
namespace {

using base::Trim;  // blanks: space and tab

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One line of the file: [begin, end) are its bytes without the terminator, `next` is the
// offset of the following line.
struct Line {
  size_t begin;
  size_t end;
  size_t next;
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t next = (nl == std::string_view::npos) ? content.size() : nl + 1;
    size_t end = (nl == std::string_view::npos) ? content.size() : nl;
    if (end > pos && content[end - 1] == '\r') --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

// The name of a section header line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view body) {
  body = Trim(body);
  if (body.empty() || body.front() != '[') return std::nullopt;
  body.remove_prefix(1);
  size_t close = body.rfind(']');
  if (close != std::string_view::npos) body = body.substr(0, close);
  return Trim(body);
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

std::optional<Entry> ParseEntry(std::string_view body) {
  size_t eq = body.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Entry{Trim(body.substr(0, eq)), Trim(body.substr(eq + 1))};
}

// The case-insensitive form of a name: ASCII letters in lower case, both bytes of a CP936
// double-byte character as they are (a trail byte can look like an ASCII letter). Names
// match when their folded forms are equal, so the folded form can key a hash table.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (size_t i = 0; i < folded.size(); ++i) {
    if (IsCp936LeadByte(static_cast<unsigned char>(folded[i])) && i + 1 < folded.size()) {
      ++i;
      continue;
    }
    folded[i] = AsciiLower(folded[i]);
  }
  return folded;
}

// Ends the text written so far with a line end when its last line has none; a lone CR
// at the end becomes CRLF.
void EndLine(std::string& out) {
  if (out.empty() || out.back() == '\n') return;
  out.append(out.back() == '\r' ? "\n" : "\r\n");
}

// CP936 bytes as UTF-8 for the run trace; bytes that are not CP936 stay as they are (the
// trace writes them as escapes).
std::string TraceText(const std::string& cp936) {
  try {
    return Cp936ToUtf8(cp936);
  } catch (const Exception&) {
    return cp936;
  }
}

void TraceIniWrite(const std::string& file, const std::string& section, const std::string& key,
                   const std::optional<std::string>& old, const std::string& value) {
  RunTrace().Event("ini " + file + " [" + TraceText(section) + "] " + TraceText(key) + ": " +
                   (old ? "'" + TraceText(*old) + "'" : std::string("(missing)")) + " -> '" +
                   TraceText(value) + "'");
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// ---- Files in UTF-16 ----
// The profile functions read and write a file that begins with the UTF-16 little-endian
// byte-order mark in UTF-16, converting to and from the ANSI code page for the ...A
// functions. Such a file is parsed as UTF-8 here (every character kept), and what the
// steps read and write is converted from and to CP936 on the way: a character without a
// CP936 form reads as '?', as through the ...A functions.

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16LE bytes as UTF-8; a lone surrogate or an odd last byte becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
  }
  if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
  return out;
}

// The length of the UTF-8 character at `at` and its code point; 1 and U+FFFD for a byte
// that does not begin a valid one.
size_t DecodeUtf8(std::string_view text, size_t at, uint32_t* c) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) {
    *c = 0xFFFD;
    return 1;
  }
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      *c = 0xFFFD;
      return 1;
    }
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *c = 0xFFFD;
    return 1;
  }
  *c = value;
  return length;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < utf8.size();) {
    uint32_t c;
    at += DecodeUtf8(utf8, at, &c);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// CP936 bytes as UTF-8, a character that has no UTF-8 form (not valid CP936) as '?'.
std::string Cp936ToUtf8Lossy(std::string_view cp936) {
  try {
    return Cp936ToUtf8(cp936);
  } catch (const Exception&) {
  }
  std::string out;
  for (size_t i = 0; i < cp936.size();) {
    const size_t length =
        IsCp936LeadByte(static_cast<unsigned char>(cp936[i])) && i + 1 < cp936.size() ? 2 : 1;
    try {
      out += Cp936ToUtf8(cp936.substr(i, length));
    } catch (const Exception&) {
      out += '?';
    }
    i += length;
  }
  return out;
}

// UTF-8 as CP936 bytes, a character without a CP936 form as '?'.
std::string Utf8ToCp936Lossy(std::string_view utf8) {
  try {
    return Utf8ToCp936(utf8);
  } catch (const Exception&) {
  }
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    uint32_t c;
    const size_t length = DecodeUtf8(utf8, at, &c);
    try {
      out += c == 0xFFFD ? std::string("?") : Utf8ToCp936(utf8.substr(at, length));
    } catch (const Exception&) {
      out += '?';
    }
    at += length;
  }
  return out;
}

}  // namespace

// A file's content split into lines once, with an index of its sections and their keys,
// so that each read or write of a key costs the length of that one line, not of the file.
// Every line keeps its own bytes and terminator; the rules are those of the header.
class ProfileText {
 public:
  explicit ProfileText(std::string_view content) {
    for (const Line& line : SplitLines(content)) {
      const std::string_view body = content.substr(line.begin, line.end - line.begin);
      const auto at = lines_.insert(
          lines_.end(), std::string(content.substr(line.begin, line.next - line.begin)));
      if (auto name = SectionName(body)) {
        sections_.push_back(Section{at, {}});
        first_section_.try_emplace(FoldName(*name), sections_.size() - 1);
        continue;
      }
      if (sections_.empty()) continue;
      Section& section = sections_.back();
      if (!Trim(body).empty()) section.last_line = at;
      if (auto entry = ParseEntry(body)) section.keys.try_emplace(FoldName(entry->key), at);
    }
  }

  // The value of `key` in `section`, trimmed and unquoted; nothing when either is missing.
  std::optional<std::string> Lookup(std::string_view section, std::string_view key) const {
    const Section* found = Find(section);
    if (found == nullptr) return std::nullopt;
    auto entry = found->keys.find(FoldName(key));
    if (entry == found->keys.end()) return std::nullopt;
    return std::string(Unquote(ParseEntry(Body(*entry->second))->value));
  }

  // Writes `key`=`value` into `section`: replaces the key's line, or adds the key after the
  // section's last non-blank line, or adds the section at the end of the file.
  void Write(std::string_view section, std::string_view key, std::string_view value) {
    const std::string folded_key = FoldName(key);
    auto section_at = first_section_.find(FoldName(section));
    if (section_at != first_section_.end()) {
      Section& found = sections_[section_at->second];
      auto entry = found.keys.find(folded_key);
      if (entry != found.keys.end()) {
        // The key keeps the spelling it has in the file.
        std::string& line = *entry->second;
        line = std::string(ParseEntry(Body(line))->key) + "=" + std::string(value) + "\r\n";
        return;
      }
      // After the section's last non-blank line, so that blank lines that separate it from
      // the next section stay where they are.
      EndLine(*found.last_line);
      const auto at = lines_.insert(std::next(found.last_line),
                                    std::string(key) + "=" + std::string(value) + "\r\n");
      found.last_line = at;
      found.keys.emplace(folded_key, at);
      return;
    }
    if (!lines_.empty()) EndLine(lines_.back());
    const auto header = lines_.insert(lines_.end(), "[" + std::string(section) + "]\r\n");
    const auto at =
        lines_.insert(lines_.end(), std::string(key) + "=" + std::string(value) + "\r\n");
    sections_.push_back(Section{header, {}});
    sections_.back().last_line = at;
    sections_.back().keys.emplace(folded_key, at);
    first_section_.emplace(FoldName(section), sections_.size() - 1);
  }

  // The whole content.
  std::string Text() const {
    size_t size = 0;
    for (const std::string& line : lines_) size += line.size();
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines_) text += line;
    return text;
  }

 private:
  using LineRef = std::list<std::string>::iterator;
  struct Section {
    LineRef last_line;  // its last non-blank line (the header when it has none)
    std::unordered_map<std::string, LineRef> keys;  // folded key -> its first line
  };

  // A line without its terminator: "\n", and a "\r" before it or at the end of the file.
  static std::string_view Body(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  const Section* Find(std::string_view section) const {
    auto at = first_section_.find(FoldName(section));
    return at == first_section_.end() ? nullptr : &sections_[at->second];
  }

  std::list<std::string> lines_;
  std::deque<Section> sections_;
  std::unordered_map<std::string, size_t> first_section_;  // folded name -> first section
};

std::optional<std::string> LookupProfileText(std::string_view content, std::string_view section,
                                             std::string_view key) {
  return ProfileText(content).Lookup(section, key);
}

std::string EditProfileText(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value) {
  ProfileText text(content);
  text.Write(section, key, value);
  return text.Text();
}

std::optional<int> ParseIniInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  int64_t value;
  if (hex) {
    value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    value = static_cast<int64_t>(magnitude);
    if (value > (negative ? 2147483648LL : 2147483647LL)) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<std::string> ProfileStore::GetString(const std::string& path,
                                                   const std::string& section,
                                                   const std::string& key) {
  std::optional<std::string> content = ReadFile(path);
  if (!content) return std::nullopt;
  return LookupProfileText(*content, section, key);
}

bool ProfileStore::WriteString(const std::string& path, const std::string& section,
                               const std::string& key, const std::string& value) {
  std::optional<std::string> content = ReadFile(path);
  return content && ReplaceFile(path, EditProfileText(*content, section, key, value));
}

TIniFile::TIniFile(std::string file_name, ProfileStore& store)
    : file_name_(std::move(file_name)), store_(store) {}

TIniFile::~TIniFile() = default;

void TIniFile::Load() {
  if (loaded_) return;
  loaded_ = true;
  std::optional<std::string> content = store_.ReadFile(file_name_);
  if (!content) return;
  file_size_ = content->size();
  // UTF-16 big-endian, which the profile functions do not read either: refused whole, so
  // that reads give their defaults and no write puts other text into it.
  if (content->compare(0, kUtf16BeMark.size(), kUtf16BeMark) == 0) return;
  utf16_ = content->compare(0, kUtf16LeMark.size(), kUtf16LeMark) == 0;
  text_ = std::make_unique<ProfileText>(
      utf16_ ? Utf16LeToUtf8(std::string_view(*content).substr(kUtf16LeMark.size())) : *content);
}

std::string TIniFile::ToFileText(const std::string& cp936) const {
  return utf16_ ? Cp936ToUtf8Lossy(cp936) : cp936;
}

std::string TIniFile::FromFileText(const std::string& text) const {
  return utf16_ ? Utf8ToCp936Lossy(text) : text;
}

size_t TIniFile::FileSize() {
  Load();
  return file_size_;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) {
  Load();
  if (!text_) return default_value;
  std::optional<std::string> text = text_->Lookup(ToFileText(section), ToFileText(key));
  return text ? FromFileText(*text) : default_value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int default_value) {
  Load();
  if (!text_) return default_value;
  std::optional<std::string> text = text_->Lookup(ToFileText(section), ToFileText(key));
  if (!text) return default_value;
  return ParseIniInteger(FromFileText(*text)).value_or(default_value);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  Load();
  changed_ = true;
  // The run trace shows each key written with its value before and after.
  if (Tracing()) {
    std::optional<std::string> old;
    if (text_) old = text_->Lookup(ToFileText(section), ToFileText(key));
    if (old) old = FromFileText(*old);
    TraceIniWrite(file_name_, section, key, old, value);
  }
  // A file that could not be read is not written over: UpdateFile fails instead.
  if (text_) text_->Write(ToFileText(section), ToFileText(key), ToFileText(value));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile() {
  if (!changed_) return;
  const bool written =
      text_ && store_.ReplaceFile(file_name_,
                                  utf16_ ? std::string(kUtf16LeMark) + Utf8ToUtf16Le(text_->Text())
                                         : text_->Text());
  if (Tracing()) TraceEvent("ini " + file_name_ + (written ? " replaced" : " not written"));
  if (!written) throw EIniFileException("Unable to write to " + file_name_);
  changed_ = false;
}

#ifndef _WIN32
namespace {

// The most an INI file may hold; a larger one cannot be read (the Windows profile
// functions give up on far smaller files). Keeps every read bounded, also of a file that
// grows while it is read.
constexpr size_t kMaxProfileFileBytes = 16 * 1024 * 1024;

// Reads the whole file. Empty optional when it cannot be read.
std::optional<std::string> ReadWholeFile(int fd) {
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > kMaxProfileFileBytes) return std::nullopt;
  }
}

// Opens `path` for reading when it is a regular file. Anything else (a FIFO, which would
// block the open or the read for ever, a device such as /dev/zero, which never ends, a
// directory) reads as missing to a read, and fails a write: -1, errno EINVAL.
int OpenRegularFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = posix::Calls().write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

class PosixProfileStore final : public ProfileStore {
 public:
  std::optional<std::string> ReadFile(const std::string& path) override {
    // A file that is not regular (a FIFO, a device, a directory) cannot be read, and so
    // cannot be written over either; nor can one reached through a link that leads out of
    // the application directory.
    if (!InsideConfinement(path)) return std::nullopt;
    int fd = OpenRegularFile(path);
    if (fd < 0) {
      if (errno == ENOENT) return std::string();
      return std::nullopt;
    }
    if (!posix::OpenedInsideConfinement(path, fd)) {
      close(fd);
      return std::nullopt;
    }
    std::optional<std::string> content = ReadWholeFile(fd);
    close(fd);
    return content;
  }

  bool ReplaceFile(const std::string& path, const std::string& content) override {
    // A link is followed: the file it names is replaced, and the link stays; a link that
    // leads out of the application directory is refused.
    if (!InsideConfinement(path)) return false;
    std::string target = path;
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists) {
      if (!S_ISREG(st.st_mode)) return false;
      if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
      if (char* real = realpath(path.c_str(), nullptr)) {
        target = real;
        free(real);
      }
    }
    const posix::SystemCalls& sys = posix::Calls();
    std::string temp;
    const int fd = posix::CreateReplacementFile(target, 0666, &temp);
    if (fd < 0) return false;
    bool ok = posix::OpenedInsideConfinement(path, fd);
    if (ok && exists) {
      // The owner can only be kept by a process that may give files away (root); the
      // mode always is.
      const bool owner_kept = sys.fchown(fd, st.st_uid, st.st_gid) == 0;
      static_cast<void>(owner_kept);
      ok = sys.fchmod(fd, st.st_mode & 07777) == 0;
    }
    // The new content is on the disk before the rename puts it under the file's name.
    ok = ok && WriteAll(fd, content) && sys.fsync(fd) == 0;
    if (sys.close(fd) != 0) ok = false;
    ok = ok && sys.rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
      sys.unlink(temp.c_str());
      return false;
    }
    // The rename itself, and the file's creation when it is new.
    posix::SyncFolderOf(target);
    return true;
  }
};

}  // namespace

ProfileStore& DefaultProfileStore() {
  static PosixProfileStore store;
  return store;
}
#endif  // _WIN32

}  // namespace platform
