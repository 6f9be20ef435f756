// A run's recorded file-system calls, replayed on a model of the files that keeps apart
// what was synced and what was not.
#include "tests/crash/power_loss.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace power_loss {

namespace {

namespace fs = std::filesystem;

// Every parse error ends the run with an exception that names the recording line. Only the first
// 200 characters of the text are echoed, so a large write's data does not flood the message.
[[noreturn]] void Fail(int line, const std::string& what, std::string_view text) {
  throw std::runtime_error("recording line " + std::to_string(line) + ": " + what + ": " +
                           std::string(text.substr(0, 200)));
}

// Returns the value of one hex digit, or -1 for any other character so that Unescape can treat
// "\x" without two hex digits as a plain escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a string as strace writes it between quotes or in a descriptor's <...>.
std::string Unescape(std::string_view text) {
  std::string out;
  // A backslash that is the last character is kept as it is. Every other backslash consumes at
  // least the character after it.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    // Two hex digits give one byte: "\x41" is 4*16+1 = 65, the byte 'A'. If either digit is not
    // hex, the 'x' falls through to the switch below and is copied literally.
    if (c == 'x' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    // Octal takes up to three digits: "\101" is 1*64+0*8+1 = 65, and "\0" alone is a zero byte.
    if (c >= '0' && c <= '7') {
      int value = 0, digits = 0;
      while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
        value = value * 8 + (text[i++] - '0');
        ++digits;
      }
      // The while loop stops one past the last digit, so `i` is stepped back because the for
      // loop's ++i would otherwise skip the character after the digits.
      --i;
      out += static_cast<char>(value);
      continue;
    }
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'v':
        out += '\v';
        break;
      case 'f':
        out += '\f';
        break;
      // Any other escaped character stands for itself, which is how "\\\"" yields a quote and
      // "\\\\" a backslash.
      default:
        out += c;
        break;
    }
  }
  return out;
}

// One argument (or the return value) of a recorded call.
struct Arg {
  // The argument's text exactly as it appeared in the recording.
  std::string raw;
  std::vector<std::string> strings;  // every quoted string in it, decoded, in order
  std::optional<std::string> path;   // the descriptor's path shown in <...>, decoded
  bool cut_short = false;            // a string or an array strace did not show whole

