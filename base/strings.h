// The string toolbox every layer shares: letter case and blanks of ASCII only, so the
// other bytes of a CP936 or UTF-8 text stay as they are.
#ifndef VANDREL_BASE_STRINGS_H_
#define VANDREL_BASE_STRINGS_H_

#include <string>
#include <string_view>

namespace base {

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

// The offset of the next occurrence of `word` in `text` at or after `from` that stands as
// a word of its own (no letter, digit, '_' or non-ASCII byte joined to it on either side
// where `word` itself begins or ends with one), or npos. A short secret is part of many
// ordinary words; only where it stands alone does a text name it.
inline size_t FindWord(std::string_view text, std::string_view word, size_t from = 0) {
  if (word.empty()) return std::string_view::npos;
  auto word_byte = [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' ||
           u >= 0x80;
  };
  for (size_t pos = text.find(word, from); pos != std::string_view::npos;
       pos = text.find(word, pos + 1)) {
    const size_t end = pos + word.size();
    const bool starts = pos == 0 || !word_byte(text[pos - 1]) || !word_byte(word.front());
    const bool ends = end == text.size() || !word_byte(text[end]) || !word_byte(word.back());
    if (starts && ends) return pos;
  }
  return std::string_view::npos;
}

}  // namespace base

#endif  // VANDREL_BASE_STRINGS_H_
