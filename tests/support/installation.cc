// The old installation of the whole-program tests, laid out and dumped.
#include "tests/support/installation.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/database.h"
#include "engine/value.h"
#include "platform/text.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

// Each database file with the tables DumpInstallation shows from it, in this order; built once on
// first call.
const std::vector<std::pair<std::string, std::vector<std::string>>>& RunDatabases() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> databases = {
      {"order.dba", {"code", "itemlt", "itemp", "report", "sendn", "shou", "tuser", "userid"}},
      {"backup.dba", {"jxc_citem", "sheng", "shou"}},
      {"report.dbn", {"report"}},
      {"code.dbn", {"code"}},
  };
  return databases;
}

const std::vector<std::string>& RunSettingsFiles() {
  // The settings files that MakeOldInstallation copies into the application directory and
  // DumpInstallation shows, in this order.
  static const std::vector<std::string> files = {"notice.ini", "noticet.ini", "vsxut.dba"};
  return files;
}

// Expects LF line ends: each "\n" gains a "\r" before it, so "a\nb" becomes "a\r\nb". The result
// is then turned into CP936 bytes.
std::string ApplicationText(const std::string& utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return platform::Utf8ToCp936(crlf);
}

// The reverse for reading: CP936 to UTF-8 with every "\r" removed. A final newline is added when
// missing so the next dump section starts on its own line; empty input stays empty.
std::string ReadableText(const std::string& cp936) {
  std::string utf8 = platform::Cp936ToUtf8(cp936);
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
  if (!utf8.empty() && utf8.back() != '\n') utf8 += '\n';
  return utf8;
}

// Quotes for a POSIX shell. An embedded quote closes the quoting, adds an escaped quote and
// reopens, so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void WriteExecutable(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  fs::permissions(path, fs::perms{0755});
}

// Both directories are joined by concatenation, so each must end with a separator. Databases come
// from the full_run scripts with DefaultPasswords, and the settings files get CRLF line ends in
// CP936.
void MakeOldInstallation(const std::string& app_dir, const std::string& config_dir) {
  MakeInstallation(app_dir, "full_run");
  for (const std::string& name : RunSettingsFiles()) {
    WriteFile(app_dir + name, ApplicationText(ReadFile(FixturePath("full_run/files/" + name))));
  }
  fs::create_directories(config_dir + "Vandrel");
  WriteFile(config_dir + "Vandrel/international.ini",
            ApplicationText(ReadFile(FixturePath("full_run/files/international.ini"))));
  WriteFile(app_dir + "print.dll", "print");
}

std::string DumpInstallation(const std::string& app_dir, const std::string& config_dir,
                             SettingsText settings_text) {
  // A missing file shows as "(absent)". With kReadable the bytes go through ReadableText; any
  // other value keeps the raw bytes.
  auto settings = [settings_text](const std::string& path) -> std::string {
    std::optional<std::string> bytes = ReadFileIfExists(path);
    if (!bytes) return "(absent)\n";
    return settings_text == SettingsText::kReadable ? ReadableText(*bytes) : *bytes;
  };

  std::string out = "== files in the application directory\n";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(app_dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) out += name + "\n";

  for (const auto& [file, tables] : RunDatabases()) {
    out += "\n== " + file + "\n";
    if (!fs::exists(app_dir + file)) {
      out += "(absent)\n";
      continue;
    }
    // Only backup.dba is opened with a password, as DefaultPasswords made it.
    auto db = OpenDatabase(app_dir + file, file == "backup.dba" ? BackupPassword() : "");
    out += ReviewDump(*db, tables);
  }

  for (const std::string& name : RunSettingsFiles()) {
    out += "\n== " + name + "\n" + settings(app_dir + name);
  }
  out += "\n== user's international.ini\n" + settings(config_dir + "Vandrel/international.ini");
  return out;
}

