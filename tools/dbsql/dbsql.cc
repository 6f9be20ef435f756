// dbsql: the command-line client of the engine. Creates database files, runs statements
// on them and prints the results of selects, the tables of a file and the columns of a
// table.
//
//   dbsql [--create] [--password-file PWFILE | --password TEXT] [--null TEXT] [--csv]
//         [--tables] [--columns TABLE] FILE [STATEMENT ...]
//
// The database password comes from the first line of PWFILE, or else from the
// environment variable DBSQL_PASSWORD (which dbsql removes from its environment); both
// keep it from the process's command line, which every local user can read.
// --password TEXT puts it there and is for throwaway files only.
//
// The statements run in order; with none (and neither --tables nor --columns), they are
// read from standard input, one per line, skipping empty lines and lines that begin with
// "--". A select prints a header line of column names and one line per row, fields
// separated by a tab; with --csv, as comma-separated values (RFC 4180: a field holding a
// comma, a double quote, a carriage return or a line feed is enclosed in double quotes,
// its double quotes doubled; lines end in CR LF; a null is the --null text, unquoted).
// --tables prints the file's tables, one name a line, in alphabetical order, and --columns
// the table's columns (name, tab, type); both after the statements have run.
// The first failing statement prints "dbsql: <message>" on standard error and ends the
// program with status 1; the rest do not run.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/strings.h"
#include "engine/database.h"
#include "engine/statement_text.h"
#include "engine/value.h"
#include "platform/ado/ado.h"
#include "platform/environment.h"
#include "platform/format_settings.h"

namespace {

// A failure's message for the console: as it is, unless it names the password as a word of
// its own (a statement typed here may name it, and the message quote the statement); then
// a fixed text that names neither.
std::string Scrub(std::string message, const std::string& password) {
  if (base::FindWord(message, password) != std::string::npos) {
    return "the reason is not shown, since it names the password";
  }
  return message;
}

constexpr const char* kUsage =
    "usage: dbsql [--create] [--password-file PWFILE | --password TEXT] [--null TEXT] [--csv]\n"
    "             [--tables] [--columns TABLE] FILE [STATEMENT ...]\n"
    "The password can also come from the environment variable DBSQL_PASSWORD.\n";

struct Options {
  bool create = false;
  std::optional<std::string> password;
  std::string null_text;
  bool csv = false;
  bool tables = false;
  std::string columns_table;
  bool columns = false;
  std::string file;
  std::vector<std::string> statements;
};

// Parses the command line; false (after printing the usage) when it is not well formed.
bool ParseArguments(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--create") {
      options.create = true;
    } else if (arg == "--password") {
      std::string text;
      if (!value(text)) return false;
      options.password = std::move(text);
    } else if (arg == "--password-file") {
      std::string path;
      if (!value(path)) return false;
      std::ifstream in(path, std::ios::binary);
      std::string line;
      if (!in || !std::getline(in, line)) {
        std::cerr << "dbsql: cannot read a password from " << path << "\n";
        return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      options.password = std::move(line);
    } else if (arg == "--null") {
      if (!value(options.null_text)) return false;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--tables") {
      options.tables = true;
    } else if (arg == "--columns") {
      if (!value(options.columns_table)) return false;
      options.columns = true;
    } else if (arg == "--") {
      ++i;
      break;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      std::cerr << "dbsql: unknown option " << arg << "\n";
      return false;
    } else {
      break;
    }
  }
  if (i >= argc) return false;
  options.file = argv[i++];
  for (; i < argc; ++i) options.statements.push_back(argv[i]);
  return true;
}

// One field of a CSV line: as it is, or in double quotes with its double quotes doubled
// when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void PrintRows(const engine::RowSet& rows, const Options& options) {
  const char separator = options.csv ? ',' : '\t';
  const char* end = options.csv ? "\r\n" : "\n";
  auto field = [&](const std::string& text) { return options.csv ? CsvField(text) : text; };
  std::string line;
  for (size_t c = 0; c < rows.columns.size(); ++c) {
    if (c > 0) line += separator;
    line += field(rows.columns[c].name);
  }
  std::cout << line << end;
  for (const auto& row : rows.rows) {
    line.clear();
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += separator;
      // A null as the --null text, everything else in the components' text form under the
      // fixed formats that main sets (dates as yyyy-MM-dd [HH:mm:ss]).
      line += engine::IsNull(row[c]) ? options.null_text : field(platform::FieldText(row[c]));
    }
    std::cout << line << end;
  }
}

// Runs one statement, printing a select's rows. Throws engine::Error on failure.
void RunStatement(engine::Database& db, const std::string& statement, const Options& options) {
  if (engine::IsSelect(statement)) {
    PrintRows(db.Query(statement), options);
  } else {
    db.Execute(statement);
  }
}

int Run(const Options& options) {
  std::unique_ptr<engine::Database> db;
  const std::string password = options.password.value_or("");
  try {
    db = options.create ? engine::Database::Create(options.file, password)
                        : engine::Database::Open(options.file, password);
  } catch (const std::exception& e) {
    std::cerr << "dbsql: " << Scrub(e.what(), password) << "\n";
    return 1;
  }

  auto run = [&](const std::string& statement) {
    try {
      RunStatement(*db, statement, options);
      return true;
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "dbsql: " << Scrub(e.what(), password) << "\n";
      return false;
    }
  };

  if (!options.statements.empty()) {
    for (const std::string& statement : options.statements) {
      if (!run(statement)) return 1;
    }
  } else if (!options.tables && !options.columns) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      if (line.compare(first, 2, "--") == 0) continue;
      if (!run(line)) return 1;
    }
  }

  try {
    if (options.tables) {
      for (const std::string& table : db->Tables()) std::cout << table << '\n';
    }
    if (options.columns) {
      for (const auto& column : db->Columns(options.columns_table)) {
        std::cout << column.name << '\t' << column.type << '\n';
      }
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "dbsql: " << Scrub(e.what(), password) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Dates print the same whatever the user's regional settings are.
  platform::ProcessFormats() = {'-', "yyyy-MM-dd", ':', "HH:mm:ss", "HH:mm:ss"};
  Options options;
  // Taken out of the environment whether or not an option names the password.
  std::optional<std::string> from_environment = platform::TakeEnvironmentVariable("DBSQL_PASSWORD");
  if (!ParseArguments(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  if (!options.password) options.password = std::move(from_environment);
  int status = Run(options);
  std::cout.flush();
  return status;
}