  // stoll with base 0 reads decimal, "0x" hex and leading-zero octal: "0644" gives 420. Only the
  // leading number counts, so "3</r/a>" gives 3. Text with no leading number, or a number out of
  // range, gives nullopt.
  std::optional<long long> Number() const {
    size_t end = 0;
    try {
      const long long value = std::stoll(raw, &end, 0);
      return value;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // A plain substring test: "O_CREAT" is found in "O_WRONLY|O_CREAT|O_TRUNC".
  bool Has(std::string_view flag) const { return raw.find(flag) != std::string::npos; }
};

// Fills `arg` from its text: the quoted strings, the path of a descriptor and whether
// anything was cut short.
Arg MakeArg(std::string raw) {
  Arg arg;
  arg.raw = std::move(raw);
  const std::string& t = arg.raw;
  // Scans the text once. Quoted strings, the first <...> path and "...]" markers are each
  // recognised where they begin.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '"') {
      size_t j = i + 1;
      while (j < t.size() && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
      arg.strings.push_back(Unescape(std::string_view(t).substr(i + 1, j - i - 1)));
      // A string is cut short when its closing quote is missing, or when strace put "..." right
      // after it to show that it elided the rest.
      if (j >= t.size() || t.compare(j + 1, 3, "...") == 0) arg.cut_short = true;
      i = j;
    } else if (t[i] == '<' && i > 0 && !arg.path) {
      const size_t end = t.find('>', i);
      if (end != std::string::npos) {
        arg.path = Unescape(std::string_view(t).substr(i + 1, end - i - 1));
        i = end;
      }
    } else if (t.compare(i, 4, "...]") == 0) {
      arg.cut_short = true;
    }
  }
  return arg;
}

// A call split into its name, its top-level arguments and its result, before any path is resolved.
struct ParsedCall {
  std::string name;
  std::vector<Arg> args;
  Arg result;
  bool failed = false;  // the call returned an error, or strace could not see its result
};

// Splits "name(a, b, c) = r" into its parts; nullopt for a line that is not a call.
std::optional<ParsedCall> ParseCall(std::string_view text, int line) {
  // The name is a run of letters, digits and underscores that must be followed directly by '('.
  // Signal or exit lines, which start otherwise, give nullopt.
  size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
    ++i;
  if (i == 0 || i >= text.size() || text[i] != '(') return std::nullopt;
  ParsedCall call;
  call.name = std::string(text.substr(0, i));
  // `depth` counts open brackets, so a comma inside an array or struct does not split arguments.
  int depth = 0;
  std::string current;
  bool in_string = false, in_path = false;
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      current += c;
      // An escaped character is copied with its backslash, so an escaped quote does not end the
      // string. MakeArg decodes it later.
      if (c == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    // Inside a descriptor's <...> path, commas and parentheses are copied as text, so a path such
    // as "/r/a,b" stays one argument.
    if (in_path) {
      current += c;
      if (c == '>') in_path = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '<' && !current.empty()) {
      in_path = true;
    } else if (c == '[' || c == '{' || c == '(') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ')') {
      // A ')' at depth 0 closes the argument list and leaves `i` on it, which is where the search
      // for " = " begins.
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      // At depth 0, a comma ends an argument. The spaces after it are skipped so that the next
      // argument's raw text starts at its first character.
      call.args.push_back(MakeArg(current));
      current.clear();
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  // Reaching the end of the line without the closing ')' means the line is not a whole call.
  if (i >= text.size()) Fail(line, "no end of the arguments", text);
  // The last argument has no comma after it. A call with no arguments leaves `current` empty and
  // adds nothing.
  if (!current.empty()) call.args.push_back(MakeArg(current));
  // The search starts after the closing ')', so a " = " inside a quoted argument is never taken
  // for the result.
  const size_t equals = text.find(" = ", i);
  if (equals == std::string::npos) Fail(line, "no result", text);
  std::string_view result = text.substr(equals + 3);
  // The result is the first word, with its descriptor's path when strace shows one.
  size_t end = 0;
  bool in_result_path = false;
  // Spaces are allowed inside <...>, so a result such as "3</r/a b>" stays whole while " (...)"
  // error text after the number is dropped.
  while (end < result.size() && (in_result_path || result[end] != ' ')) {
    if (result[end] == '<') in_result_path = true;
    if (result[end] == '>') in_result_path = false;
    ++end;
  }
  call.result = MakeArg(std::string(result.substr(0, end)));
  const std::optional<long long> value = call.result.Number();
  // A result that is not a number, such as "?", or a negative one such as "-1", marks the call as
  // failed.
  call.failed = !value || *value < 0;
  return call;
}

Call MakeCall(Call::Kind kind, const std::string& path) {
  Call call;
  call.kind = kind;
  call.path = path;
  return call;
}

// A single "/" is kept, so "/a//" becomes "/a" and "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Turns recorded lines into Calls on paths under the root. Along the way it tracks the working
// directory and, per process and descriptor number, the next write offset and the append mode.
class Parser {
 public:
  Parser(const std::string& root, const std::string& cwd, unsigned umask)
      : root_(WithoutTrailingSlash(root)), cwd_(WithoutTrailingSlash(cwd)), umask_(umask) {}

  // Parse reads each line once. Fields that Follow, Emit and Fail rely on are set just before
  // Follow runs on each line.
  std::vector<Call> Parse(const std::string& trace) {
    std::istringstream in(trace);
    int number = 0;
    // Starts of calls that strace split across lines, keyed by the process id text that begins
    // each line.
    std::map<std::string, std::string> unfinished;  // by process id
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::string_view text = line;
      std::string pid;
      // With strace's -f, each line starts with the process id. Lines without one get an empty id.
      while (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        pid += text[0];
        text.remove_prefix(1);
      }
      while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
      std::string joined;
      constexpr std::string_view kUnfinished = " <unfinished ...>";
      if (text.size() >= kUnfinished.size() &&
          text.substr(text.size() - kUnfinished.size()) == kUnfinished) {
        // The part before " <unfinished ...>" waits here until the same process's "<... name
        // resumed>" line arrives.
        unfinished[pid] = std::string(text.substr(0, text.size() - kUnfinished.size()));
        continue;
      }
      if (text.rfind("<... ", 0) == 0) {
        const size_t resumed = text.find(" resumed>");
        if (resumed == std::string::npos || !unfinished.count(pid)) {
          Fail(number, "a resumed call without its start", text);
        }
        // The 9 skipped characters are " resumed>". For example, "write(3</r/a>, \"ab\"" plus ",
        // 2) = 2" gives a whole "write(3</r/a>, \"ab\", 2) = 2".
        joined = unfinished[pid] + std::string(text.substr(resumed + 9));
        unfinished.erase(pid);
        text = joined;
      }
      std::optional<ParsedCall> call = ParseCall(text, number);
      if (!call) continue;
      // Set before Follow so that errors name this line, Emit stamps it and descriptors are keyed
      // by this process.
      line_ = number;
      text_ = std::string(text);
      pid_ = pid;
      Follow(*call);
    }
    return std::move(calls_);
  }

 private:
  // `path` relative to the root, or nullopt when it lies outside.
  std::optional<std::string> Relative(const std::string& absolute) const {
    // lexically_normal resolves "." and ".." in the text alone, without the disk. With root "/r":
    // "/r/a/../b" gives "b", "/r" gives "", and "/rx/a" gives nullopt because of the '/' check.
    const std::string path = WithoutTrailingSlash(fs::path(absolute).lexically_normal().string());
    if (path == root_) return std::string();
    if (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
        path[root_.size()] == '/') {
      return path.substr(root_.size() + 1);
    }
    return std::nullopt;
  }

  // The absolute path a call names by `name` relative to the directory `dir` (a descriptor
  // argument such as AT_FDCWD</x> or nullptr for the working directory).
  std::string Absolute(const std::string& name, const Arg* dir) const {
    // An absolute name is returned as it is. Otherwise it is joined to the directory's shown path,
    // so AT_FDCWD</x> with "a" gives "/x/a". Without a shown path, the tracked working directory
    // is used. Relative normalises the result.
    if (!name.empty() && name[0] == '/') return name;
    std::string base = cwd_;
    if (dir && dir->path) base = *dir->path;
    return base + "/" + name;
  }

  // The root-relative path of a call's descriptor argument, or nullopt (outside the root,
  // or a file no longer in any directory).
  std::optional<std::string> DescriptorPath(const Arg& arg) const {
    // strace's -y shows a descriptor's path in <...>. An argument without one is not a file the
    // model can place.
    if (!arg.path) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string& path = *arg.path;
    // A path ending in " (deleted)" belongs to a file already unlinked, and the model has no name
    // for it.
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      return std::nullopt;
    }
    if (path.empty() || path[0] != '/') return std::nullopt;  // a pipe, a socket
    return Relative(path);
  }

