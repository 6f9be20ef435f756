// The equality key of texts (see equality.h).
#include "engine/equality.h"

#include "engine/strings.h"

namespace engine {

std::string TextEqualityKey(std::string_view text) {
  std::string key = std::to_string(text.size());
  key.push_back(':');
  key += AsciiLower(text.substr(0, text.find('\0')));
  return key;
}

}  // namespace engine
