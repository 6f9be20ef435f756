// The template catalogue sync on small installations: report.dbn against the report table
// of order.dba.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/format_settings.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/steps.h"

namespace {

using test_support::MakeDatabase;
using test_support::OpenDatabase;
using test_support::Rows;
using Table = std::vector<std::vector<std::string>>;

constexpr const char* kReportTable =
    "create table report (id varchar(50) primary key, name varchar(50), group varchar(20), "
    "code varchar(20), gname varchar(20), sort int, did varchar(32), wpid varchar(32));";

class TemplateSyncTest : public ::testing::Test {
 protected:
  TemplateSyncTest() : test_run_(dir_.path(), "9800") {
    upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  }

  upgrade::Run run() { return test_run_.run(); }

  void MakeOrder(const std::string& rows) {
    MakeDatabase(dir_.File("order.dba"), "", std::string(kReportTable) + rows);
  }
  void MakeCatalogue(const std::string& rows) {
    MakeDatabase(dir_.File("report.dbn"), "", std::string(kReportTable) + rows);
  }

  Table Installed(const std::string& columns = "id,name,group,code,gname,sort,did,wpid") {
    auto db = OpenDatabase(dir_.File("order.dba"));
    return Rows(*db, "select " + columns + " from report order by id");
  }

  test_support::TempDir dir_{"vandrel-sync-'"};
  test_support::TestRun test_run_;
};

// The group templates: a missing "热敏" template is imported whole, a present "多打" one
// has did and wpid overwritten and keeps everything else; a missing did becomes the empty
// text; quotes in values and keys are stored as they are; other templates stay untouched.
TEST_F(TemplateSyncTest, GroupTemplatesSynchronised) {
  MakeOrder(
      "insert into report values ('dd-1','本地多打','多打','YTO','圆通',5,'old','old');"
      "insert into report values ('rm-2','本地热敏','热敏','ZTO','中通',6,'keep','keep');"
      "insert into report values ('pt-1','普通','普通','EMS','邮政',7,'mine','mine');"
      "insert into report values ('only-here','自定','热敏','EMS','邮政',8,'a','b');");
  MakeCatalogue(
      "insert into report values ('rm-1','热敏一','热敏','STO','申通',1500,'d1','w1');"
      "insert into report values ('dd-1','目录多打','多打','YTO','圆通',1501,'d2','w2');"
      "insert into report values ('rm-2','目录热敏','热敏','ZTO','中通',1502,null,'w3');"
      "insert into report values ('rm-q','引号','热敏','ZTO','中通',1503,'it''s','w''4');"
      "insert into report values ('o''k','引号键','多打','ZTO','中通',1504,'d5','w5');"
      "insert into report values ('pt-1','目录普通','普通','EMS','邮政',1505,'cat','cat');");

  upgrade::SyncTemplateCatalogue(run());

  EXPECT_EQ(Installed(), (Table{
                             {"dd-1", "本地多打", "多打", "YTO", "圆通", "5", "d2", "w2"},
                             {"o'k", "引号键", "多打", "ZTO", "中通", "1504", "d5", "w5"},
                             {"only-here", "自定", "热敏", "EMS", "邮政", "8", "a", "b"},
                             {"pt-1", "普通", "普通", "EMS", "邮政", "7", "mine", "mine"},
                             {"rm-1", "热敏一", "热敏", "STO", "申通", "1500", "d1", "w1"},
                             {"rm-2", "本地热敏", "热敏", "ZTO", "中通", "6", "", "w3"},
                             {"rm-q", "引号", "热敏", "ZTO", "中通", "1503", "it's", "w'4"},
                         }));
}

// "zdy-2" is imported by its own statement whatever its group; on the next run the
// installation refuses a second row with that id, which is ignored, and the sync goes on.
TEST_F(TemplateSyncTest, ZdyTemplateImported) {
  MakeOrder("insert into report values ('dd-1','多打','多打','YTO','圆通',5,'','');");
  MakeCatalogue(
      "insert into report values ('zdy-2','自定义','自定','','',2000,'z','z');"
      "insert into report values ('dd-1','多打','多打','YTO','圆通',5,'d','w');");
  upgrade::SyncTemplateCatalogue(run());
  EXPECT_EQ(Installed("id,did,wpid"), (Table{{"dd-1", "d", "w"}, {"zdy-2", "z", "z"}}));

  auto catalogue = OpenDatabase(dir_.File("report.dbn"));
  catalogue->Execute("update report set did='d2' where id='dd-1'");
  catalogue.reset();
  upgrade::SyncTemplateCatalogue(run());
  EXPECT_EQ(Installed("id,did,wpid"), (Table{{"dd-1", "d2", "w"}, {"zdy-2", "z", "z"}}));
}

// The nine sort passes copy the catalogue's sort by id: sort<1000, code 'SF' and the
// seven courier group names. Rows outside every selection keep their own value.
TEST_F(TemplateSyncTest, SortPassesCopySortValues) {
  MakeOrder(
      "insert into report values ('low','a','x','YTO','圆通',1,'','');"
      "insert into report values ('sf-1','a','x','SF','顺丰',2,'','');"
      "insert into report values ('gt','a','x','GTO','国通',3,'','');"
      "insert into report values ('an','a','x','ANE','安能',3,'','');"
      "insert into report values ('ky','a','x','KY','跨越',3,'','');"
      "insert into report values ('se','a','x','SE','速尔',3,'','');"
      "insert into report values ('rfd','a','x','RFD','如风达',3,'','');"
      "insert into report values ('jy','a','x','JY','九曳',3,'','');"
      "insert into report values ('db','a','x','DB','德邦',3,'','');"
      "insert into report values ('other','a','x','YD','韵达',4,'','');");
  MakeCatalogue(
      "insert into report values ('low','a','x','YTO','圆通',999,'','');"
      "insert into report values ('sf-1','a','x','SF','顺丰',1200,'','');"
      "insert into report values ('gt','a','x','GTO','国通',1301,'','');"
      "insert into report values ('an','a','x','ANE','安能',1302,'','');"
      "insert into report values ('ky','a','x','KY','跨越',1303,'','');"
      "insert into report values ('se','a','x','SE','速尔',1304,'','');"
      "insert into report values ('rfd','a','x','RFD','如风达',1305,'','');"
      "insert into report values ('jy','a','x','JY','九曳',1306,'','');"
      "insert into report values ('db','a','x','DB','德邦',1307,'','');"
      "insert into report values ('other','a','x','YD','韵达',1400,'','');"
      "insert into report values ('cat-only','a','x','SF','顺丰',1500,'','');");
  upgrade::SyncTemplateCatalogue(run());
  EXPECT_EQ(Installed("id,sort"), (Table{{"an", "1302"},
                                         {"db", "1307"},
                                         {"gt", "1301"},
                                         {"jy", "1306"},
                                         {"ky", "1303"},
                                         {"low", "999"},
                                         {"other", "4"},
                                         {"rfd", "1305"},
                                         {"se", "1304"},
                                         {"sf-1", "1200"}}));
}

// A catalogue row without a sort value in a later pass ends the block there: the passes
// before it took effect, the ones after it do not run.
TEST_F(TemplateSyncTest, MissingSortEndsTheBlock) {
  MakeOrder(
      "insert into report values ('low','a','x','YTO','圆通',1,'','');"
      "insert into report values ('sf-1','a','x','SF','顺丰',2,'','');"
      "insert into report values ('db','a','x','DB','德邦',3,'','');");
  MakeCatalogue(
      "insert into report values ('low','a','x','YTO','圆通',999,'','');"
      "insert into report values ('sf-1','a','x','SF','顺丰',null,'','');"
      "insert into report values ('db','a','x','DB','德邦',1307,'','');");
  upgrade::SyncTemplateCatalogue(run());
  EXPECT_EQ(Installed("id,sort"), (Table{{"db", "3"}, {"low", "999"}, {"sf-1", "2"}}));
}

// Without report.dbn nothing changes and the run goes on (no failure leaves the step).
TEST_F(TemplateSyncTest, MissingCatalogueChangesNothing) {
  MakeOrder("insert into report values ('dd-1','多打','多打','YTO','圆通',5,'d','w');");
  EXPECT_NO_THROW(upgrade::SyncTemplateCatalogue(run()));
  EXPECT_EQ(Installed("id,sort,did,wpid"), (Table{{"dd-1", "5", "d", "w"}}));
  EXPECT_TRUE(test_run_.form.Untouched());
}

// An installation table without did and wpid fails the first update: nothing is imported
// and no sort pass runs.
TEST_F(TemplateSyncTest, InstallationWithoutDidEndsTheBlock) {
  MakeDatabase(dir_.File("order.dba"), "",
               "create table report (id varchar(50), name varchar(50), group varchar(20), "
               "code varchar(20), gname varchar(20), sort int);"
               "insert into report values ('low','a','x','YTO','圆通',1);");
  MakeCatalogue(
      "insert into report values ('rm-1','热敏','热敏','STO','申通',5,'d','w');"
      "insert into report values ('low','a','x','YTO','圆通',999,'','');");
  EXPECT_NO_THROW(upgrade::SyncTemplateCatalogue(run()));
  auto db = OpenDatabase(dir_.File("order.dba"));
  EXPECT_EQ(Rows(*db, "select id,sort from report"), (Table{{"low", "1"}}));
}

}  // namespace
