// Names and quoting shared by the engine's parts: Jet names compare without regard to the
// letter case of ASCII letters, and every name or text that goes into SQLite's own SQL is
// quoted here.
#ifndef VANDREL_ENGINE_NAMES_H_
#define VANDREL_ENGINE_NAMES_H_

#include <string>
#include <string_view>

namespace engine {

// Quotes an SQLite identifier ("a""b").
std::string QuoteName(std::string_view name);
// Quotes an SQLite text literal ('it''s').
std::string QuoteText(std::string_view text);
// Case-insensitive comparison of names (ASCII letters; other bytes exactly).
bool SameName(std::string_view a, std::string_view b);

}  // namespace engine

#endif  // VANDREL_ENGINE_NAMES_H_
