// Fuzz target of the engine's statement front end: any text a user can type into dbsql.
// Each input is lexed and parsed; what parses is also run on a small database, so the
// translation to SQLite and the statement's execution see it too. Every failure must be
// an engine::Error; a crash, a leak or undefined behaviour is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/database.h"
#include "engine/parser.h"

namespace {

// One database per fuzzing process, made once, with the kinds of columns the run uses.
engine::Database& Scratch() {
  static std::unique_ptr<engine::Database> db = [] {
    const std::string path = "/tmp/vandrel-fuzz-" + std::to_string(getpid()) + ".dba";
    unlink(path.c_str());
    auto made = engine::Database::Create(path, "");
    unlink(path.c_str());  // the open connection keeps the file while the process lives
    made->Execute(
        "create table shou (编号 autoincrement(1,1) primary key, 订单号 varchar(50), n int, "
        "f float, b bit, d datetime, m memo)");
    made->Execute(
        "insert into shou (订单号, n, f, b, d, m) values ('A1', 1, 1.5, true, "
        "#2010-01-01#, 'memo')");
    return made;
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    engine::sql::Parse(text);
  } catch (const engine::Error&) {
    return 0;
  }
  try {
    Scratch().Execute(text, {{"star", engine::DateTime{2010, 1, 1, 0, 0, 0}}});
  } catch (const engine::Error&) {
  }
  return 0;
}