  void Emit(Call call) {
    call.line = line_;
    calls_.push_back(std::move(call));
  }

  const Arg& ArgAt(const ParsedCall& call, size_t i) const {
    // A missing argument stops the parse rather than letting a later index read past the vector.
    if (i >= call.args.size()) Fail(line_, "too few arguments", text_);
    return call.args[i];
  }

  std::string StringAt(const ParsedCall& call, size_t i) const {
    const Arg& arg = ArgAt(call, i);
    // A path cut short would name a different file, so it stops the parse rather than being
    // guessed.
    if (arg.strings.empty()) Fail(line_, "no path", text_);
    if (arg.cut_short) Fail(line_, "a path cut short", text_);
    return arg.strings.front();
  }

  // Descriptors are keyed by process id text and number. A descriptor whose number cannot be read
  // is keyed as -1.
  std::pair<std::string, long long> Descriptor(const Arg& arg) const {
    return {pid_, arg.Number().value_or(-1)};
  }

  void Write(const ParsedCall& call, const std::string& path, std::optional<uint64_t> offset) {
    // The data is argument 1. The pieces are joined in order, which also covers writev, whose
    // iovec array shows several strings.
    const Arg& data = ArgAt(call, 1);
    if (data.cut_short) Fail(line_, "data cut short (raise strace's -s)", text_);
    std::string bytes;
    for (const std::string& piece : data.strings) bytes += piece;
    // Follow only reaches this point for calls that did not fail, so the result is a number.
    const long long written = *call.result.Number();
    if (written > static_cast<long long>(bytes.size())) Fail(line_, "data missing", text_);
    // Only as many bytes as the call returned were written: 10 shown bytes with a result of 4 keep
    // the first 4.
    bytes.resize(static_cast<size_t>(written));
    const auto descriptor = Descriptor(ArgAt(call, 0));
    // Without an explicit offset, the write goes at the tracked position, which then advances.
    // After an open and a 5-byte write, the next write lands at 5.
    if (!offset) {
      // In append mode, writes go to the end of the file, and that end is not tracked here.
      if (appending_.count(descriptor)) Fail(line_, "a write in append mode", text_);
      auto position = positions_.find(descriptor);
      if (position == positions_.end()) Fail(line_, "a write at an unknown position", text_);
      offset = position->second;
      position->second += bytes.size();
    }
    Call out = MakeCall(Call::Kind::kWrite, path);
    out.offset = *offset;
    out.bytes = std::move(bytes);
    Emit(std::move(out));
  }