namespace {

using OrderFields = std::vector<std::pair<std::string, engine::Value>>;

// An order as it is placed: its counter key (used only when the table has one) and its
// fields.
struct PlacedOrder {
  // Written into 编号 only when the table is rebuilt keyed.
  int64_t key;
  OrderFields fields;
};

engine::Value At(int year, int month, int day, int hour, int minute, int second) {
  return engine::Value{engine::DateTime{year, month, day, hour, minute, second}};
}

// The order `number` printed at `printed` (Null: never printed) and created at `created`
// (a text); the shop, the waybill and a few of the newer columns vary with `n`.
OrderFields Order(const std::string& number, const engine::Value& printed, int64_t outb,
                  const engine::Value& created, int n) {
  // Every order has these seven fields. With n=0 the shop is 店铺0, sltn is 0 and name is added.
  // With n=5 the shop is 店铺0, sltn is 2, 品名 and 商家编码 SKU5 are added, and there is no name.
  OrderFields fields = {{"订单号", engine::Value{number}},
                        {"快递单号", engine::Value{"YT" + number}},
                        {"店铺", engine::Value{"店铺" + std::to_string(n % 5)}},
                        {"printime", printed},
                        {"outb", engine::Value{outb}},
                        {"creatime", created},
                        {"sltn", engine::Value{int64_t{n % 3}}}};
  if (n % 3 == 0) fields.push_back({"name", engine::Value{"收件人" + std::to_string(n % 11)}});
  if (n % 4 == 1) {
    fields.push_back({"品名", engine::Value{std::string("茶杯")}});
    fields.push_back({"商家编码", engine::Value{"SKU" + std::to_string(n % 7)}});
  }
  return fields;
}

// A due order: printed before 2010 (even `n`) or printed when it was created (odd `n`).
OrderFields DueOrder(const std::string& number, int n) {
  // Even n: printed in 2009, created 2008-12-01 08:00:00, with outb 3 when n%4==0 and 1 otherwise.
  // Odd n: the creation text is the print time's own text, so n=1 gives 2015-02-02 01:01:01 for
  // both.
  if (n % 2 == 0) {
    return Order(number, At(2009, 1 + n % 12, 1 + n % 28, n % 24, n % 60, n % 59),
                 n % 4 == 0 ? 3 : 1, engine::Value{std::string("2008-12-01 08:00:00")}, n);
  }
  const engine::Value printed = At(2015, 1 + n % 12, 1 + n % 28, n % 24, n % 60, n % 59);
  return Order(number, printed, 1, engine::Value{Text(printed)}, n);
}

// An order not due: printed after 2010 and created at another time, or never printed.
OrderFields OrderNotDue(const std::string& number, int n) {
  // When n%10 is 9 (9, 19, …) there is no print time, outb is 0 and there is no creation time. The
  // others are printed in 2016, created 2015-12-31 23:00:00, with outb n%3.
  if (n % 10 == 9) return Order(number, engine::Value{}, 0, engine::Value{}, n);
  return Order(number, At(2016, 1 + n % 12, 1 + n % 28, n % 24, n % 60, n % 59), n % 3,
               engine::Value{std::string("2015-12-31 23:00:00")}, n);
}

// Drops shou in `db` and makes it again with the same columns and types, with or without
// the counter key, holding `orders`.
void RebuildOrders(engine::Database& db, OrderKey key, const std::vector<PlacedOrder>& orders) {
  // Columns are read before the drop so the new table keeps their names, types and order.
  const std::vector<engine::ColumnInfo> columns = db.Columns("shou");
  std::string create = "create table shou (";
  if (key == OrderKey::kKeyed) create += "编号 counter primary key";
  for (const engine::ColumnInfo& column : columns) {
    // 编号 is skipped here and, when keyed, put first; an unkeyed rebuild therefore loses it. Keyed
    // result: create table shou (编号 counter primary key, 订单号 …, …).
    if (column.name == "编号") continue;
    if (create.back() != '(') create += ", ";
    create += column.name + " " + column.type;
  }
  db.Execute("drop table shou");
  db.Execute(create + ")");
  db.BeginRowBatch();
  for (const PlacedOrder& order : orders) {
    OrderFields fields = order.fields;
    // Keyed rows carry the keys chosen in ReplaceOrders, so those keys decide which rows share a
    // key across files.
    if (key == OrderKey::kKeyed) fields.push_back({"编号", engine::Value{order.key}});
    db.InsertRow("shou", fields);
  }
  db.EndRowBatch();
}

}  // namespace

