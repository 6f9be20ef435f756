// Test databases made from SQL scripts by the engine, and plain-text read helpers.
#include "tests/support/databases.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

// Lengths must match first. Each byte is then folded with std::tolower, cast to unsigned char so
// bytes above 127 are valid arguments.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Built once from the VANDREL_BACKUP_PASSWORD build macro on first call, so every caller gets the
// same string.
const std::string& BackupPassword() {
  static const std::string password = VANDREL_BACKUP_PASSWORD;
  return password;
}

// With VANDREL_SOURCE_DIR=/src, FixturePath("full_run") is /src/tests/fixtures/full_run. When the
// variable is unset or empty, the root is two levels up from this file's path, which gives
// tests/fixtures.
std::string FixturePath(std::string_view relative) {
  std::filesystem::path root;
  if (const char* source = std::getenv("VANDREL_SOURCE_DIR"); source != nullptr && *source) {
    root = std::filesystem::path(source) / "tests" / "fixtures";
  } else {
    root = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  }
  return (root / std::string(relative)).string();
}

std::vector<std::string> SplitSqlScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  bool in_quote = false;
  bool line_start = true;
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    // A comment is looked for only outside a quote and at a line's start. Leading blanks are
    // looked past without being consumed, so a line that is not a comment keeps them.
    if (!in_quote && line_start) {
      // Skip the blanks that open a line, then a comment line as a whole.
      size_t j = i;
      while (j < script.size() && (script[j] == ' ' || script[j] == '\t')) ++j;
      if (script.substr(j, 2) == "--") {
        size_t end = script.find('\n', j);
        // A comment on the last line with no newline ends the scan, and what was gathered so far
        // still becomes the final statement below.
        if (end == std::string_view::npos) break;
        // Jumping to the newline lets the loop's ++i start the next line while line_start stays
        // true. The newline is kept so the statement's lines stay apart.
        i = end;
        current += '\n';
        continue;
      }
    }
    line_start = (c == '\n');
    // Each single quote toggles the state, so a doubled quote inside text ('it''s') flips out and
    // back in. A ';' inside the text is therefore no separator.
    if (c == '\'') in_quote = !in_quote;
    if (c == ';' && !in_quote) {
      statements.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The text after the last ';' is pushed whether or not it is empty; the trim below drops it when
  // it holds only blanks.
  statements.push_back(current);
  // Trim and drop empty statements.
  std::vector<std::string> result;
  for (std::string& s : statements) {
    // For example, "  insert into t values (1)\n" becomes "insert into t values (1)". A statement
    // of only blanks and line ends is dropped.
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    size_t last = s.find_last_not_of(" \t\r\n");
    result.push_back(s.substr(first, last - first + 1));
  }
  return result;
}

void MakeDatabase(const std::string& path, const std::string& password, std::string_view script) {
  // Failures of Create pass through unwrapped; only statement failures are rethrown with the path
  // and statement. Statements run one at a time, so a failure leaves the earlier ones applied in
  // the file.
  std::unique_ptr<engine::Database> db = engine::Database::Create(path, password);
  for (const std::string& statement : SplitSqlScript(script)) {
    try {
      db->Execute(statement);
    } catch (const std::exception& e) {
      throw std::runtime_error("making " + path + ": " + e.what() + "\n  in: " + statement);
    }
  }
}

std::map<std::string, std::string> DefaultPasswords() { return {{"backup.dba", BackupPassword()}}; }

void MakeFixtureDatabase(const std::string& app_dir, std::string_view fixture_dir,
                         const std::string& name, const std::string& password) {
  // `app_dir` is joined by plain concatenation, so it must end with a separator. For example, name
  // "order.dba" with fixture_dir "x" reads x/order.dba.sql.
  MakeDatabase(app_dir + name, password,
               ReadFile(FixturePath(std::string(fixture_dir) + "/" + name + ".sql")));
}

