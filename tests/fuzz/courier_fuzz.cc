// Fuzz target of the courier list step on a whole vsxut.dba: the input is the file (any
// bytes, UTF-16 included). The step must end, whatever "count" says, and what it writes
// must stay within the bound the file sets: a count at most the file's size plus one, and
// a file at most a fixed multiple of the input's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ini_file.h"
#include "settings/courier_list.h"

namespace {

// vsxut.dba in memory: the input, and what the step writes in its place.
class MemoryStore : public platform::ProfileStore {
 public:
  explicit MemoryStore(std::string content) : content_(std::move(content)) {}
  std::optional<std::string> ReadFile(const std::string&) override { return content_; }
  bool ReplaceFile(const std::string&, const std::string& content) override {
    written = content;
    return true;
  }
  std::optional<std::string> written;

 private:
  std::string content_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  MemoryStore store(input);
  settings::UpgradeCourierList("/app/", store);
  if (!store.written) return 0;
  if (store.written->size() > 32 * input.size() + 256) std::abort();
  MemoryStore after(*store.written);
  platform::TIniFile vsxut("/app/vsxut.dba", after);
  const int count = vsxut.ReadInteger("sec", "count", 0);
  if (count < 1 || static_cast<size_t>(count) > input.size() + 1) std::abort();
  return 0;
}
