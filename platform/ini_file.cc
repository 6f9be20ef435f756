// The INI object and the profile rules it relies on.
//
// The file is split into lines that keep their own terminators, so that an edit can put
// every line it does not own back exactly as it was. A section header is a line whose
// first non-blank byte is '['; an entry is any other line with a '='. The first section
// with a matching name is the section; later sections of the same name are not looked at.
//
// The POSIX store replaces a file through a new file beside it, "<name>.new", which a
// later replacement overwrites should a kill leave it behind. The new file is flushed
// before it is renamed over the old one, so the name never shows content that a power cut
// could lose, and the folder is flushed after the rename: the run goes on to steps and
// hands over to the application on the assumption that the file has changed. A file
// without any write permission bit counts as read-only for every user, root included, as
// the read-only attribute does on Windows. Every call that changes a file goes through the
// table of platform/posix/system_calls.h.
#include "platform/ini_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/strings.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "platform/trace.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/system_calls.h"
#endif

namespace platform {
namespace {

using engine::Trim;  // blanks: space and tab

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares names without regard to the case of ASCII letters. Both bytes of a CP936
// double-byte character compare exactly: a trail byte can look like an ASCII letter.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsCp936LeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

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

// Where a section and a key sit in the file. Indexes into the line list; -1 for absent.
struct Location {
  int header = -1;     // the section's header line
  int last_line = -1;  // its last non-blank line (the header when it has none)
  int entry = -1;      // the key's line
};

Location Locate(std::string_view content, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
  Location loc;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    std::string_view body = content.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (auto name = SectionName(body)) {
      if (loc.header >= 0) break;  // the end of the section
      if (NamesEqual(*name, section)) loc.header = loc.last_line = i;
      continue;
    }
    if (loc.header < 0) continue;
    if (!Trim(body).empty()) loc.last_line = i;
    if (loc.entry < 0) {
      auto entry = ParseEntry(body);
      if (entry && NamesEqual(entry->key, key)) loc.entry = i;
    }
  }
  return loc;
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

}  // namespace

std::optional<std::string> LookupProfileText(std::string_view content, std::string_view section,
                                             std::string_view key) {
  std::vector<Line> lines = SplitLines(content);
  Location loc = Locate(content, lines, section, key);
  if (loc.entry < 0) return std::nullopt;
  const Line& line = lines[loc.entry];
  auto entry = ParseEntry(content.substr(line.begin, line.end - line.begin));
  return std::string(Unquote(entry->value));
}

std::string EditProfileText(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value) {
  std::vector<Line> lines = SplitLines(content);
  Location loc = Locate(content, lines, section, key);
  std::string out;
  out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  if (loc.entry >= 0) {
    // Replace the key's line; the key keeps the spelling it has in the file.
    const Line& line = lines[loc.entry];
    auto entry = ParseEntry(content.substr(line.begin, line.end - line.begin));
    out.append(content.substr(0, line.begin));
    out.append(entry->key).append("=").append(value).append("\r\n");
    out.append(content.substr(line.next));
    return out;
  }
  if (loc.header >= 0) {
    // A new key goes after the section's last non-blank line, so blank lines that
    // separate it from the next section stay where they are.
    const Line& line = lines[loc.last_line];
    out.append(content.substr(0, line.next));
    EndLine(out);
    out.append(key).append("=").append(value).append("\r\n");
    out.append(content.substr(line.next));
    return out;
  }
  out.append(content);
  EndLine(out);
  out.append("[").append(section).append("]\r\n");
  out.append(key).append("=").append(value).append("\r\n");
  return out;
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

void TIniFile::Load() {
  if (loaded_) return;
  content_ = store_.ReadFile(file_name_);
  loaded_ = true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) {
  Load();
  if (!content_) return default_value;
  return LookupProfileText(*content_, section, key).value_or(default_value);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int default_value) {
  Load();
  if (!content_) return default_value;
  std::optional<std::string> text = LookupProfileText(*content_, section, key);
  if (!text) return default_value;
  return ParseIniInteger(*text).value_or(default_value);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  Load();
  changed_ = true;
  // The run trace shows each key written with its value before and after.
  if (Tracing()) {
    std::optional<std::string> old;
    if (content_) old = LookupProfileText(*content_, section, key);
    TraceIniWrite(file_name_, section, key, old, value);
  }
  // A file that could not be read is not written over: UpdateFile fails instead.
  if (content_) content_ = EditProfileText(*content_, section, key, value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile() {
  if (!changed_) return;
  const bool written = content_ && store_.ReplaceFile(file_name_, *content_);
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
    // cannot be written over either.
    int fd = OpenRegularFile(path);
    if (fd < 0) {
      if (errno == ENOENT) return std::string();
      return std::nullopt;
    }
    std::optional<std::string> content = ReadWholeFile(fd);
    close(fd);
    return content;
  }

  bool ReplaceFile(const std::string& path, const std::string& content) override {
    // A link is followed: the file it names is replaced, and the link stays.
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
    const std::string temp = target + ".new";
    int fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    if (exists) {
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
