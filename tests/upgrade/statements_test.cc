// Runs every statement the upgrade sends to its databases, in the order of the run, against
// the old installation of the whole-program tests (tests/fixtures/full_run), against the
// same installation once more (now upgraded), and against a current installation
// (tests/fixtures/installation/current beside the delivered report.dbn and code.dbn of
// full_run), and checks each statement's result: the rows it affected or returned, or that
// it failed; then reads back what the runs left. The texts are the steps' own
// (upgrade/statement_texts.h), with the values a step binds as parameters; only the order
// move, which its step composes as it runs, is written out here. Row operations of the
// postal code merge and the move's settling of clashing keys belong to the components and
// are not repeated here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/databases.h"
#include "upgrade/statement_texts.h"

namespace {

using engine::Database;
using engine_test::MakeDb;
using engine_test::Rows;
namespace texts = upgrade::texts;

enum Db { kOrder, kBackup, kReport, kCode };

constexpr int kFail = -1;  // the statement throws
constexpr int kSkip = -2;  // the run does not send it in this case

struct Step {
  Db db;
  std::string_view sql;   // with the fields of upgrade/runner.h
  engine::Params params;  // what the step binds, besides :star
  int old_result;         // rows affected (Execute) or returned (select)
  int again_result;
  int current_result;
};

// Statement `number` (counted from 1, as the steps' comments count) of a step's list.
std::string_view At(std::span<const upgrade::Statement> list, size_t number) {
  return list[number - 1].text;
}

// clang-format off
// The run, statement by statement, with its results on the old installation (full_run),
// on it again, and on the current one. The backup upgrade's statement 13 runs only when
// order.dba's shou has saddr (neither installation's has); the order schema's statements 3
// and 14 run as in the relaunch modes. The catalogue sync sends one update for each of the
// catalogue's 热敏 and 多打 templates (rmdd0, rmnew0, ddnew0), importing the row when the
// update found none, and one sort update for each row a sort selection returns.
const std::vector<Step> kRun = {
    // Template catalogue fix-ups. The old report has neither pturl nor the catalogue's
    // columns before the schema upgrade: the address statements and the imports fail in
    // the first run and take effect in the second.
    {kOrder, At(texts::TemplateFixups(), 1), {}, kFail, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 2), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 3), {}, 1, 0, 0},
    // pddymddky0, pddnone0 (no code, no address), pddsxky0, pddkye0.
    {kOrder, At(texts::TemplateFixups(), 4), {}, kFail, 4, 4},
    // ht-1, pddyto-1; the current installation's pddzjs-1 besides.
    {kOrder, At(texts::TemplateFixups(), 5), {}, kFail, 2, 3},
    {kOrder, At(texts::TemplateFixups(), 6), {}, 1, 0, 0},
    // pddsx-2 and sxcn-2 keep their identifiers: the new ones are taken.
    {kOrder, At(texts::TemplateFixups(), 7), {}, kFail, kFail, kFail},
    {kOrder, At(texts::TemplateFixups(), 8), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 9), {}, kFail, kFail, kFail},
    {kOrder, At(texts::TemplateFixups(), 10), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 11), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 12), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 13), {}, 1, 0, 0},
    // ht-1 and ht0.
    {kOrder, At(texts::TemplateFixups(), 14), {}, 2, 0, 0},
    // sure0 and surecn-1.
    {kOrder, At(texts::TemplateFixups(), 15), {}, 2, 0, 0},
    // zkycn-2 becomes zky0.
    {kOrder, At(texts::TemplateFixups(), 16), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 17), {}, kFail, 1, kFail},
    {kOrder, At(texts::TemplateFixups(), 18), {}, kFail, 1, kFail},
    {kOrder, At(texts::TemplateFixups(), 19), {}, kFail, 1, kFail},
    {kOrder, At(texts::TemplateFixups(), 20), {}, kFail, 1, kFail},
    // The current installation has jtht0 and jthtcn-1.
    {kOrder, texts::JtTemplateCheck(), {}, 0, 0, 2},
    {kOrder, At(texts::JtImports(), 1), {}, kFail, 1, kSkip},
    {kOrder, At(texts::JtImports(), 2), {}, kFail, 1, kSkip},
    // Backup database upgrade.
    {kBackup, At(texts::BackupUpgrade(), 1), {}, 0, 0, 0},
    {kBackup, At(texts::BackupUpgrade(), 2), {}, 0, 0, 0},
    {kBackup, At(texts::BackupUpgrade(), 3), {}, 0, 0, 0},
    {kBackup, At(texts::BackupUpgrade(), 4), {}, 0, 0, 0},
    {kBackup, At(texts::BackupUpgrade(), 5), {}, 0, 0, 0},
    {kBackup, At(texts::BackupUpgrade(), 6), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 7), {}, 0, kFail, kFail},
    // The old jxc_citem has no shop values. The current one has a row of the shop admin
    // (办公), and the test adds an unlabelled item of type 1 (茶盘).
    {kBackup, At(texts::BackupUpgrade(), 8), {}, 0, 0, 1},
    {kBackup, At(texts::BackupUpgrade(), 9), {}, 0, 0, 1},
    {kBackup, At(texts::BackupUpgrade(), 10), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 11), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 12), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 13), {}, kSkip, kSkip, kSkip},
    {kBackup, At(texts::BackupUpgrade(), 14), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 15), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 16), {}, 0, kFail, kFail},
    // name again, added by statement 10.
    {kBackup, At(texts::BackupUpgrade(), 17), {}, kFail, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 18), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 19), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 20), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 21), {}, 1, 0, 0},
    {kBackup, texts::GansuCheck(), {}, 0, 1, 1},
    {kBackup, texts::GansuInsert(), {}, 1, kSkip, kSkip},
    // Order database schema upgrade.
    {kOrder, At(texts::OrderSchema(), 1), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 2), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 3), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 4), {}, 1, 1, 1},
    {kOrder, At(texts::OrderSchema(), 5), {}, 0, kFail, kFail},
    // u1 and u2; not sent once the column exists.
    {kOrder, At(texts::OrderSchema(), 6), {}, 2, kSkip, kSkip},
    {kOrder, At(texts::OrderSchema(), 7), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 8), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 9), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 10), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 11), {}, 1, 1, 1},
    // The admin account is made only later in the first run.
    {kOrder, At(texts::OrderSchema(), 12), {}, 0, 1, 1},
    {kOrder, At(texts::OrderSchema(), 13), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 14), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 15), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 16), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 17), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 18), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 19), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 20), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 21), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 22), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 23), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 24), {}, 0, 0, 0},
    {kOrder, At(texts::OrderSchema(), 25), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 26), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 27), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 28), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 29), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 30), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 31), {}, 0, kFail, kFail},
    // itemp was made with id by statement 1.
    {kOrder, At(texts::OrderSchema(), 32), {}, kFail, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 33), {}, 0, 0, 0},
    {kOrder, At(texts::OrderSchema(), 34), {}, 0, 0, 0},
    {kOrder, At(texts::OrderSchema(), 35), {}, 0, 0, 0},
    {kOrder, At(texts::OrderSchema(), 36), {}, 0, 0, 0},
    {kOrder, At(texts::OrderSchema(), 37), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 38), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 39), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 40), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 41), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 42), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 43), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 44), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 45), {}, 0, kFail, kFail},
    // Account table fix-ups. shop2 (old) or shop1 (current) has the password '1'; shop3's
    // '12' is not it.
    {kOrder, At(texts::AccountLabels(), 1), {}, 1, 1, 1},
    {kOrder, At(texts::AccountLabels(), 2), {}, 0, 1, 1},
    // shop1 (no type) and shop2; in the second run mall1 too, a TB account with a session
    // since the first run.
    {kOrder, At(texts::AccountLabels(), 3), {}, 2, 3, 2},
    {kOrder, At(texts::AccountLabels(), 4), {}, 1, 0, 0},
    {kOrder, texts::AdminCheck(), {}, 0, 1, 1},
    {kOrder, texts::AdminInsert(), {}, 1, kSkip, kSkip},
    {kOrder, texts::OtherAccountType(), {}, 1, 0, 0},
    // Template catalogue sync.
    {kOrder, texts::CustomTemplateImport(), {}, 1, kFail, kFail},
    {kReport, texts::DeviceTemplates(), {}, 3, 3, 3},
    {kOrder, texts::DeviceTemplateUpdate(), {{"did", "D-YD"}, {"wpid", "W-YD"}, {"id", "rmdd0"}}, 1, 1, 1},
    {kOrder, texts::CatalogueTemplateImport(), {{"id", "rmdd0"}}, kSkip, kSkip, kSkip},
    {kOrder, texts::DeviceTemplateUpdate(), {{"did", "D-YTO"}, {"wpid", "W'YTO"}, {"id", "rmnew0"}}, 0, 1, 1},
    {kOrder, texts::CatalogueTemplateImport(), {{"id", "rmnew0"}}, 1, kSkip, kSkip},
    // The catalogue's did is Null, which the step reads as the empty text.
    {kOrder, texts::DeviceTemplateUpdate(), {{"did", ""}, {"wpid", "W-STO"}, {"id", "ddnew0"}}, 0, 1, 1},
    {kOrder, texts::CatalogueTemplateImport(), {{"id", "ddnew0"}}, 1, kSkip, kSkip},
    {kReport, texts::SortSelections()[0], {}, 1, 1, 1},
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{900}}, {"id", "rmdd0"}}, 1, 1, 1},
    {kReport, texts::SortSelections()[1], {}, 1, 1, 1},
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{1200}}, {"id", "sf-1"}}, 1, 1, 1},
    {kReport, texts::SortSelections()[2], {}, 0, 0, 0},
    {kReport, texts::SortSelections()[3], {}, 0, 0, 0},
    {kReport, texts::SortSelections()[4], {}, 0, 0, 0},
    {kReport, texts::SortSelections()[5], {}, 1, 1, 1},
    // srky0 is imported only in the second run.
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{1500}}, {"id", "srky0"}}, 0, 1, 1},
    {kReport, texts::SortSelections()[6], {}, 0, 0, 0},
    {kReport, texts::SortSelections()[7], {}, 0, 0, 0},
    {kReport, texts::SortSelections()[8], {}, 1, 1, 1},
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{1300}}, {"id", "db0"}}, 1, 1, 1},
    // An empty sort value left out of the text, as it once was: the engine refuses it (the
    // step now refuses the value before it sends anything).
    {kOrder, "update report set sort= where id='db0'", {}, kFail, kFail, kFail},
    // Postal code table refresh: 210101 and 210102 occur twice each, and go.
    {kOrder, texts::DuplicatedCodes(), {}, 2, 0, 0},
    {kOrder, texts::DuplicatedCodeDelete(), {{"code", "210101"}}, 2, kSkip, kSkip},
    {kOrder, texts::DuplicatedCodeDelete(), {{"code", "210102"}}, 2, kSkip, kSkip},
    {kCode, texts::AllCodes(), {}, 8, 8, 8},
    {kOrder, texts::AllCodes(), {}, 4, 4, 3},
    // Without the merge's rows: 110101, 110105 and 110100; 710101.
    {kOrder, At(texts::ProvinceNames(), 1), {}, 3, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 2), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 3), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 4), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 5), {}, 1, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 6), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 7), {}, 0, 0, 0},
    // Order history tidy-up: the order move, which its step composes as it runs. A001 goes
    // in the first run, B006 (printed out in 2009, moved in by the first run) in the
    // second; B001, B002, B004 and B006 move (the current B002).
    {kOrder, "delete from shou where printime<:star and outb=2", {}, 1, 1, 0},
    {kBackup, "insert into shou in '<AppDir>order.dba' select * from shou where printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime", {}, 4, 0, 1},
    {kBackup, "delete from shou where printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime", {}, 4, 0, 1},
};
// clang-format on

