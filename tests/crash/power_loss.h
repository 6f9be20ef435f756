// What a power cut may leave of a run's files. A whole run's file-system calls, recorded by
// strace with their data, are replayed on a model of the files that knows, for every file,
// the bytes last synced (fsync, fdatasync) and the writes since, and for every directory
// the names last synced (an fsync of the directory) and the creations, renames and
// deletions since. A power cut keeps what was synced; of the rest it may keep all, none,
// the names without the data, or part of the data.
#ifndef VANDREL_TESTS_CRASH_POWER_LOSS_H_
#define VANDREL_TESTS_CRASH_POWER_LOSS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace power_loss {

// A directory tree: its files by path relative to the root ("app/order.dba"), each with its
// bytes and permission bits, and its directories ("config/Vandrel").
struct Tree {
  struct File {
    std::string bytes;
    unsigned mode = 0644;
    friend bool operator==(const File&, const File&) = default;
  };
  std::map<std::string, File> files;
  std::set<std::string> dirs;
  friend bool operator==(const Tree&, const Tree&) = default;
};

// Every file and directory under `root` (ending in '/'), except the relative paths `skip`.
Tree ReadTree(const std::string& root, const std::set<std::string>& skip = {});

// Makes the directory `root` (ending in '/') hold `tree`, in addition to what it holds.
void WriteTree(const Tree& tree, const std::string& root);

// The paths at which two trees differ, one line each ("app/x: bytes differ (10 and 12
// bytes)"); empty when they are equal.
std::string Difference(const Tree& expected, const Tree& actual);

// One call of the run that changes files or their durability; paths relative to the root.
struct Call {
  enum class Kind {
    kCreate,
    kWrite,
    kTruncate,
    kSync,
    kRename,
    kUnlink,
    kLink,
    kMkdir,
    kRmdir,
    kChmod
  };
  Kind kind = Kind::kSync;
  std::string path;              // the file or directory
  std::string target;            // kRename, kLink: the new name
  uint64_t offset = 0;           // kWrite: where the bytes go; kTruncate: the new size
  std::string bytes;             // kWrite
  unsigned mode = 0;             // kCreate, kMkdir, kChmod
  int line = 0;                  // the line of the recording
  std::string Describe() const;  // "fsync app/order.dba-wal", for messages
};

// The strace options (to follow with "-o FILE" and the program) that record what
// ParseTrace reads: every call that changes files or syncs them, with descriptors shown as
// paths, strings in full and in hexadecimal.
std::string TraceOptions();

// The calls of a recording made with TraceOptions() that concern files under `root`
// (absolute, ending in '/'), in order. `cwd` is the working directory at the start (for
// relative paths), `umask` the run's file mode creation mask. Calls that failed change
// nothing and are left out. Throws std::runtime_error naming the line when the recording
// cannot be followed: a string strace cut short, a write whose file position is unknown, a
// call the model does not know that touches `root`.
std::vector<Call> ParseTrace(const std::string& trace, const std::string& root,
                             const std::string& cwd, unsigned umask);

// What a power cut keeps of what was not synced.
enum class Cut {
  kNothing,  // the files and names as last synced
  kNames,    // every creation, rename and deletion; no unsynced data
  kAll,      // everything, as the run left it at that moment
  kTorn,     // every name; of each file's unsynced writes the first half, the next one
             // cut in half
};
const char* CutName(Cut cut);

// The files of a tree, changed by calls.
class FileSystem {
 public:
  // Everything in `initial` counts as synced.
  explicit FileSystem(const Tree& initial);

  // Throws std::runtime_error when `call` names a file or directory the model lacks.
  void Apply(const Call& call);

  // Whether `path` is a directory now.
  bool IsDirectory(const std::string& path) const;

  // The files as the calls so far left them.
  Tree Now() const;

  // What a power cut at this moment may leave.
  Tree AfterPowerCut(Cut cut) const;

 private:
  static constexpr int kDirectory = -1;
  struct Change {
    bool truncate;
    uint64_t offset;
    std::string bytes;
  };
  struct Inode {
    std::string bytes;
    std::string synced;
    std::vector<Change> unsynced;
    unsigned mode;
  };
  struct NameChange {
    std::string dir;
    Call::Kind kind;
    std::string path;
    std::string target;
    int inode;
  };
  static void ApplyChange(std::string& bytes, const Change& change);
  static void ApplyName(std::map<std::string, int>& names, const NameChange& change);
  int Find(const std::string& path, const Call& call) const;
  void ChangeName(const NameChange& change);

  std::vector<Inode> inodes_;
  std::map<std::string, int> names_;
  std::map<std::string, int> synced_names_;
  std::vector<NameChange> unsynced_names_;
};

// One state a power cut allows.
struct PowerCutState {
  int index;          // among the distinct states, from 0
  const Call* call;   // the call after which the power went; nullptr at the end of the run
  bool on_directory;  // the call is on a directory (an fsync of a folder)
  int call_number;    // 1-based position of `call` among all calls
  Cut cut;
  const Tree* tree;
  std::string Describe() const;
};

// Replays `calls` on `initial` and hands every distinct state (each once, in order) a power
// cut allows after each sync, rename and deletion, and after the last call, for every Cut,
// to `visit`. The tree lives only during the call of `visit`.
void ForEachPowerCutState(const Tree& initial, const std::vector<Call>& calls,
                          const std::function<void(const PowerCutState&)>& visit);

}  // namespace power_loss

#endif  // VANDREL_TESTS_CRASH_POWER_LOSS_H_
