// A recording, fault-injecting stand-in for the POSIX system call table
// (platform/posix/system_calls.h). While one lives, every call that changes a file is noted
// in order with the paths it concerns, and chosen calls fail as a full disk or a failing
// flush would make them fail. DurablyRenamed then tells whether a replacement reached the
// disk in the right order: the new data flushed after its last write and before the rename
// that shows it under the old name, and the folder flushed after the rename.
#ifndef VANDREL_TESTS_SUPPORT_RECORDING_SYSTEM_CALLS_H_
#define VANDREL_TESTS_SUPPORT_RECORDING_SYSTEM_CALLS_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/system_calls.h"

namespace test_support {

class RecordingSystemCalls {
 public:
  // One call that changed something, or a mark the test added (Note).
  struct Call {
    std::string name;  // "write", "fsync", "rename", "link", "unlink", "mkdir" or "note"
    std::string path;  // the file or folder, absolute and normalised; a note's text
    std::string to;    // the new name of a rename or link

    bool operator==(const Call&) const = default;
  };

  // Puts the recording table in force; the destructor puts the previous one back.
  RecordingSystemCalls() : saved_(platform::posix::Calls()) {
    active_ = this;
    platform::posix::SystemCalls& calls = platform::posix::Calls();
    calls.open = &Open;
    calls.close = &Close;
    calls.write = &Write;
    calls.fsync = &Fsync;
    calls.fchmod = &Fchmod;
    calls.fchown = &Fchown;
    calls.rename = &Rename;
    calls.renameat2 = &Renameat2;
    calls.link = &Link;
    calls.unlink = &Unlink;
    calls.mkdir = &Mkdir;
  }
  ~RecordingSystemCalls() {
    platform::posix::Calls() = saved_;
    active_ = nullptr;
  }
  RecordingSystemCalls(const RecordingSystemCalls&) = delete;
  RecordingSystemCalls& operator=(const RecordingSystemCalls&) = delete;

  // From the `nth` (1-based) call of the table entry `entry` ("write", "fsync", "close",
  // "rename", "renameat2", ...) on, every call of it fails with `error` and does nothing.
  void FailFrom(const std::string& entry, int nth, int error) { faults_[entry] = {nth, error}; }

  // Adds a mark of the test's own ("start vandex.exe") to order the calls against.
  void Note(const std::string& what) { calls_.push_back({"note", what, ""}); }

  const std::vector<Call>& calls() const { return calls_; }

  // How many calls named `name` concern `path`.
  int Count(const std::string& name, const std::string& path) const {
    int n = 0;
    for (const Call& c : calls_) n += c.name == name && c.path == Normal(path);
    return n;
  }

  // The calls, one a line, for failure messages.
  std::string Listing() const {
    std::string out;
    for (const Call& c : calls_) {
      out += "  " + c.name + " " + c.path + (c.to.empty() ? "" : " -> " + c.to) + "\n";
    }
    return out;
  }

  // Whether `from` became `to` durably: a rename of `from` to `to` (the last one) was
  // made after a flush of `from` that followed its last write, and `to`'s folder was
  // flushed after the rename and, when `before_note` is given, before that note.
  testing::AssertionResult DurablyRenamed(const std::string& from, const std::string& to,
                                          const std::string& before_note = "") const {
    const std::string source = Normal(from);
    const std::string target = Normal(to);
    const std::string folder = Normal(std::filesystem::path(target).parent_path().string());
    int rename = -1;
    for (int i = 0; i < static_cast<int>(calls_.size()); ++i) {
      if (calls_[i].name == "rename" && calls_[i].path == source && calls_[i].to == target) {
        rename = i;
      }
    }
    if (rename < 0) return Failure("no rename of " + source + " to " + target);
    int flushed = -1;
    for (int i = 0; i < rename; ++i) {
      if (calls_[i].path != source) continue;
      if (calls_[i].name == "write") flushed = -1;
      if (calls_[i].name == "fsync") flushed = i;
    }
    if (flushed < 0) return Failure(source + " renamed without a flush after its last write");
    int end = static_cast<int>(calls_.size());
    if (!before_note.empty()) {
      end = -1;
      for (int i = rename; i < static_cast<int>(calls_.size()) && end < 0; ++i) {
        if (calls_[i] == Call{"note", before_note, ""}) end = i;
      }
      if (end < 0) return Failure("no note \"" + before_note + "\" after the rename");
    }
    for (int i = rename + 1; i < end; ++i) {
      if (calls_[i].name == "fsync" && calls_[i].path == folder) {
        return testing::AssertionSuccess();
      }
    }
    return Failure("folder " + folder + " not flushed after the rename of " + source +
                   (before_note.empty() ? "" : " and before \"" + before_note + "\""));
  }

