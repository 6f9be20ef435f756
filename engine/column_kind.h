// The kinds of column a table can have, as the dialect declares them: what a caller needs
// to know of a column to read its values (a number, a date, a yes/no, a text) without
// parsing a type's name.
#ifndef VANDREL_ENGINE_COLUMN_KIND_H_
#define VANDREL_ENGINE_COLUMN_KIND_H_

namespace engine {

enum class JetKind {
  kText,  // varchar(n), text(n), char(n): at most `size` characters
  kMemo,
  kTinyInt,
  kSmallInt,
  kInt,
  kFloat,
  kReal,
  kBit,
  kDateTime,
  kCurrency,
  kCounter,
};

// Whether values of `kind` are numbers (yes/no included, True being -1).
constexpr bool IsNumberKind(JetKind kind) {
  return kind != JetKind::kText && kind != JetKind::kMemo && kind != JetKind::kDateTime;
}

}  // namespace engine

#endif  // VANDREL_ENGINE_COLUMN_KIND_H_
