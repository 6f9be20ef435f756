// Fuzz target of the INI reader and writer: the profile rules on a file's whole content.
// The input is split into the content and a section, key and value; the target looks the
// key up, writes the value, and checks that a written value reads back and that a second
// identical write changes nothing. It also converts the value as ReadInteger does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace {

// The next piece of `rest` up to a 0 byte (or the end), removed from `rest`.
std::string_view Piece(std::string_view& rest) {
  const size_t end = rest.find('\0');
  std::string_view piece = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

// Whether `name` can stand as a section or key name that a write and a read agree on:
// no line break, no brackets or '=', no blanks at its ends, not empty.
bool UsableName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
      name.back() == '\t') {
    return false;
  }
  for (unsigned char c : name) {
    if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=' || c == ';' || c >= 0x80) {
      return false;
    }
  }
  return true;
}

// A value that reads back as written: no line break, no quotes, no blanks at its ends.
bool UsableValue(std::string_view value) {
  if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                         value.back() == '\t')) {
    return false;
  }
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '\0') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view section = Piece(rest);
  const std::string_view key = Piece(rest);
  const std::string_view value = Piece(rest);
  const std::string_view content = rest;

  platform::LookupProfileText(content, section, key);
  platform::ParseIniInteger(value);
  const std::string written = platform::EditProfileText(content, section, key, value);
  if (UsableName(section) && UsableName(key) && UsableValue(value)) {
    const std::optional<std::string> read = platform::LookupProfileText(written, section, key);
    if (!read || *read != value) std::abort();
    if (platform::EditProfileText(written, section, key, value) != written) std::abort();
  }
  return 0;
}