  void Open(const ParsedCall& call, const Arg* dir, size_t name_index) {
    // A failed open creates no descriptor, so nothing is recorded.
    if (call.failed) return;
    const Arg& flags = ArgAt(call, name_index + 1);
    // close is not traced, so a reused descriptor number is reset to offset 0 here and its append
    // state is set afresh below.
    positions_[Descriptor(call.result)] = 0;
    if (flags.Has("O_APPEND")) {
      appending_.insert(Descriptor(call.result));
    } else {
      appending_.erase(Descriptor(call.result));
    }
    // The opened descriptor's shown path is preferred. Otherwise the name argument is resolved
    // against `dir` or the working directory.
    std::optional<std::string> path = DescriptorPath(call.result);
    if (!path) {
      const std::string name = StringAt(call, name_index);
      path = Relative(Absolute(name, dir));
    }
    if (!path) return;
    // O_CREAT is emitted even when the file exists already. FileSystem::Apply ignores a create of
    // a name it already has.
    if (flags.Has("O_CREAT")) {
      Call out = MakeCall(Call::Kind::kCreate, *path);
      const std::optional<long long> mode =
          call.args.size() > name_index + 2 ? call.args[name_index + 2].Number() : std::nullopt;
      // A missing mode argument defaults to 0666. The umask then clears bits: 0666 with umask 022
      // gives 0644.
      out.mode = static_cast<unsigned>(mode.value_or(0666)) & ~umask_ & 07777;
      Emit(std::move(out));
    }
    // O_TRUNC becomes its own truncate call, emitted after any create for the same path.
    if (flags.Has("O_TRUNC")) Emit(MakeCall(Call::Kind::kTruncate, *path));
  }

  // Routes a parsed call by name. Calls that only move state in the parser are handled before
  // failed calls are dropped.
  void Follow(const ParsedCall& call) {
    const std::string& name = call.name;
    // openat takes its directory descriptor as argument 0 and its name as argument 1. open takes
    // the name as argument 0.
    if (name == "openat") return Open(call, &ArgAt(call, 0), 1);
    if (name == "open") return Open(call, nullptr, 0);
    if (name == "creat") Fail(line_, "creat is not followed", text_);
    if (name == "lseek") {
      // lseek's result is the new offset, so it becomes the descriptor's next write position.
      if (!call.failed) positions_[Descriptor(ArgAt(call, 0))] = *call.result.Number();
      return;
    }
    if (name == "chdir" || name == "fchdir") {
      if (call.failed) return;
      // chdir resolves a relative name against the current directory. fchdir takes the
      // descriptor's shown path, and keeps the current directory when none is shown.
      cwd_ = WithoutTrailingSlash(name == "chdir" ? Absolute(StringAt(call, 0), nullptr)
                                                  : ArgAt(call, 0).path.value_or(cwd_));
      return;
    }
    if (call.failed) {
      // A write strace saw no result of, under the root, may have changed the file.
      if (call.result.raw == "?" && !call.args.empty() && DescriptorPath(call.args[0])) {
        Fail(line_, "a call without a result", text_);
      }
      return;
    }
    // Whole-file data changes. Files outside the root still matter for the position bookkeeping
    // below.
    if (name == "write" || name == "writev" || name == "pwrite64" || name == "pwritev" ||
        name == "pwritev2") {
      const std::optional<std::string> path = DescriptorPath(ArgAt(call, 0));
      if (!path) {
        // Offsets still advance for descriptors that are not modelled, so a later write through
        // the same number starts from the right position.
        if (name == "write" || name == "writev") {
          auto position = positions_.find(Descriptor(ArgAt(call, 0)));
          if (position != positions_.end()) position->second += *call.result.Number();
        }
        return;
      }
      std::optional<uint64_t> offset;
      // The offset is argument 3, after the descriptor, the buffer and the count (or the iovec
      // count for pwritev).
      if (name == "pwrite64") offset = ArgAt(call, 3).Number().value_or(0);
      if (name == "pwritev" || name == "pwritev2") offset = ArgAt(call, 3).Number().value_or(0);
      return Write(call, *path, offset);
    }
    if (name == "ftruncate" || name == "truncate") {
      // ftruncate names the file by descriptor and truncate by path. The new length travels in the
      // offset field.
      const std::optional<std::string> path = name == "ftruncate"
                                                  ? DescriptorPath(ArgAt(call, 0))
                                                  : Relative(Absolute(StringAt(call, 0), nullptr));
      if (!path) return;
      Call out = MakeCall(Call::Kind::kTruncate, *path);
      out.offset = ArgAt(call, 1).Number().value_or(0);
      return Emit(std::move(out));
    }
    // An fsync on a directory descriptor yields a sync on the directory's path. FileSystem::Apply
    // treats that as making the directory's name changes durable.
    if (name == "fsync" || name == "fdatasync") {
      if (const auto path = DescriptorPath(ArgAt(call, 0)))
        Emit(MakeCall(Call::Kind::kSync, *path));
      return;
    }
    if (name == "rename" || name == "renameat" || name == "renameat2" || name == "link" ||
        name == "linkat") {
      // The "at" forms take (dirfd, old name, dirfd, new name), so the names are at arguments 1
      // and 3 instead of 0 and 1.
      const bool at = name == "renameat" || name == "renameat2" || name == "linkat";
      const bool is_link = name == "link" || name == "linkat";
      if (name == "renameat2" && ArgAt(call, 4).Has("RENAME_EXCHANGE")) {
        Fail(line_, "an exchange of names is not followed", text_);
      }
      const auto from =
          Relative(Absolute(StringAt(call, at ? 1 : 0), at ? &ArgAt(call, 0) : nullptr));
      const auto to =
          Relative(Absolute(StringAt(call, at ? 3 : 1), at ? &ArgAt(call, 2) : nullptr));
      // A rename wholly outside the root is ignored. One that crosses the root's edge would add or
      // drop a file whose content the model does not hold.
      if (!from && !to) return;
      if (!from || !to) Fail(line_, "a name moved across the root", text_);
      // For a link, `path` is the existing name and `target` is the new one.
      Call out = MakeCall(is_link ? Call::Kind::kLink : Call::Kind::kRename, *from);
      out.target = *to;
      return Emit(std::move(out));
    }
    if (name == "unlink" || name == "unlinkat" || name == "rmdir") {
      const bool at = name == "unlinkat";
      const auto path =
          Relative(Absolute(StringAt(call, at ? 1 : 0), at ? &ArgAt(call, 0) : nullptr));
      if (!path) return;
      // unlinkat removes a directory only when its flags argument, argument 2, holds AT_REMOVEDIR.
      const bool dir = name == "rmdir" || (at && ArgAt(call, 2).Has("AT_REMOVEDIR"));
      return Emit(MakeCall(dir ? Call::Kind::kRmdir : Call::Kind::kUnlink, *path));
    }
    if (name == "mkdir" || name == "mkdirat") {
      const bool at = name == "mkdirat";
      const auto path =
          Relative(Absolute(StringAt(call, at ? 1 : 0), at ? &ArgAt(call, 0) : nullptr));
      if (!path) return;
      Call out = MakeCall(Call::Kind::kMkdir, *path);
      // The default mode is 0777, masked by the umask just as for a created file.
      out.mode = static_cast<unsigned>(ArgAt(call, at ? 2 : 1).Number().value_or(0777)) & ~umask_;
      return Emit(std::move(out));
    }
    if (name == "fchmod" || name == "chmod" || name == "fchmodat") {
      std::optional<std::string> path;
      size_t mode_index = 1;
      if (name == "fchmod") {
        path = DescriptorPath(ArgAt(call, 0));
      } else if (name == "chmod") {
        path = Relative(Absolute(StringAt(call, 0), nullptr));
      } else {
        path = Relative(Absolute(StringAt(call, 1), &ArgAt(call, 0)));
        mode_index = 2;
      }
      if (!path) return;
      Call out = MakeCall(Call::Kind::kChmod, *path);
      // chmod modes are not masked by the umask, only kept to the permission and special bits.
      out.mode = static_cast<unsigned>(ArgAt(call, mode_index).Number().value_or(0)) & 07777;
      return Emit(std::move(out));
    }
    // Anything else that writes under the root is a call the model does not know.
    for (const Arg& arg : call.args) {
      if (DescriptorPath(arg)) Fail(line_, "a call the model does not follow", text_);
    }
  }