void ReplaceOrders(const std::string& app_dir, OrderKey key) {
  std::vector<PlacedOrder> in_order, in_backup;
  // Keys count up separately, so the counted ranges (order.dba from 1, backup.dba from 5001) stay
  // apart.
  int64_t order_key = 1, backup_key = 5001;
  auto to_order = [&](OrderFields fields) { in_order.push_back({order_key++, std::move(fields)}); };
  auto to_backup = [&](OrderFields fields) {
    in_backup.push_back({backup_key++, std::move(fields)});
  };
  auto name = [](char kind, int n) { return std::string(1, kind) + std::to_string(1000 + n); };

  // backup.dba gets 100 due orders, two edges, 80 not due, two more edges, 12 twice-placed rows
  // and 12 rows shared with order.dba. That is 220 rows with keys 5001–5220, before the keyed
  // extras.
  for (int n = 0; n < 100; ++n) to_backup(DueOrder(name('D', n), n));
  // The edges of the cut-off: the last second before it, and the cut-off itself printed when
  // it was created.
  to_backup(Order("D-edge1", At(2009, 12, 31, 23, 59, 59), 1,
                  engine::Value{std::string("2009-12-30 08:00:00")}, 1));
  to_backup(Order("D-edge2", At(2010, 1, 1, 0, 0, 0), 1,
                  engine::Value{std::string("2010-01-01 00:00:00")}, 2));
  for (int n = 0; n < 80; ++n) to_backup(OrderNotDue(name('N', n), n));
  // Printed at the cut-off, created at another time; created a second after it was printed.
  to_backup(Order("N-edge1", At(2010, 1, 1, 0, 0, 0), 1,
                  engine::Value{std::string("2009-12-31 18:00:00")}, 3));
  to_backup(Order("N-edge2", At(2015, 3, 2, 8, 15, 0), 1,
                  engine::Value{std::string("2015-03-02 08:15:01")}, 4));
  // order.dba's keys run 1 to 60 here. Orders with n divisible by 6 (0, 6, …, 54) are placed with
  // outb 2, and the rest are not due.
  for (int n = 0; n < 60; ++n) {
    // Printed out before 2010 (outb 2, gone after the run), or kept.
    to_order(n % 6 == 0 ? Order(name('O', n), At(2009, 6, 1, 10, 0, n), 2,
                                engine::Value{std::string("2009-05-30 09:00:00")}, n)
                        : OrderNotDue(name('O', n), n));
  }
  for (int n = 0; n < 12; ++n) {
    // The same row goes twice into backup.dba; the copies are identical but for their keys when
    // keyed.
    const OrderFields twin = n < 8 ? DueOrder(name('W', n), n) : OrderNotDue(name('V', n), n);
    to_backup(twin);
    to_backup(twin);
  }
  for (int n = 0; n < 12; ++n) {
    // The same row goes to both files, keyed 61–72 in order.dba and 5209–5220 in backup.dba.
    const OrderFields twin = n < 8 ? DueOrder(name('T', n), n) : OrderNotDue(name('U', n), n);
    to_order(twin);
    to_backup(twin);
  }
  if (key == OrderKey::kKeyed) {
    for (int n = 0; n < 6; ++n) {
      const OrderFields copied = DueOrder(name('S', n), n);
      // in_order takes backup_key before to_backup advances it, so each of these six orders has
      // the same key, 5221 to 5226, in both files.
      in_order.push_back({backup_key, copied});
      to_backup(copied);
    }
    // Keys of order.dba's own orders (none printed out), given in backup.dba to different
    // due orders.
    for (int n = 0; n < 3; ++n) in_backup.push_back({2 + 7 * n, DueOrder(name('X', n), n)});
  }

  auto order = OpenDatabase(app_dir + "order.dba");
  RebuildOrders(*order, key, in_order);
  auto backup = OpenDatabase(app_dir + "backup.dba", BackupPassword());
  RebuildOrders(*backup, key, in_backup);
}

// Counts each shou row by its text across both files, using only the columns every present file
// has. A row placed twice, or placed in both files, counts 2.
std::map<std::string, int> OrderRows(const std::string& app_dir) {
  std::map<std::string, int> rows;
  std::vector<std::string> shared;
  for (const char* file : {"order.dba", "backup.dba"}) {
    if (!fs::exists(app_dir + file)) continue;
    auto db =
        OpenDatabase(app_dir + file, std::string(file) == "backup.dba" ? BackupPassword() : "");
    const std::vector<std::string> names = ColumnNames(*db, "shou");
    // The first file present sets the column order; a later file only removes the columns it
    // lacks.
    if (shared.empty()) {
      shared = names;
    } else {
      std::erase_if(shared, [&](const std::string& column) {
        return std::find(names.begin(), names.end(), column) == names.end();
      });
    }
  }
  for (const char* file : {"order.dba", "backup.dba"}) {
    // With neither file present, or no column shared, the map stays empty.
    if (!fs::exists(app_dir + file) || shared.empty()) continue;
    auto db =
        OpenDatabase(app_dir + file, std::string(file) == "backup.dba" ? BackupPassword() : "");
    std::string select;
    for (const std::string& column : shared) select += (select.empty() ? "" : ", ") + column;
    for (const auto& row : Rows(*db, "select " + select + " from shou")) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? " | " : "") + row[i];
      ++rows[line];
    }
  }
  return rows;
}

}  // namespace test_support