std::vector<std::string> MakeInstallation(const std::string& app_dir, std::string_view fixture_dir,
                                          const std::map<std::string, std::string>& passwords) {
  std::vector<std::filesystem::path> scripts;
  for (const auto& entry : std::filesystem::directory_iterator(FixturePath(fixture_dir))) {
    if (entry.path().extension() == ".sql") scripts.push_back(entry.path());
  }
  // Sorting fixes the order the databases are made in and the order of the returned names.
  std::sort(scripts.begin(), scripts.end());
  std::vector<std::string> made;
  for (const std::filesystem::path& script : scripts) {
    // The stem drops only the last extension, so order.dba.sql gives order.dba. A file without a
    // password entry is made unprotected.
    std::string name = script.stem().string();
    auto password = passwords.find(name);
    MakeDatabase(app_dir + name, password == passwords.end() ? "" : password->second,
                 ReadFile(script.string()));
    made.push_back(name);
  }
  // An empty script directory is an error rather than an empty installation.
  if (made.empty()) throw std::runtime_error("no scripts in " + FixturePath(fixture_dir));
  return made;
}

std::unique_ptr<engine::Database> OpenDatabase(const std::string& path,
                                               const std::string& password) {
  return engine::Database::Open(path, password);
}

std::string Text(const engine::Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "<null>"; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buffer[64];
      // %.15g keeps at most 15 significant digits, so 2.5 gives "2.5" and 1e20 gives "1e+20".
      std::snprintf(buffer, sizeof buffer, "%.15g", v);
      return buffer;
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const engine::DateTime& v) const {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day,
                    v.hour, v.minute, v.second);
      return buffer;
    }
  };
  return std::visit(Visitor{}, value);
}

std::vector<std::vector<std::string>> Rows(engine::Database& db, std::string_view sql) {
  engine::RowSet rows = db.Query(sql);
  std::vector<std::vector<std::string>> result;
  for (const auto& row : rows.rows) {
    std::vector<std::string> texts;
    for (const engine::Value& value : row) texts.push_back(Text(value));
    result.push_back(std::move(texts));
  }
  return result;
}

std::string Scalar(engine::Database& db, std::string_view sql) {
  engine::RowSet rows = db.Query(sql);
  // A first row with no values also gives "<no row>".
  if (rows.rows.empty() || rows.rows.front().empty()) return "<no row>";
  return Text(rows.rows.front().front());
}

std::string ColumnType(engine::Database& db, std::string_view table, std::string_view column) {
  for (const engine::ColumnInfo& info : db.Columns(table)) {
    if (EqualsIgnoringCase(info.name, column)) return info.type;
  }
  return "";
}

std::vector<std::string> ColumnNames(engine::Database& db, std::string_view table) {
  std::vector<std::string> names;
  for (const engine::ColumnInfo& info : db.Columns(table)) names.push_back(info.name);
  return names;
}

std::string Dump(engine::Database& db, const std::vector<std::string>& tables) {
  std::string dump;
  for (const std::string& table : tables) {
    dump += "table " + table + ":";
    for (const engine::ColumnInfo& info : db.Columns(table)) {
      dump += " " + info.name + " " + info.type + ";";
    }
    dump += "\n";
    for (const std::vector<std::string>& row : Rows(db, "select * from " + table)) {
      // Each value is followed by "|", so a row (1, "a") becomes "1|a|". Rows come in the order
      // Query returns them.
      for (const std::string& value : row) dump += value + "|";
      dump += "\n";
    }
  }
  return dump;
}

std::string ReviewDump(engine::Database& db, const std::vector<std::string>& tables) {
  std::string out;
  for (const std::string& table : tables) {
    out += "-- table " + table + "\n";
    std::vector<engine::ColumnInfo> columns;
    try {
      // Only the column lookup is guarded: a missing table shows as "(absent)", while a failing
      // select still throws.
      columns = db.Columns(table);
    } catch (const engine::Error&) {
      out += "(absent)\n";
      continue;
    }
    std::string header = "columns:";
    for (const engine::ColumnInfo& column : columns) {
      header += " " + column.name + " " + column.type + ";";
    }
    out += header + "\n";
    std::vector<std::string> rows;
    for (const auto& row : Rows(db, "select * from " + table)) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? " | " : "") + row[i];
      rows.push_back(line);
    }
    // Sorting the joined lines lets two dumps holding the same rows in any storage order compare
    // equal.
    std::sort(rows.begin(), rows.end());
    for (const std::string& row : rows) out += row + "\n";
  }
  return out;
}

// Any std::exception counts as failure. A statement that succeeds has taken effect, so a probe
// such as a second CREATE INDEX changes the database when the index was missing.
bool Fails(engine::Database& db, std::string_view sql) {
  try {
    db.Execute(sql);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace test_support
