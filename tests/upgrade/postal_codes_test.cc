// The postal code table refresh on small installations: duplicated codes, the merge of
// code.dbn and the province names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/format_settings.h"
#include "tests/support/databases.h"
#include "tests/support/run_formats.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/steps.h"

namespace {

using test_support::MakeDatabase;
using test_support::OpenDatabase;
using test_support::Rows;
using Table = std::vector<std::vector<std::string>>;

constexpr const char* kCodeTable =
    "create table code (代码 varchar(20), 省份 varchar(20), 城市 varchar(20), "
    "地区 varchar(20), 邮编 varchar(6), 更新日期 datetime);";

class PostalCodesTest : public ::testing::Test {
 protected:
  PostalCodesTest() : test_run_(dir_.path(), "9800") {
    upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
    test_run_.ADOQuery1.OnPostError = [this](platform::TADOQuery&, const std::exception&,
                                             platform::TDataAction& action) {
      ++post_errors_;
      action = platform::TDataAction::daAbort;
    };
  }

  upgrade::Run run() { return test_run_.run(); }

  void MakeOrder(const std::string& rows) {
    MakeDatabase(dir_.File("order.dba"), "", std::string(kCodeTable) + rows);
  }
  void MakeSource(const std::string& rows) {
    MakeDatabase(dir_.File("code.dbn"), "", std::string(kCodeTable) + rows);
  }

  Table Installed() {
    auto db = OpenDatabase(dir_.File("order.dba"));
    return Rows(*db, "select 代码,省份,城市,地区,邮编,更新日期 from code order by 代码");
  }

