// The equality keys of values (see equality.h).
#include "engine/equality.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/strings.h"
#include "engine/dates.h"

namespace engine {
namespace {

std::string NumberKey(double d) {
  char buffer[40];
  if (std::nearbyint(d) == d && std::fabs(d) < 9.0e15) {
    std::snprintf(buffer, sizeof buffer, "n%lld", static_cast<long long>(d));
  } else {
    std::snprintf(buffer, sizeof buffer, "n%.17g", d);
  }
  return buffer;
}

}  // namespace

std::string TextEqualityKey(std::string_view text) {
  std::string key = std::to_string(text.size());
  key.push_back(':');
  key += base::AsciiLower(text.substr(0, text.find('\0')));
  return key;
}

std::string EqualityKey(const Value& value, std::optional<JetKind> kind) {
  struct Visitor {
    std::optional<JetKind> kind;
    std::string operator()(std::monostate) const { return "z"; }
    std::string operator()(int64_t v) const { return "n" + std::to_string(v); }
    std::string operator()(double v) const { return NumberKey(v); }
    std::string operator()(bool v) const { return v ? "n-1" : "n0"; }
    std::string operator()(const DateTime& v) const { return "d" + IsoText(v); }
    std::string operator()(const std::string& v) const {
      if (kind && IsNumberKind(*kind)) {
        const std::string text(base::Trim(v));
        char* end = nullptr;
        const double d = text.empty() ? 0 : std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size()) return NumberKey(d);
      } else if (kind == JetKind::kDateTime) {
        if (std::optional<DateTime> date = ParseDate(v)) return "d" + IsoText(*date);
      }
      return "t" + TextEqualityKey(v);
    }
  };
  return std::visit(Visitor{kind}, value);
}

std::optional<uint64_t> PackedEqualityKey(std::string_view key) {
  // Up to seven bytes: their number in the lowest byte, the bytes above it.
  uint64_t packed = 0;
  auto put = [&](std::string_view bytes, int from) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      packed |= uint64_t{static_cast<unsigned char>(bytes[i])}
                << (8 * (from + static_cast<int>(i)));
    }
  };
  if (key.size() <= 7) {
    packed = key.size();
    put(key, 1);
    return packed;
  }
  // A text's key, "t<length>:<text up to its NUL>": 0x80, the length, then the text, whose
  // bytes hold no NUL, so that the zeros after it tell its end.
  if (key[0] != 't') return std::nullopt;
  const size_t colon = key.find(':');
  if (colon == std::string_view::npos || key.size() - colon - 1 > 6) return std::nullopt;
  const std::string_view digits = key.substr(1, colon - 1);
  const std::string_view text = key.substr(colon + 1);
  size_t length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || length > 255) return std::nullopt;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  // Only the key's own form packs: no leading zero, no NUL in the text.
  if (length > 255 || std::to_string(length) != digits ||
      text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  packed = 0x80 | (uint64_t{length} << 8);
  put(text, 2);
  return packed;
}

}  // namespace engine
