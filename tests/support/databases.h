// Databases for tests, made and inspected by the engine itself: a database from a small SQL
// script, an installation from a directory of scripts, and read helpers that turn values
// into text for plain comparisons.
//
// Scripts: statements separated by ";" (outside quoted text); lines that begin with "--"
// are comments. A script under tests/fixtures named "<file>.sql" makes the database <file>
// (for example "order.dba.sql" makes "order.dba").
#ifndef VANDREL_TESTS_SUPPORT_DATABASES_H_
#define VANDREL_TESTS_SUPPORT_DATABASES_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database.h"
#include "engine/value.h"

namespace test_support {

// The password backup.dba is made with, the build's default.
const std::string& BackupPassword();

// The absolute path of tests/fixtures/<relative>: from VANDREL_SOURCE_DIR when set,
// otherwise from this file's place in the source tree.
std::string FixturePath(std::string_view relative);

// The statements of a script, in order, without comments and empty statements.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Creates the database `path` (protected by `password` when not empty) and runs every
// statement of `script` in it. Throws std::runtime_error naming the failing statement.
void MakeDatabase(const std::string& path, const std::string& password, std::string_view script);

// Passwords by database file name; backup.dba has BackupPassword(), the others none.
std::map<std::string, std::string> DefaultPasswords();

// Makes the database `name` in `app_dir` from tests/fixtures/<fixture_dir>/<name>.sql,
// protected by `password` when not empty.
void MakeFixtureDatabase(const std::string& app_dir, std::string_view fixture_dir,
                         const std::string& name, const std::string& password = "");

// Makes one database in `app_dir` for every "<file>.sql" of tests/fixtures/<fixture_dir>.
// Returns the names of the files made.
std::vector<std::string> MakeInstallation(
    const std::string& app_dir, std::string_view fixture_dir,
    const std::map<std::string, std::string>& passwords = DefaultPasswords());

// Opens an existing database with the engine.
std::unique_ptr<engine::Database> OpenDatabase(const std::string& path,
                                               const std::string& password = "");

// A value as text: Null is "<null>", booleans "True"/"False", numbers in decimal, dates as
// "YYYY-MM-DD HH:MM:SS".
std::string Text(const engine::Value& value);

// Every row of a select, each value as Text().
std::vector<std::vector<std::string>> Rows(engine::Database& db, std::string_view sql);

// The first value of the first row as Text(); "<no row>" when the select has none.
std::string Scalar(engine::Database& db, std::string_view sql);

// The declared type of a column in the engine's spelling ("varchar(255)", "bit"), or the
// empty text when the table has no such column (names compare without letter case).
std::string ColumnType(engine::Database& db, std::string_view table, std::string_view column);

// The column names of a table, in order.
std::vector<std::string> ColumnNames(engine::Database& db, std::string_view table);

// The tables named, as text: each table's columns with their types, then its rows in
// storage order, one line each. Two dumps compare equal when nothing in them changed.
std::string Dump(engine::Database& db, const std::vector<std::string>& tables);

// The tables named, in the reviewed form of the whole-program tests: for each table a line
// "-- table <name>", then "(absent)" or a line of its columns with their types and its rows
// sorted, fields joined by " | ". Independent of storage order.
std::string ReviewDump(engine::Database& db, const std::vector<std::string>& tables);

// Whether the statement fails in the engine (for checks such as "the index exists": a
// second CREATE INDEX of the same name fails).
bool Fails(engine::Database& db, std::string_view sql);

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_DATABASES_H_
