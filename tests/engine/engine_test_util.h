// Helpers shared by the engine's tests: a temporary directory per test, databases made
// from a list of statements (by the engine, or by SQLite alone as another program would),
// a fixture holding one such database, and values read back as text for plain comparisons.
#ifndef VANDREL_TESTS_ENGINE_ENGINE_TEST_UTIL_H_
#define VANDREL_TESTS_ENGINE_ENGINE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "tests/support/temp_dir.h"

namespace engine_test {

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  // The path of `name` inside the directory.
  std::string Path(const std::string& name) const { return temp_.File(name); }
  // The directory as the system's AppDir: with a trailing separator.
  std::string AppDir() const { return temp_.path(); }

  test_support::TempDir temp_{"vandrel-engine-"};
  std::filesystem::path dir_{temp_.path()};
};

// Makes a database at `path` and runs `statements` in it; a failing statement fails the
// test with its text.
inline std::unique_ptr<engine::Database> MakeDb(const std::string& path,
                                                const std::vector<std::string>& statements,
                                                const std::string& password = "") {
  auto db = engine::Database::Create(path, password);
  for (const std::string& s : statements) {
    try {
      db->Execute(s);
    } catch (const engine::Error& e) {
      ADD_FAILURE() << "fixture statement failed: " << s << ": " << e.what();
    }
  }
  return db;
}

// A temporary directory with one database in it (`db_`), made by the engine from a list of
// statements before each test, and the failure of a statement on it.
class DatabaseTest : public TempDirTest {
 protected:
  // The database is the file `name` in the directory, made from `statements`.
  DatabaseTest(std::string name, std::vector<std::string> statements)
      : name_(std::move(name)), statements_(std::move(statements)) {}

  void SetUp() override {
    TempDirTest::SetUp();
    db_ = MakeDb(Path(name_), statements_);
  }

  // The message of the error `sql` fails with, or "" when it does not fail.
  std::string Failure(const std::string& sql, const engine::Params& params = {}) {
    try {
      db_->Execute(sql, params);
    } catch (const engine::Error& e) {
      return e.what();
    }
    return "";
  }

  std::unique_ptr<engine::Database> db_;

 private:
  std::string name_;
  std::vector<std::string> statements_;
};

// Runs `sql` (one statement or several) on the file `path` through SQLite alone, as another
// program that writes the file would: none of the engine's checks apply. Returns SQLite's
// result code: the open's when the file cannot be opened, otherwise the statements'.
inline int ExecWithSqlite(const std::string& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  int result = sqlite3_open(path.c_str(), &raw);
  if (result == SQLITE_OK) result = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  return result;
}

inline std::string Text(const engine::Value& v) {
  if (engine::IsNull(v)) return "<null>";
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", *d);
    return buf;
  }
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  const auto& t = std::get<engine::DateTime>(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d %02d:%02d:%02d#", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// Every row of a select, values as Text() joined by "|".
inline std::vector<std::string> Rows(engine::Database& db, const std::string& sql,
                                     const engine::Params& params = {}) {
  std::vector<std::string> out;
  for (const auto& row : db.Query(sql, params).rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += "|";
      line += Text(row[i]);
    }
    out.push_back(line);
  }
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace engine_test

#endif  // VANDREL_TESTS_ENGINE_ENGINE_TEST_UTIL_H_