  // The run's date formats, as the date format step leaves them.
  test_support::ScopedRunFormats formats_;
  test_support::TempDir dir_;
  test_support::TestRun test_run_;
  int post_errors_ = 0;
};

constexpr const char* kStamped = "2017-12-31 00:00:00";

// Each kind of code.dbn row, with the installation having and lacking the code.
TEST_F(PostalCodesTest, MergeFollowsTheUpdateDate) {
  MakeOrder(
      "insert into code values ('110101','北京市','北京','东城区','100010','2010-01-01');"
      "insert into code values ('110105','北京市','北京','朝阳区','100020','2010-01-01');"
      "insert into code values ('110100','北京市','北京','市辖区','100000','2010-01-01');"
      "insert into code values ('120101','天津市','天津','和平区','300041','2010-01-01');");
  MakeSource(
      // deletes the installation's row; a code the installation lacks: nothing
      "insert into code values ('110101','北京市','北京','东城区','100010','2014-12-29');"
      "insert into code values ('990101','x','x','x','000000','2014-12-29');"
      // district refreshed; "00" at bytes 5 and 6 only restamps; a missing code: nothing
      "insert into code values ('110105','北京市','北京','朝阳新区','100020','2017-12-21');"
      "insert into code values ('110100','北京市','北京','新名','100000','2017-12-21');"
      "insert into code values ('990102','x','x','x','000000','2017-12-21');"
      // ordinary dates and no date: added when missing, never changes a present row
      "insert into code values ('120101','天津','天津市','新和平','999999','2016-05-01');"
      "insert into code values ('130102','河北省','石家庄','长安区','050000','2016-05-01');"
      "insert into code values ('130104','河北省','石家庄','桥西区',null,null);"
      // two rows of one code: the first adds it, the second finds it
      "insert into code values ('130105','河北省','石家庄','新华区','050051','2016-05-01');"
      "insert into code values ('130105','河北省','另一','另一','111111','2016-06-01');");

  upgrade::RefreshPostalCodes(run());

  EXPECT_EQ(Installed(),
            (Table{
                {"110100", "北京市", "北京", "市辖区", "100000", kStamped},
                {"110105", "北京市", "北京", "朝阳新区", "100020", kStamped},
                {"120101", "天津市", "天津", "和平区", "300041", "2010-01-01 00:00:00"},
                {"130102", "河北省", "石家庄", "长安区", "050000", kStamped},
                {"130104", "河北省", "石家庄", "桥西区", "", kStamped},
                {"130105", "河北省", "石家庄", "新华区", "050051", kStamped},
            }));
  EXPECT_EQ(post_errors_, 0);
}

// Bytes 5 and 6 are counted in the code page's bytes: a two-byte character before them
// moves them. Short codes never hold "00" there.
TEST_F(PostalCodesTest, DistrictRuleCountsCodePageBytes) {
  MakeOrder(
      "insert into code values ('京京00','a','b','旧','1','2010-01-01');"
      "insert into code values ('京1009','a','b','旧','2','2010-01-01');"
      "insert into code values ('11000','a','b','旧','3','2010-01-01');"
      "insert into code values ('1100','a','b','旧','4','2010-01-01');"
      "insert into code values ('1100005','a','b','旧','5','2010-01-01');");
  MakeSource(
      "insert into code values ('京京00','a','b','新','1','2017-12-21');"
      "insert into code values ('京1009','a','b','新','2','2017-12-21');"
      "insert into code values ('11000','a','b','新','3','2017-12-21');"
      "insert into code values ('1100','a','b','新','4','2017-12-21');"
      "insert into code values ('1100005','a','b','新','5','2017-12-21');");
  upgrade::RefreshPostalCodes(run());
  auto db = OpenDatabase(dir_.File("order.dba"));
  EXPECT_EQ(Rows(*db, "select 邮编,地区 from code order by 邮编"),
            (Table{{"1", "旧"}, {"2", "新"}, {"3", "新"}, {"4", "新"}, {"5", "旧"}}));
}

// A code that occurs more than once is removed entirely, quotes included, and comes back
// only from a code.dbn row with an ordinary date.
TEST_F(PostalCodesTest, DuplicatedCodesRemovedEntirely) {
  MakeOrder(
      "insert into code values ('210101','辽宁省','沈阳','和平区','110001','2010-01-01');"
      "insert into code values ('210101','辽宁省','沈阳','和平区','110001','2010-01-01');"
      "insert into code values ('210101','辽宁省','沈阳','和平区','110001','2010-01-01');"
      "insert into code values ('210102','辽宁省','沈阳','沈河区','110011','2010-01-01');"
      "insert into code values ('210102','辽宁省','沈阳','沈河区','110011','2010-01-01');"
      "insert into code values ('210103','辽宁省','沈阳','大东区','110041','2010-01-01');"
      "insert into code values ('210103','辽宁省','沈阳','大东区','110041','2010-01-01');"
      "insert into code values ('21''04','辽宁省','沈阳','引号','110042','2010-01-01');"
      "insert into code values ('21''04','辽宁省','沈阳','引号','110042','2010-01-01');"
      "insert into code values ('210105','辽宁省','沈阳','皇姑区','110031','2010-01-01');");
  MakeSource(
      "insert into code values ('210101','辽宁省','沈阳','和平','110002','2016-05-01');"
      "insert into code values ('210102','辽宁省','沈阳','沈河','110012','2017-12-21');"
      "insert into code values ('210103','辽宁省','沈阳','大东','110042','2014-12-29');");

  upgrade::RefreshPostalCodes(run());

  EXPECT_EQ(Installed(),
            (Table{{"210101", "辽宁省", "沈阳", "和平", "110002", kStamped},
                   {"210105", "辽宁省", "沈阳", "皇姑区", "110031", "2010-01-01 00:00:00"}}));
  EXPECT_TRUE(test_run_.form.Untouched());
}

// Province names: four municipalities gain 市, three regions lose their suffix.
TEST_F(PostalCodesTest, ProvinceNamesNormalised) {
  MakeOrder(
      "insert into code values ('1','北京','a','b','1',null);"
      "insert into code values ('2','北京市','a','b','1',null);"
      "insert into code values ('3','天津','a','b','1',null);"
      "insert into code values ('4','上海','a','b','1',null);"
      "insert into code values ('5','重庆','a','b','1',null);"
      "insert into code values ('6','台湾省','a','b','1',null);"
      "insert into code values ('7','香港特别行政区','a','b','1',null);"
      "insert into code values ('8','澳门特别行政区','a','b','1',null);"
      "insert into code values ('9','河北省','a','b','1',null);");
  MakeSource("");
  upgrade::RefreshPostalCodes(run());
  auto db = OpenDatabase(dir_.File("order.dba"));
  EXPECT_EQ(Rows(*db, "select 省份 from code order by 代码"), (Table{{"北京市"},
                                                                     {"北京市"},
                                                                     {"天津市"},
                                                                     {"上海市"},
                                                                     {"重庆市"},
                                                                     {"台湾"},
                                                                     {"香港"},
                                                                     {"澳门"},
                                                                     {"河北省"}}));
}

// Without code.dbn the duplicates still go and the province names are still normalised.
TEST_F(PostalCodesTest, MissingSourceStillNormalises) {
  MakeOrder(
      "insert into code values ('1','北京','a','b','1',null);"
      "insert into code values ('2','台湾省','a','b','1',null);"
      "insert into code values ('2','台湾省','a','b','1',null);");
  upgrade::RefreshPostalCodes(run());
  auto db = OpenDatabase(dir_.File("order.dba"));
  EXPECT_EQ(Rows(*db, "select 代码,省份 from code"), (Table{{"1", "北京市"}}));
}

// A save that fails goes to ADOQuery1's post-error event, whose abort ends the merge at
// that row: the row is not stored, earlier rows stay, later rows are not merged, and the
// province statements still run.
TEST_F(PostalCodesTest, FailedSaveEndsTheMerge) {
  MakeOrder("insert into code values ('1','北京','a','b','1',null);");
  MakeDatabase(dir_.File("code.dbn"), "",
               "create table code (代码 varchar(20), 省份 varchar(20), 城市 varchar(20), "
               "地区 varchar(20), 邮编 varchar(20), 更新日期 datetime);"
               "insert into code values ('2','a','a','a','100000',null);"
               "insert into code values ('3','a','a','a','1000000000',null);"
               "insert into code values ('4','a','a','a','100000',null);");
  upgrade::RefreshPostalCodes(run());
  EXPECT_EQ(post_errors_, 1);
  auto db = OpenDatabase(dir_.File("order.dba"));
  EXPECT_EQ(Rows(*db, "select 代码,省份 from code order by 代码"),
            (Table{{"1", "北京市"}, {"2", "a"}}));
}

// The merge finds an installation's row as the engine's "=" compares codes: an empty code
// never finds a row whose code is missing, and a code in other letter case finds its row
// (so it is not added a second time, which a unique key would refuse, ending the merge).
TEST_F(PostalCodesTest, MergeMatchesCodesAsTheEngineCompares) {
  MakeDatabase(dir_.File("order.dba"), "",
               "create table code (代码 varchar(20), 省份 varchar(20), 城市 varchar(20), "
               "地区 varchar(20), 邮编 varchar(6), 更新日期 datetime);"
               "create unique index code_key on code (代码);"
               "insert into code values (null,'无码','a','a','1',null);"
               "insert into code values ('ab01','河北省','a','旧','1',null);"
               "insert into code values ('x1','河北省','a','a','1',null);");
  MakeSource(
      "insert into code values ('','空','a','a','1','2014-12-29');"
      "insert into code values ('AB01','河北省','a','新','1','2017-12-21');"
      "insert into code values ('X1','河北省','b','b','2','2016-05-01');"
      "insert into code values ('y1','河北省','c','c','3','2016-05-01');");

  upgrade::RefreshPostalCodes(run());

  EXPECT_EQ(post_errors_, 0);
  EXPECT_EQ(Installed(), (Table{
                             {"<null>", "无码", "a", "a", "1", "<null>"},
                             {"ab01", "河北省", "a", "新", "1", kStamped},
                             {"x1", "河北省", "a", "a", "1", "<null>"},
                             {"y1", "河北省", "c", "c", "3", kStamped},
                         }));
}

// Stage 1 has no guard: an installation without a code table fails the step.
TEST_F(PostalCodesTest, MissingCodeTableLeavesTheRun) {
  MakeDatabase(dir_.File("order.dba"), "", "create table other (a int);");
  MakeSource("");
  EXPECT_THROW(upgrade::RefreshPostalCodes(run()), std::exception);
}

}  // namespace