  // `path` as the calls are noted: absolute, normal, without a final separator.
  static std::string Normal(const std::string& path) {
    std::error_code error;
    std::filesystem::path p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    std::string text = (error ? std::filesystem::path(path).lexically_normal() : p).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }

 private:
  struct Fault {
    int nth;
    int error;
  };

  testing::AssertionResult Failure(const std::string& what) const {
    return testing::AssertionFailure() << what << "; the calls:\n" << Listing();
  }

  // Counts a call of `entry`; true when it is to fail (errno is then set).
  static bool Fails(const char* entry) {
    RecordingSystemCalls& self = *active_;
    const int n = ++self.counts_[entry];
    auto fault = self.faults_.find(entry);
    if (fault == self.faults_.end() || n < fault->second.nth) return false;
    errno = fault->second.error;
    return true;
  }
  static void Record(const std::string& name, const std::string& path, const std::string& to = "") {
    active_->calls_.push_back({name, Normal(path), to.empty() ? "" : Normal(to)});
  }
  static std::string PathOf(int fd) {
    auto it = active_->open_files_.find(fd);
    return it == active_->open_files_.end() ? "fd " + std::to_string(fd) : it->second;
  }
  static const platform::posix::SystemCalls& Next() { return active_->saved_; }

  static int Open(const char* path, int flags, mode_t mode) {
    if (Fails("open")) return -1;
    const int fd = Next().open(path, flags, mode);
    if (fd >= 0) active_->open_files_[fd] = path;
    return fd;
  }
  static int Close(int fd) {
    active_->open_files_.erase(fd);
    if (Fails("close")) {
      Next().close(fd);  // the descriptor is gone all the same, as after a failed close
      return -1;
    }
    return Next().close(fd);
  }
  static ssize_t Write(int fd, const void* data, size_t size) {
    if (Fails("write")) return -1;
    Record("write", PathOf(fd));
    return Next().write(fd, data, size);
  }
  static int Fsync(int fd) {
    if (Fails("fsync")) return -1;
    Record("fsync", PathOf(fd));
    return Next().fsync(fd);
  }
  static int Fchmod(int fd, mode_t mode) {
    if (Fails("fchmod")) return -1;
    return Next().fchmod(fd, mode);
  }
  static int Fchown(int fd, uid_t owner, gid_t group) {
    if (Fails("fchown")) return -1;
    return Next().fchown(fd, owner, group);
  }
  static int Rename(const char* from, const char* to) {
    if (Fails("rename")) return -1;
    const int result = Next().rename(from, to);
    if (result == 0) Record("rename", from, to);
    return result;
  }
  static int Renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    if (Fails("renameat2")) return -1;
    const int result = Next().renameat2(from_dir, from, to_dir, to, flags);
    if (result == 0) Record("rename", from, to);
    return result;
  }
  static int Link(const char* from, const char* to) {
    if (Fails("link")) return -1;
    const int result = Next().link(from, to);
    if (result == 0) Record("link", from, to);
    return result;
  }
  static int Unlink(const char* path) {
    if (Fails("unlink")) return -1;
    // Noted before the call: the path no longer exists afterwards.
    const std::string name = Normal(path);
    const int result = Next().unlink(path);
    if (result == 0) active_->calls_.push_back({"unlink", name, ""});
    return result;
  }
  static int Mkdir(const char* path, mode_t mode) {
    if (Fails("mkdir")) return -1;
    const int result = Next().mkdir(path, mode);
    if (result == 0) Record("mkdir", path);
    return result;
  }

  static inline RecordingSystemCalls* active_ = nullptr;
  platform::posix::SystemCalls saved_;
  std::vector<Call> calls_;
  std::map<int, std::string> open_files_;
  std::map<std::string, int> counts_;
  std::map<std::string, Fault> faults_;
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_RECORDING_SYSTEM_CALLS_H_