  // Fields: the root and current directory without trailing slashes, and the umask applied to new
  // files and directories.
  const std::string root_;
  std::string cwd_;
  const unsigned umask_;
  // The line number, text and process id of the call being followed.
  int line_ = 0;
  std::string text_;
  std::string pid_;
  // Next write offset for each (process, descriptor) pair, set by open and lseek and advanced by
  // write and writev.
  std::map<std::pair<std::string, long long>, uint64_t> positions_;
  // Descriptors opened with O_APPEND, whose offset-less writes the parser refuses.
  std::set<std::pair<std::string, long long>> appending_;
  // The calls produced so far, in recording order.
  std::vector<Call> calls_;
};

// "a/b/c" gives "a/b". A name with no slash gives "", which stands for the root.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Folds the hash of `text` into `seed`. The seed's own shifted bits take part, so the same pieces
// in another order give another value.
void Hash(size_t& seed, std::string_view text) {
  seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// A fingerprint over the file count, each file's path, bytes and mode, and each directory name.
// ForEachPowerCutState uses it to skip trees it has visited already.
size_t HashOf(const Tree& tree) {
  size_t seed = tree.files.size();
  for (const auto& [path, file] : tree.files) {
    Hash(seed, path);
    Hash(seed, file.bytes);
    Hash(seed, std::to_string(file.mode));
  }
  for (const std::string& dir : tree.dirs) Hash(seed, dir);
  return seed;
}

}  // namespace

