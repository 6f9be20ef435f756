// The template catalogue fix-ups on their own, on an installation whose report already has
// the address column (so the address statements take effect in the same run).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/external_db.h"
#include "upgrade/steps.h"

namespace {

using test_support::OpenDatabase;
using test_support::Rows;
using test_support::Scalar;
using Table = std::vector<std::vector<std::string>>;

// Template base URL that Fix puts into the run's settings; every expected pturl below is this
// prefix plus a name, such as kUrl + "yto_one" for pddyto-1.
constexpr char kUrl[] = "https://cdn.example.test/tpl/";

// The old installation (with the release's report.dbn), its report brought to the
// catalogue's columns.
class Installation {
 public:
  // `prefix` starts the name of the temporary directory. The constructor copies the full_run
  // installation there, then gives order.dba's report the catalogue's six columns, pturl among
  // them. That way the address statements take effect in the same run instead of failing as on the
  // plain old installation.
  explicit Installation(std::string_view prefix = "vandrel-") : dir_(prefix) {
    test_support::MakeInstallation(dir_.path(), "full_run");
    auto order = Order();
    for (const char* column : {"typtext3 varchar(50)", "did varchar(32)", "cmid varchar(32)",
                               "zjid tinyint", "pturl varchar(128)", "wpid varchar(32)"}) {
      order->Execute(std::string("alter table report add column ") + column);
    }
    // Widens code and gname so the values the fix-ups write fit; a column too narrow for 'HTKY'
    // makes the update throw even when no row matches.
    order->Execute("alter table report alter column code varchar(20)");
    order->Execute("alter table report alter column gname varchar(16)");
  }

  // Each call opens a new connection to order.dba in this directory, so a read after Fix sees what
  // the step wrote.
  std::unique_ptr<engine::Database> Order() { return OpenDatabase(dir_.File("order.dba")); }
  const test_support::TempDir& dir() const { return dir_; }

  // Connects ADOQuery1 as the run does, runs the step and reports whether the check query
  // was left open.
  bool Fix() {
    // The run is built on this directory, with its template base URL set to kUrl, so the addresses
    // the step writes start with kUrl.
    test_support::TestRun test(dir_.path(), "9810");
    test.settings.template_base_url = kUrl;
    upgrade::Run run = test.run();
    // The step works through ADOQuery1, so it must be connected to order.dba first, as the run
    // connects it, before FixTemplateCatalogue is called.
    upgrade::ConnectDatabase(run.ADOQuery1, run, "order.dba");
    upgrade::FixTemplateCatalogue(run);
    // The step must leave the form as it found it.
    EXPECT_TRUE(test.form.Untouched());
    // The check query stays active only when the jt imports were skipped;
    // JtTemplatesImportedOnlyWhenNoneIsPresent relies on exactly this.
    return test.ADOQuery1.Active();
  }

 private:
  test_support::TempDir dir_;
};

class TemplateFixupsTest : public ::testing::Test {
 protected:
  std::unique_ptr<engine::Database> Order() { return installation_.Order(); }
  bool Fix() { return installation_.Fix(); }
  // Resolves a file name inside the installation's directory; the tests use it to remove
  // report.dbn or order.dba before the run.
  std::string File(std::string_view name) const { return installation_.dir().File(name); }

