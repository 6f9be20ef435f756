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

}  // namespace engine
