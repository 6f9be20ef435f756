// Recursive-descent parser of the engine's SQL dialect; the grammar is in parser.h. This
// file holds the statements (select, insert, update, delete, create, alter, drop and the
// column definitions) and the entry point; the expressions are in parse_expressions.cc
// and the state both share in parser_state.h.
#include "engine/parser.h"

#include <string>
#include <utility>

#include "engine/jet_types.h"
#include "engine/parser_state.h"

namespace engine::sql {

// select is only peeked, because ParseSelect expects the word itself and is also reached from
// insert. The other statement keywords are consumed here.
Statement Parser::ParseAny() {
  if (IsWord("select")) return ParseSelect();
  if (AcceptWord("insert")) return ParseInsert();
  if (AcceptWord("update")) return ParseUpdate();
  if (AcceptWord("delete")) return ParseDelete();
  if (AcceptWord("create")) return ParseCreate();
  if (AcceptWord("alter")) return ParseAlter();
  if (AcceptWord("drop")) return ParseDrop();
  Fail("a statement (select, insert, update, delete, create, alter or drop)");
}

// The optional "in '<file>'" after a table name.
std::optional<std::string> Parser::ParseExternalFile() {
  // "in" counts as a file clause only when a string follows it. An empty path, as in in '', is
  // refused.
  if (IsWord("in") && Peek(1).kind == TokenKind::kString) {
    Next();
    std::string path = Next().text;
    if (path.empty()) Fail("a database file name after 'in'");
    return path;
  }
  return std::nullopt;
}

Select Parser::ParseSelect() {
  ExpectWord("select");
  Select select;
  // The order is fixed: distinct first, then top n. "select top 5 distinct" reads distinct as a
  // select item and fails.
  if (AcceptWord("distinct")) select.distinct = true;
  if (AcceptWord("top")) {
    select.top = ParseInteger("a row count after 'top'");
    if (*select.top < 0) Fail("a row count of 0 or more");
  }
  // "*" is stored as one SelectItem with no expression, and no other items may follow it.
  if (Accept("*")) {
    select.items.push_back(SelectItem{});
  } else {
    do {
      SelectItem item;
      item.expr = ParseExpr();
      if (AcceptWord("as")) item.alias = ParseName("a column alias");
      select.items.push_back(std::move(item));
    } while (Accept(","));
  }
  ExpectWord("from");
  select.from.name = ParseName("a table name");
  select.from.path = ParseExternalFile();
  if (AcceptWord("where")) select.where = ParseExpr();
  // group and order are taken only with "by" right after them. A lone word is left unconsumed for
  // the caller.
  if (IsWord("group") && IsWord("by", 1)) {
    Next();
    Next();
    do {
      select.group_by.push_back(ParseExpr());
    } while (Accept(","));
  }
  if (AcceptWord("having")) select.having = ParseExpr();
  if (IsWord("order") && IsWord("by", 1)) {
    Next();
    Next();
    do {
      OrderItem item;
      item.expr = ParseExpr();
      // Without desc the item is ascending; an explicit asc is accepted and changes nothing.
      if (AcceptWord("desc")) {
        item.descending = true;
      } else {
        AcceptWord("asc");
      }
      select.order_by.push_back(std::move(item));
    } while (Accept(","));
  }
  return select;
}

Insert Parser::ParseInsert() {
  ExpectWord("into");
  Insert insert;
  insert.target.name = ParseName("a table name");
  insert.target.path = ParseExternalFile();
  // The column list is optional. Without it, insert.columns stays empty.
  if (Accept("(")) {
    do {
      insert.columns.push_back(ParseName("a column name"));
    } while (Accept(","));
    Expect(")");
  }
  if (AcceptWord("values")) {
    Expect("(");
    do {
      insert.values.push_back(ParseExpr());
    } while (Accept(","));
    Expect(")");
  } else if (IsWord("select")) {
    insert.select = std::make_unique<Select>(ParseSelect());
  } else {
    Fail("'values' or 'select'");
  }
  return insert;
}

Update Parser::ParseUpdate() {
  Update update;
  update.table = ParseName("a table name");
  ExpectWord("set");
  do {
    std::string column = ParseName("a column name");
    Expect("=");
    update.assignments.emplace_back(std::move(column), ParseExpr());
  } while (Accept(","));
  if (AcceptWord("where")) update.where = ParseExpr();
  return update;
}

// "delete * from t" and "delete from t" parse the same; the star is dropped.
Delete Parser::ParseDelete() {
  Delete del;
  Accept("*");
  ExpectWord("from");
  del.table = ParseName("a table name");
  if (AcceptWord("where")) del.where = ParseExpr();
  return del;
}

// The type word is kept as written, and its arguments must be integers: varchar(50) gives {50},
// and counter(1,1) gives {1, 1}. They are not checked against the type here.
ColumnDef Parser::ParseColumnType(std::string name) {
  ColumnDef column;
  column.name = std::move(name);
  if (Peek().kind != TokenKind::kWord) Fail("a column type");
  column.type_word = Next().text;
  if (Accept("(")) {
    do {
      column.type_args.push_back(ParseInteger("a number in the column type"));
    } while (Accept(","));
    Expect(")");
  }
  return column;
}

// Default values must be constants. ParseUnary folds a signed number such as -5 into a literal,
// while a name, call or parenthesised tree is refused here. Anything after the constant is left to
// the caller.
ExprPtr Parser::ParseLiteral() {
  ExprPtr e = ParseUnary();
  switch (e->kind) {
    case ExprKind::kNull:
    case ExprKind::kInteger:
    case ExprKind::kReal:
    case ExprKind::kText:
    case ExprKind::kBool:
    case ExprKind::kDate:
      return e;
    default:
      Fail("a constant default value");
  }
}

// Column clauses may come in any order and may repeat. A constraint name is read and dropped, and
// a bare null sets nothing. The loop ends at the first word it does not know.
ColumnDef Parser::ParseColumnDef() {
  ColumnDef column = ParseColumnType(ParseName("a column name"));
  for (;;) {
    if (AcceptWord("constraint")) ParseName("a constraint name");
    if (IsWord("primary")) {
      Next();
      ExpectWord("key");
      column.primary_key = true;
    } else if (IsWord("not") && IsWord("null", 1)) {
      Next();
      Next();
      column.not_null = true;
    } else if (AcceptWord("null")) {
    } else if (AcceptWord("unique")) {
      column.unique = true;
    } else if (AcceptWord("default")) {
      column.default_value = ParseLiteral();
    } else {
      return column;
    }
  }
}

Statement Parser::ParseCreate() {
  if (AcceptWord("table")) {
    CreateTable create;
    create.name = ParseName("a table name");
    Expect("(");
    do {
      // An item starting with constraint or primary is a table-level primary key. Its columns go
      // to create.primary_key, not to any column definition.
      if (IsWord("constraint") || IsWord("primary")) {
        if (AcceptWord("constraint")) ParseName("a constraint name");
        ExpectWord("primary");
        ExpectWord("key");
        Expect("(");
        do {
          create.primary_key.push_back(ParseName("a column name"));
        } while (Accept(","));
        Expect(")");
        continue;
      }
      create.columns.push_back(ParseColumnDef());
    } while (Accept(","));
    Expect(")");
    // A table whose parentheses hold only a primary key clause is refused.
    if (create.columns.empty()) Fail("a column definition");
    return create;
  }
  // Any create that is not a table is read as an index, optionally unique.
  CreateIndex index;
  index.unique = AcceptWord("unique");
  ExpectWord("index");
  index.name = ParseName("an index name");
  ExpectWord("on");
  index.table = ParseName("a table name");
  Expect("(");
  do {
    std::string column = ParseName("a column name");
    bool descending = false;
    if (AcceptWord("desc")) {
      descending = true;
    } else {
      AcceptWord("asc");
    }
    index.columns.emplace_back(std::move(column), descending);
  } while (Accept(","));
  Expect(")");
  return index;
}

Statement Parser::ParseAlter() {
  ExpectWord("table");
  std::string table = ParseName("a table name");
  // The word column is optional after add, alter and drop. alter column takes only a new type,
  // with no clauses such as not null or default.
  if (AcceptWord("add")) {
    AcceptWord("column");
    AddColumn add;
    add.table = std::move(table);
    add.column = ParseColumnDef();
    return add;
  }
  if (AcceptWord("alter")) {
    AcceptWord("column");
    AlterColumn alter;
    alter.table = std::move(table);
    alter.column = ParseColumnType(ParseName("a column name"));
    return alter;
  }
  if (AcceptWord("drop")) {
    AcceptWord("column");
    DropColumn drop;
    drop.table = std::move(table);
    drop.column = ParseName("a column name");
    return drop;
  }
  Fail("'add', 'alter' or 'drop'");
}

Statement Parser::ParseDrop() {
  if (AcceptWord("table")) {
    DropTable drop;
    drop.name = ParseName("a table name");
    return drop;
  }
  ExpectWord("index");
  DropIndex drop;
  drop.name = ParseName("an index name");
  ExpectWord("on");
  drop.table = ParseName("a table name");
  return drop;
}

Statement Parse(std::string_view sql) { return Parser(sql).ParseStatement(); }

}  // namespace engine::sql
