// Quoting of the directory that external-database clauses embed.
#include "upgrade/external_db.h"

namespace upgrade {

std::string DoubleQuotes(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

std::string InClauseDir(std::string_view app_dir) { return DoubleQuotes(app_dir); }

}  // namespace upgrade
