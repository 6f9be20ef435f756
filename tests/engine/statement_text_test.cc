// What a statement's text says before it runs: its parameters and whether it is a select,
// as the engine's own lexer reads them.
#include "engine/statement_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

TEST(StatementTextTest, ParameterNamesAsTheLexerReadsThem) {
  struct Case {
    const char* sql;
    Names names;
  };
  const Case cases[] = {
      {"select * from t where a = :a and b = :B or c = :A", {"a", "B"}},
      {"delete from t where k <> 'x:y' and [c:d] = :d and e = \"it's :e\"", {"d"}},
      {"update t set a = :a$1, d = #2010-01-01 10:11:12# where x = :编号", {"a$1", "编号"}},
      {"insert into t (a) values (:1)", {}},  // no name: the text does not tokenize
      {"select * from t where a = 'unterminated :a", {}},
      {"select * from t where a = :a_b2c", {"a_b2c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::ParameterNames(c.sql), c.names) << c.sql;
  }
}

TEST(StatementTextTest, IsSelectByTheFirstWord) {
  struct Case {
    const char* sql;
    bool select;
  };
  const Case cases[] = {
      {"select * from t", true},       {"  SELECT* from t", true},
      {"((select a from t))", true},   {"\r\n\tSelect a from t", true},
      {"selectx from t", false},       {"insert into t select * from s", false},
      {"[select] from t", false},      {"'select' from t", false},
      {"select 'unterminated", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::IsSelect(c.sql), c.select) << c.sql;
  }
}

}  // namespace
