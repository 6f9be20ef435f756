// The database files on the disk (see files.h).
#include "engine/files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/error.h"

namespace engine {

std::filesystem::path FsPath(const std::string& path) {
  // Reads the bytes as UTF-8, so a non-ASCII name is not read in the platform's narrow encoding.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(FsPath(path), ec);
}

void RemoveOrphanedSuperJournals(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file = FsPath(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  // Looks at every file in the folder, not only this database's. It skips files whose names are
  // not "-mj" plus nine digits or capital A-F letters.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    const size_t mark = name.size() >= 12 ? name.size() - 12 : 0;
    if (name.size() <= 12 || name.compare(mark, 3, u8"-mj") != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(mark + 3), name.end(),
                     [](char8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); })) {
      continue;
    }
    std::error_code status;
    // Skips anything that is not a regular file or is over 1 MiB; a stat error also skips.
    if (!it->is_regular_file(status) || it->file_size(status) > (1u << 20)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string names((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error other than reaching the end keeps the file.
    if (!in.eof() && in.fail()) continue;
    bool named_journal_left = false;
    // The contents are NUL-separated journal names. Empty entries are skipped, and the
    // super-journal is deleted only when none of the named journals still exists.
    for (size_t start = 0; start < names.size();) {
      const size_t stop = std::min(names.find('\0', start), names.size());
      if (stop > start && FileExists(names.substr(start, stop - start))) named_journal_left = true;
      start = stop + 1;
    }
    if (!named_journal_left) fs::remove(it->path(), status);
  }
}

void RequireDatabaseFile(const std::string& path, const FileConfinement& confinement) {
  // Asked first: a file beyond the confinement is not looked at at all.
  if (confinement && !confinement(path)) {
    throw Error("database file '" + path + "' lies outside the folder its files are confined to",
                ErrorKind::kCannotOpen);
  }
  std::error_code ec;
  // A status error leaves the status as not found, which is then reported as a missing file.
  const std::filesystem::file_status status = std::filesystem::status(FsPath(path), ec);
  if (!std::filesystem::exists(status)) {
    throw Error("database file '" + path + "' does not exist", ErrorKind::kCannotOpen);
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw Error("'" + path + "' is not a database file", ErrorKind::kCannotOpen);
  }
  std::ifstream in(FsPath(path), std::ios::binary);
  char header[16] = {};
  // The 16 bytes compared are "SQLite format 3" and its terminating NUL. A file shorter than 16
  // bytes fails the read and is reported the same way.
  if (!in || !in.read(header, sizeof header) ||
      std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
    throw Error("'" + path + "' is not a database file", ErrorKind::kCannotOpen);
  }
}

std::string FileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    // Every byte outside letters, digits and "/-_.~" is percent-encoded, so '?', '#', '%' and
    // spaces cannot end the path early: "a b" becomes "file:a%20b?mode=rw".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  // SQLite's mode=rw opens the file read-write without creating it, so a missing file fails
  // instead of being made.
  return uri + "?mode=rw";
}

}  // namespace engine