// The template base URL the texts are expanded with.
const std::string kBaseUrl = "https://templates.example/print/";

std::string Expand(std::string_view text, const std::string& app_dir) {
  std::string sql(text);
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size())) {
      sql.replace(at, from.size(), to);
    }
  };
  replace(std::string(upgrade::kAppDirField), app_dir);
  replace(std::string(upgrade::kTemplateBaseUrlField), kBaseUrl);
  return sql;
}

class StatementsTest : public engine_test::TempDirTest {
 protected:
  // The old installation of the whole-program tests, with the delivered report.dbn and
  // code.dbn.
  void MakeOld() { test_support::MakeInstallation(AppDir(), "full_run"); }
  // A current installation beside the same delivered files.
  void MakeCurrent() {
    test_support::MakeInstallation(AppDir(), "installation/current");
    test_support::MakeFixtureDatabase(AppDir(), "full_run", "report.dbn");
    test_support::MakeFixtureDatabase(AppDir(), "full_run", "code.dbn");
  }
  std::unique_ptr<Database> Order() { return Database::Open(Path("order.dba"), ""); }
  std::unique_ptr<Database> Backup() {
    return Database::Open(Path("backup.dba"), test_support::BackupPassword());
  }

  // Runs the whole list with each database open at once, as the run's components hold
  // them; `pick` chooses the expected result of a step.
  void RunAll(int Step::*pick, const char* label) {
    std::map<Db, std::unique_ptr<Database>> dbs;
    dbs[kOrder] = Order();
    dbs[kBackup] = Backup();
    dbs[kReport] = Database::Open(Path("report.dbn"), "");
    dbs[kCode] = Database::Open(Path("code.dbn"), "");
    engine::Params star;
    star["star"] = engine::DateTime{2010, 1, 1, 0, 0, 0};
    for (const Step& step : kRun) {
      const int expected = step.*pick;
      if (expected == kSkip) continue;
      const std::string sql = Expand(step.sql, AppDir());
      engine::Params params = star;
      params.insert(step.params.begin(), step.params.end());
      SCOPED_TRACE(std::string(label) + ": " + sql);
      int actual;
      std::string error;
      try {
        if (sql.rfind("select", 0) == 0) {
          actual = static_cast<int>(dbs[step.db]->Query(sql, params).rows.size());
        } else {
          actual = static_cast<int>(dbs[step.db]->Execute(sql, params));
        }
      } catch (const engine::Error& e) {
        actual = kFail;
        error = e.what();
      }
      EXPECT_EQ(actual, expected) << (error.empty() ? "" : "failed: " + error);
    }
  }
};