  // gtest builds a new fixture for each test, so each test starts from its own freshly copied
  // installation.
  Installation installation_;
};

// One run on the prepared installation. For example, ht-1 gets kUrl + "ht_one" and its code
// becomes HT, while pddnone0 ends with neither code nor address.
TEST_F(TemplateFixupsTest, CorrectsAddressesIdentifiersAndGroups) {
  Fix();
  const std::string url = kUrl;
  auto order = Order();
  EXPECT_EQ(Rows(*order, "select id, code, gname, pturl from report order by id"),
            (Table{
                {"db0", "DBKD", "德邦", "<null>"},
                {"ht-1", "HT", "极兔(百世)", url + "ht_one"},
                {"ht0", "HTKY", "极兔(百世)", "<null>"},
                {"jtht0", "JTSD", "极兔(百世)", "<null>"},
                {"jthtcn-1", "JTSD", "极兔(百世)", "<null>"},
                {"kye0", "KYE", "跨越", "<null>"},
                {"kyecn-2", "KYE", "跨越", "<null>"},
                {"kyecn-3", "KYE", "跨越", "<null>"},
                {"mine0", "ZTO", "中通", "<null>"},
                {"pddkye0", "KYE", "跨越", url + "kye_std"},
                {"pddnone0", "<null>", "其他", "<null>"},
                {"pddsx-2", "SX", "顺心", "<null>"},
                {"pddsxky0", "SX", "顺心", url + "sx_std"},
                {"pddymddky0", "YTO", "圆通", url + "yto_std"},
                {"pddyto-1", "YTO", "圆通", url + "yto_one"},
                {"pddzjs-1", "ZJS", "宅急送", "<null>"},
                {"rmdd0", "YD", "韵达", "<null>"},
                {"sf-1", "SFX", "顺丰", "<null>"},
                {"srky0", "SRKY", "速尔", "<null>"},
                {"sxcn-2", "SX", "顺心", "<null>"},
                {"sxky0", "SX", "顺心", "<null>"},
                {"taot0", "TAOT", "淘特", "<null>"},
                {"ymddky0", "YTO", "圆通", "<null>"},
                {"zjscn-1", "ZJS", "宅急送", "<null>"},
                {"zky0", "KYE", "跨越", "<null>"},
            }));
}

// The first address statement runs before the identifier change, so the template keeps
// its address under the new identifier when no later statement overwrites it.
TEST_F(TemplateFixupsTest, FirstAddressFollowsTheIdentifierChange) {
  // With numbo of pddymdd0 cleared before the run, the renamed pddymddky0 ends with ymdd_std
  // instead of the yto_std it gets in the test above.
  Order()->Execute("update report set numbo=null where id='pddymdd0'");
  Fix();
  EXPECT_EQ(Scalar(*Order(), "select pturl from report where id='pddymddky0'"),
            std::string(kUrl) + "ymdd_std");
}

// 'kycn-2' whose rename failed (its new identifier was taken) is cut down to 'ky0'.
TEST_F(TemplateFixupsTest, LeftOverIdentifierIsCutDown) {
  // A row already holding the new identifier 'kyecn-2' makes that rename fail; the test then
  // expects the pre-existing row untouched and the leftover template under 'ky0'.
  Order()->Execute("insert into report (id, name, code) values ('kyecn-2', '已有', 'KYE')");
  Fix();
  auto order = Order();
  EXPECT_EQ(Scalar(*order, "select name from report where id='ky0'"), "跨越菜鸟");
  EXPECT_EQ(Scalar(*order, "select name from report where id='kyecn-2'"), "已有");
  // No identifier ending in 'kycn-2' may remain after the cut.
  EXPECT_EQ(Scalar(*order, "select count(*) from report where id like '%kycn-2'"), "0");
}

TEST(TemplateFixups, JtTemplatesImportedOnlyWhenNoneIsPresent) {
  struct Case {
    const char* name;
    // The test calls Execute only when the string is non-empty.
    const char* setup;  // run on order.dba first; empty for none
    bool imported;
  };
  const Case cases[] = {
      {"no jt template", "", true},
      {"'ht0' named for it", "update report set name='极兔快递' where id='ht0'", false},
      {"'htcn-1' named for it",
       "insert into report (id, name, code) values ('htcn-1', '百世极兔菜鸟', 'HTKY')", false},
      {"a jt identifier", "insert into report (id, name, code) values ('jtx0', '其他', 'JT')",
       false},
      {"the name on another template",
       "insert into report (id, name, code) values ('ht9', '极兔', 'HTKY')", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new installation for each case, so one case's setup never reaches the next.
    Installation installation;
    if (*c.setup) installation.Order()->Execute(c.setup);
    const bool left_open = installation.Fix();
    // The check query is left open exactly when nothing was imported.
    EXPECT_EQ(left_open, !c.imported);
    EXPECT_EQ(Scalar(*installation.Order(),
                     "select count(*) from report where id='jtht0' or id='jthtcn-1'"),
              c.imported ? "2" : "0");
  }
}

TEST_F(TemplateFixupsTest, MissingCatalogueFileSkipsOnlyTheImports) {
  // Without the catalogue file the imports (srky0, taot0, jtht0 and the SURE templates) cannot
  // happen, but the address statements still write pturl.
  std::filesystem::remove(File("report.dbn"));
  Fix();
  auto order = Order();
  EXPECT_EQ(Scalar(*order, "select count(*) from report where id in ('srky0','taot0','jtht0')"),
            "0");
  EXPECT_EQ(Scalar(*order, "select count(*) from report where code='SURE'"), "0");
  EXPECT_EQ(Scalar(*order, "select pturl from report where id='pddyto-1'"),
            std::string(kUrl) + "yto_one");
}

TEST_F(TemplateFixupsTest, TemplateTableMissingLeavesTheStep) {
  // Replaces order.dba with a database that has no report table; the step must then throw out of
  // Fix.
  std::filesystem::remove(File("order.dba"));
  test_support::MakeDatabase(File("order.dba"), "", "CREATE TABLE tuser (pv int)");
  EXPECT_ANY_THROW(Fix());
}

// An application directory whose name holds a quote still names the right catalogue file.
TEST(TemplateFixups, ImportsReadTheCatalogueInADirectoryWithAQuote) {
  // The directory prefix holds a quote; the assertion makes sure the created path really contains
  // one, so the test exercises it.
  Installation installation("vandrel-o'dir-");
  ASSERT_NE(installation.dir().path().find('\''), std::string::npos);
  installation.Fix();
  EXPECT_EQ(Scalar(*installation.Order(),
                   "select count(*) from report where id in ('srky0','zjscn-1','pddzjs-1',"
                   "'taot0','jtht0','jthtcn-1')"),
            "6");
}

// InClauseDir doubles each single quote and leaves every other character as it is. For example,
// "o'brien" becomes "o''brien", an already doubled pair becomes four quotes, and the empty text
// stays empty.
TEST(InClauseDir, DoublesEveryQuote) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"/srv/app/", "/srv/app/"},
                        {"/srv/o'brien/", "/srv/o''brien/"},
                        {"C:\\a''b\\'\\", "C:\\a''''b\\''\\"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(upgrade::InClauseDir(c.in), c.out) << c.in;
}

}  // namespace