Tree ReadTree(const std::string& root, const std::set<std::string>& skip) {
  Tree tree;
  // Paths become root-relative with '/' separators. Entries that are neither directories nor
  // regular files are left out.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    // A skipped directory's own name is left out, but the iterator still walks into it, so its
    // contents appear unless they are listed too.
    if (skip.count(relative)) continue;
    if (entry.is_directory()) {
      tree.dirs.insert(relative);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      struct stat st;
      ::stat(entry.path().c_str(), &st);
      // Only the permission and special bits of st_mode are kept, which matches the masks used by
      // the parser.
      tree.files[relative] = {bytes.str(), static_cast<unsigned>(st.st_mode & 07777)};
    }
  }
  return tree;
}

void WriteTree(const Tree& tree, const std::string& root) {
  fs::create_directories(root);
  // Paths are joined to `root` with no separator added, so `root` is expected to end with '/'.
  for (const std::string& dir : tree.dirs) fs::create_directories(root + dir);
  for (const auto& [path, file] : tree.files) {
    fs::create_directories(fs::path(root + path).parent_path());
    std::ofstream out(root + path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    // The stream state is checked after close, so a failure while flushing is also reported.
    if (!out) throw std::runtime_error("cannot write " + root + path);
    ::chmod((root + path).c_str(), file.mode);
  }
}

// Returns one line for each difference, or an empty string when the trees match. For each file,
// only the first kind of difference is reported: missing, then bytes, then mode.
std::string Difference(const Tree& expected, const Tree& actual) {
  std::string out;
  for (const auto& [path, file] : expected.files) {
    auto it = actual.files.find(path);
    if (it == actual.files.end()) {
      out += path + ": missing\n";
    } else if (it->second.bytes != file.bytes) {
      // The offset is that of the first unequal byte: "abc" against "abd" gives 2. When one file
      // is a prefix of the other, it is the shorter length.
      const auto mismatch = std::mismatch(file.bytes.begin(), file.bytes.end(),
                                          it->second.bytes.begin(), it->second.bytes.end());
      out += path + ": bytes differ from offset " +
             std::to_string(mismatch.first - file.bytes.begin()) + " (" +
             std::to_string(file.bytes.size()) + " and " + std::to_string(it->second.bytes.size()) +
             " bytes)\n";
    } else if (it->second.mode != file.mode) {
      out += path + ": mode differs\n";
    }
  }
  for (const auto& [path, file] : actual.files) {
    if (!expected.files.count(path)) out += path + ": not expected\n";
  }
  for (const std::string& dir : expected.dirs) {
    if (!actual.dirs.count(dir)) out += dir + "/: missing\n";
  }
  for (const std::string& dir : actual.dirs) {
    if (!expected.dirs.count(dir)) out += dir + "/: not expected\n";
  }
  return out;
}

// Produces a short text for error messages and state descriptions.
std::string Call::Describe() const {
  switch (kind) {
    case Kind::kCreate:
      return "create " + path;
    case Kind::kWrite:
      return "write " + std::to_string(bytes.size()) + " bytes at " + std::to_string(offset) +
             " of " + path;
    case Kind::kTruncate:
      return "truncate " + path + " to " + std::to_string(offset);
    case Kind::kSync:
      return "sync " + path;
    case Kind::kRename:
      return "rename " + path + " to " + target;
    case Kind::kUnlink:
      return "unlink " + path;
    case Kind::kLink:
      return "link " + path + " as " + target;
    case Kind::kMkdir:
      return "mkdir " + path;
    case Kind::kRmdir:
      return "rmdir " + path;
    case Kind::kChmod:
      return "chmod " + path;
  }
  return path;
}

// -f follows child processes and prefixes their ids, which Parse reads. -y shows descriptor paths
// in <...>, which DescriptorPath uses. -xx writes strings as hex escapes, which Unescape decodes.
// The large -s value keeps write data from being cut short.
std::string TraceOptions() {
  return "-f -y -qq -xx -s 16777216 -e signal=none "
         "-e trace=open,openat,creat,lseek,chdir,fchdir,write,writev,pwrite64,pwritev,pwritev2,"
         "ftruncate,truncate,fsync,fdatasync,sync_file_range,fallocate,rename,renameat,renameat2,"
         "unlink,unlinkat,rmdir,mkdir,mkdirat,link,linkat,chmod,fchmod,fchmodat,"
         "copy_file_range,sendfile,syncfs,sync";
}

// Uses a fresh Parser for each recording, so the directory, position and append state start empty.
std::vector<Call> ParseTrace(const std::string& trace, const std::string& root,
                             const std::string& cwd, unsigned umask) {
  return Parser(root, cwd, umask).Parse(trace);
}

// Gives readable names for the cut modes used in state descriptions.
const char* CutName(Cut cut) {
  switch (cut) {
    case Cut::kNothing:
      return "nothing unsynced kept";
    case Cut::kNames:
      return "names kept, unsynced data dropped";
    case Cut::kAll:
      return "everything kept";
    case Cut::kTorn:
      return "names kept, unsynced data torn";
  }
  return "?";
}

// The initial tree counts as durable. Each file gets its own inode whose bytes and synced bytes
// are equal, and the synced names start as a copy of the live ones.
FileSystem::FileSystem(const Tree& initial) {
  for (const std::string& dir : initial.dirs) names_[dir] = kDirectory;
  for (const auto& [path, file] : initial.files) {
    names_[path] = static_cast<int>(inodes_.size());
    inodes_.push_back({file.bytes, file.bytes, {}, file.mode});
  }
  synced_names_ = names_;
}

// A truncate sets the size, shrinking or padding with zero bytes. A write first extends the file
// with zero bytes as needed: "abc" written with "XY" at 5 gives "abc\0\0XY".
void FileSystem::ApplyChange(std::string& bytes, const Change& change) {
  if (change.truncate) {
    bytes.resize(change.offset);
    return;
  }
  if (bytes.size() < change.offset + change.bytes.size()) {
    bytes.resize(change.offset + change.bytes.size());
  }
  bytes.replace(change.offset, change.bytes.size(), change.bytes);
}

// Replays one name change. The same function is used for the live names, for synced names at a
// directory sync, and for the kNames and kTorn cuts, so all of them agree.
void FileSystem::ApplyName(std::map<std::string, int>& names, const NameChange& change) {
  switch (change.kind) {
    case Call::Kind::kCreate:
    case Call::Kind::kMkdir:
      names[change.path] = change.inode;
      break;
    case Call::Kind::kLink:
      names[change.target] = change.inode;
      break;
    case Call::Kind::kRename:
      names.erase(change.path);
      names[change.target] = change.inode;
      break;
    // Unlink and rmdir both just remove the name.
    default:
      names.erase(change.path);
      break;
  }
}

namespace {

[[noreturn]] void CannotFollow(const Call& call, const std::string& what) {
  throw std::runtime_error("recording line " + std::to_string(call.line) + " (" + call.Describe() +
                           "): " + what);
}

}  // namespace

// A name the model does not have stops the run rather than creating it silently.
int FileSystem::Find(const std::string& path, const Call& call) const {
  auto it = names_.find(path);
  if (it == names_.end()) CannotFollow(call, "no such file or directory in the model");
  return it->second;
}

// The live view changes at once. The change waits in unsynced_names_ until its directory is
// synced.
void FileSystem::ChangeName(const NameChange& change) {
  ApplyName(names_, change);
  unsynced_names_.push_back(change);
}

bool FileSystem::IsDirectory(const std::string& path) const {
  // The empty path is the root, which is always a directory.
  if (path.empty()) return true;
  auto it = names_.find(path);
  return it != names_.end() && it->second == kDirectory;
}

// Updates live names and bytes at once. Data changes are queued per inode and name changes per
// directory, for AfterPowerCut.
void FileSystem::Apply(const Call& call) {
  switch (call.kind) {
    case Call::Kind::kCreate:
      // O_CREAT on a file that exists already leaves the file as it is.
      if (names_.count(call.path)) return;
      if (!IsDirectory(Parent(call.path))) CannotFollow(call, "no such directory in the model");
      ChangeName({Parent(call.path), call.kind, call.path, "", static_cast<int>(inodes_.size())});
      // A new file has no synced bytes, so a cut that drops unsynced data leaves it empty.
      inodes_.push_back({"", "", {}, call.mode});
      return;
    case Call::Kind::kMkdir:
      ChangeName({Parent(call.path), call.kind, call.path, "", kDirectory});
      return;
    case Call::Kind::kWrite:
    case Call::Kind::kTruncate: {
      const int inode = Find(call.path, call);
      if (inode == kDirectory) CannotFollow(call, "a write to a directory");
      // The change is applied to the live bytes and also kept in order, so that kTorn can replay
      // part of it later.
      const Change change{call.kind == Call::Kind::kTruncate, call.offset, call.bytes};
      ApplyChange(inodes_[inode].bytes, change);
      inodes_[inode].unsynced.push_back(change);
      return;
    }
    case Call::Kind::kChmod: {
      const int inode = Find(call.path, call);
      // A mode change is applied immediately and is not tracked as unsynced. A chmod of a
      // directory is ignored.
      if (inode != kDirectory) inodes_[inode].mode = call.mode;
      return;
    }
    case Call::Kind::kSync: {
      // A file sync makes its bytes durable but not its name. A new file's name still needs a sync
      // of its directory.
      if (!IsDirectory(call.path)) {
        const int inode = Find(call.path, call);
        inodes_[inode].synced = inodes_[inode].bytes;
        inodes_[inode].unsynced.clear();
        return;
      }
      std::vector<NameChange> still;
      // Only changes recorded for this directory become durable, in their original order. The
      // others stay pending.
      for (const NameChange& change : unsynced_names_) {
        if (change.dir == call.path) {
          ApplyName(synced_names_, change);
        } else {
          still.push_back(change);
        }
      }
      unsynced_names_ = std::move(still);
      return;
    }
    case Call::Kind::kRename:
    case Call::Kind::kLink:
      // Both names must share one directory, so a single directory sync commits the whole change.
      if (Parent(call.path) != Parent(call.target)) {
        CannotFollow(call, "a name moved between directories is not followed");
      }
      ChangeName({Parent(call.target), call.kind, call.path, call.target, Find(call.path, call)});
      return;
    case Call::Kind::kUnlink:
    case Call::Kind::kRmdir:
      ChangeName({Parent(call.path), call.kind, call.path, "", Find(call.path, call)});
      return;
  }
}

Tree FileSystem::Now() const { return AfterPowerCut(Cut::kAll); }

// kAll keeps every change. kNothing keeps only synced names and bytes. kNames adds every pending
// name change but keeps synced bytes. kTorn keeps those names and replays part of the pending
// data.
Tree FileSystem::AfterPowerCut(Cut cut) const {
  std::map<std::string, int> names;
  if (cut == Cut::kAll) {
    names = names_;
  } else {
    names = synced_names_;
    if (cut != Cut::kNothing) {
      for (const NameChange& change : unsynced_names_) ApplyName(names, change);
    }
  }
  Tree tree;
  for (const auto& [path, inode] : names) {
    if (inode == kDirectory) {
      tree.dirs.insert(path);
      continue;
    }
    const Inode& file = inodes_[inode];
    std::string bytes;
    switch (cut) {
      case Cut::kAll:
        bytes = file.bytes;
        break;
      case Cut::kNothing:
      case Cut::kNames:
        bytes = file.synced;
        break;
      case Cut::kTorn: {
        bytes = file.synced;
        // Applies the first half of the pending changes, then half of the next write. With 5
        // pending changes, changes 0 and 1 are applied plus half the bytes of change 2. A single
        // 10-byte write keeps its first 5 bytes. A truncate at that point is left out.
        const size_t kept = file.unsynced.size() / 2;
        for (size_t i = 0; i < kept; ++i) ApplyChange(bytes, file.unsynced[i]);
        if (kept < file.unsynced.size()) {
          Change half = file.unsynced[kept];
          if (!half.truncate) {
            half.bytes.resize(half.bytes.size() / 2);
            ApplyChange(bytes, half);
          }
        }
        break;
      }
    }
    tree.files[path] = {std::move(bytes), file.mode};
  }
  return tree;
}

std::string PowerCutState::Describe() const {
  // `call` is null for the state at the end of the run, after every call.
  std::string where = call == nullptr
                          ? "at the end of the run"
                          : "after call " + std::to_string(call_number) + " (" + call->Describe() +
                                ", recording line " + std::to_string(call->line) + ")";
  return "power cut " + where + ", " + CutName(cut);
}

void ForEachPowerCutState(const Tree& initial, const std::vector<Call>& calls,
                          const std::function<void(const PowerCutState&)>& visit) {
  // Replays the calls in order on one model. Power cut states are taken after each sync, rename,
  // unlink and rmdir, and once at the end.
  FileSystem files(initial);
  std::unordered_set<size_t> seen;
  int index = 0;
  auto cut_here = [&](const Call* call, int number) {
    // Computed after Apply, so it tells whether this sync committed a directory's names.
    const bool on_directory =
        call != nullptr && call->kind == Call::Kind::kSync && files.IsDirectory(call->path);
    for (Cut cut : {Cut::kNothing, Cut::kNames, Cut::kAll, Cut::kTorn}) {
      const Tree tree = files.AfterPowerCut(cut);
      // A tree with the fingerprint of one visited before is skipped. `index` counts only the
      // states passed to `visit`.
      if (!seen.insert(HashOf(tree)).second) continue;
      // The tree lives only for this iteration, so `visit` must not keep the pointer.
      visit({index++, call, on_directory, number, cut, &tree});
    }
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    files.Apply(calls[i]);
    switch (calls[i].kind) {
      case Call::Kind::kSync:
      case Call::Kind::kRename:
      case Call::Kind::kUnlink:
      case Call::Kind::kRmdir:
        // Call numbers start at 1, so the end state's number equals the number of calls.
        cut_here(&calls[i], static_cast<int>(i + 1));
        break;
      default:
        break;
    }
  }
  cut_here(nullptr, static_cast<int>(calls.size()));
}

}  // namespace power_loss