TEST_F(StatementsTest, OldInstallationThenAgain) {
  MakeOld();
  RunAll(&Step::old_result, "old installation");
  RunAll(&Step::again_result, "upgraded installation, second run");

  // What the two runs left, read back.
  auto order = Order();
  // Addresses from the code, written in the second run; none without a code, none for an
  // identifier that ends in neither "0" nor "-1".
  EXPECT_EQ(
      Rows(*order, "select id, pturl from report where numbo='PD' order by id"),
      (std::vector<std::string>{
          "ht-1|" + kBaseUrl + "htky_one", "pddkye0|" + kBaseUrl + "kye_std", "pddnone0|<null>",
          "pddsx-2|<null>", "pddsxky0|" + kBaseUrl + "sx_std", "pddymddky0|" + kBaseUrl + "yto_std",
          "pddyto-1|" + kBaseUrl + "yto_one", "pddzjs-1|<null>"}));
  // The renamed, kept, removed and imported templates.
  EXPECT_EQ(Rows(*order, "select id from report order by id"),
            (std::vector<std::string>{
                "db0",        "ddnew0",   "ht-1",     "ht0",     "jtht0",    "jthtcn-1", "kye0",
                "kyecn-2",    "kyecn-3",  "mine0",    "pddkye0", "pddnone0", "pddsx-2",  "pddsxky0",
                "pddymddky0", "pddyto-1", "pddzjs-1", "rmdd0",   "rmnew0",   "sf-1",     "srky0",
                "sxcn-2",     "sxky0",    "taot0",    "ymddky0", "zdy-2",    "zjscn-1",  "zky0"}));
  EXPECT_EQ(Rows(*order,
                 "select code, gname, sort from report where id in ('ht-1','sf-1','srky0') "
                 "order by id"),
            (std::vector<std::string>{"HTKY|极兔(百世)|12", "SF|顺丰|1200", "SRKY|速尔|1500"}));
  EXPECT_EQ(Rows(*order,
                 "select did, wpid from report where id in ('rmdd0','rmnew0','ddnew0') "
                 "order by id"),
            (std::vector<std::string>{"|W-STO", "D-YD|W-YD", "D-YTO|W'YTO"}));
  EXPECT_EQ(Rows(*order, "select exledit from userid order by id"),
            (std::vector<std::string>{"True", "True"}));
  // mall1, labelled 天猫 in the first run, is a TB account with a session in the second, and
  // statement 3 labels it 淘宝 as the statement says.
  EXPECT_EQ(Rows(*order, "select 用户名, type, lb, cp from tuser order by 用户名"),
            (std::vector<std::string>{"admin|OTHERS|线下|False", "desk1|OTHERS|<null>|False",
                                      "mall1|TB|淘宝|False", "shop1|TB|淘宝|False",
                                      "shop2|TB|淘宝|True", "shop3|TB|<null>|False"}));
  // The doubled codes are gone; the municipality and the special region renamed (the
  // merge of code.dbn, a component's row work, does not run here).
  EXPECT_EQ(
      Rows(*order, "select 代码, 省份 from code order by 代码"),
      (std::vector<std::string>{"110100|北京市", "110101|北京市", "110105|北京市", "710101|台湾"}));
  // Printed out before 2010: A001 goes in the first run, B006 once it has moved. Due in
  // backup.dba: printed before 2010 (B001), or printed when created (B002, B004).
  EXPECT_EQ(Rows(*order, "select 订单号 from shou order by 订单号"),
            (std::vector<std::string>{"A002", "A003", "B001", "B002", "B004"}));
  auto backup = Backup();
  // Printed at the cut-off, created earlier (B003); created a second after (B005).
  EXPECT_EQ(Rows(*backup, "select 订单号 from shou order by 订单号"),
            (std::vector<std::string>{"B003", "B005"}));
  EXPECT_EQ(Rows(*backup, "select 省 from sheng order by 省"),
            (std::vector<std::string>{"内蒙古自治区", "北京市", "甘肃省"}));
}

