// The string toolbox of the engine and the layers above it: letter case and blanks of
// ASCII only, so the other bytes of a CP936 or UTF-8 text stay as they are.
#ifndef VANDREL_ENGINE_STRINGS_H_
#define VANDREL_ENGINE_STRINGS_H_

#include <string>
#include <string_view>

namespace engine {

// `s` with ASCII letters in lower case; other bytes unchanged.
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `s` without the `blanks` at its start and end.
constexpr std::string_view Trim(std::string_view s, std::string_view blanks = " \t") {
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace engine

#endif  // VANDREL_ENGINE_STRINGS_H_