TEST_F(StatementsTest, CurrentInstallation) {
  MakeCurrent();
  // An item saved without its label, which the backup upgrade labels (type<2, no label: 'TB').
  Backup()->Execute("insert into jxc_citem (name, type, shop, lb) values ('茶盘', 1, 's2', null)");
  RunAll(&Step::current_result, "current installation");
  auto order = Order();
  // The flag set to False stays False: statement 6 did not run.
  EXPECT_EQ(Rows(*order, "select id, exledit from userid order by id"),
            (std::vector<std::string>{"u1|True", "u2|False"}));
  // A001 was printed before 2010 but not printed out; B002 was printed when created.
  EXPECT_EQ(Rows(*order, "select 订单号 from shou order by 订单号"),
            (std::vector<std::string>{"A001", "B002"}));
  auto backup = Backup();
  EXPECT_EQ(Rows(*backup, "select 订单号 from shou"), std::vector<std::string>{"B001"});
  EXPECT_EQ(Rows(*backup, "select name, type, lb from jxc_citem order by id"),
            (std::vector<std::string>{"茶杯|1|TB", "茶壶|3|<null>", "茶叶|2|<null>",
                                      "办公|0|OTHERS", "茶盘|1|TB"}));
}

// The probe fails on a code column too narrow for 'HTKY' even when no row matches (the
// installations' code columns are wide enough).
TEST_F(StatementsTest, ProbeFailsOnNarrowCodeWithoutMatchingRow) {
  auto db = MakeDb(Path("order.dba"), {"CREATE TABLE report (id varchar(20), code varchar(2))"});
  EXPECT_THROW(db->Execute("update report set code='HTKY' where id='ht-1'"), engine::Error);
  db->Execute("alter table report alter column code varchar(20)");
  EXPECT_EQ(db->Execute("update report set code='HTKY' where id='ht-1'"), 0);
}

}  // namespace
