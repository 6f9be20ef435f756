// Runs every statement the upgrade sends to its databases, in the order of the run, against
// an old installation, against the same installation once more (now upgraded), and against
// a current installation, and checks each statement's result: the rows it affected or
// returned, or that it failed. The texts are the steps' own (upgrade/statement_texts.h),
// with the values a step binds as parameters; only the order move, which its step composes
// as it runs, is written out here. Row operations of the postal code merge belong to the
// components and are not repeated here.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"
#include "upgrade/statement_texts.h"

namespace {

using engine::Database;
using engine_test::MakeDb;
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

const std::string kPassword = "3967";

// clang-format off
const std::vector<std::string> kReportColumns = {
    "id varchar(50) primary key", "name varchar(50)", "code varchar(10)", "numbo varchar(10)",
    "gname varchar(10)", "sort int", "[group] varchar(10)", "typtext varchar(50)"};

const std::vector<std::string> kOldOrder = {
    "CREATE TABLE report (id varchar(50) primary key, name varchar(50), code varchar(10), numbo varchar(10), gname varchar(10), sort int, [group] varchar(10), typtext varchar(50))",
    "insert into report (id,name,code,numbo,gname,sort,[group]) values ('pddymdd0','拼多多韵达','YD','PD','韵达',5,'热敏')",
    "insert into report (id,name,code,numbo,gname,sort) values ('ymdd0','韵达','YD',null,'韵达',6)",
    "insert into report (id,name,code,numbo,gname,sort) values ('pddsx0','拼多多顺心','SX','PD','顺心',7)",
    "insert into report (id,name,code,numbo,gname,sort) values ('pddsx-2','拼多多顺心二','SX','PD','顺心',8)",
    "insert into report (id,name,code,numbo,gname,sort) values ('kycn-2','跨越菜鸟','KYE','CN','跨越',9)",
    "insert into report (id,name,code,numbo,gname,sort) values ('ht0','百世快递','HTKY',null,'百世',10)",
    "insert into report (id,name,code,numbo,gname,sort) values ('ht-1','百世一联','HT','PD','百世',11)",
    "insert into report (id,name,code,numbo,gname,sort) values ('sure0','速尔','SURE',null,'速尔',12)",
    "insert into report (id,name,code,numbo,gname,sort,[group]) values ('sf-1','顺丰一联','SFX',null,'顺丰',13,'多打')",
    "insert into report (id,name,code,numbo,gname,sort) values ('pddyt-1','拼多多圆通','YTO','PD','圆通',14)",
    "CREATE TABLE userid (id varchar(20) primary key, name varchar(50))",
    "insert into userid values ('u1','张三')",
    "CREATE TABLE tuser (用户名 varchar(50), 密码 varchar(50), type varchar(10), sess varchar(100), pv int)",
    "insert into tuser values ('shop1','1','TB','t',0)",
    "insert into tuser values ('mall1','m','TM',null,0)",
    "insert into tuser values ('desk1','d','OT',null,0)",
    "CREATE TABLE shou (快递单号 varchar(50), 固话 varchar(20), 商家编码 varchar(20), 品名 varchar(50), 规格 varchar(50), 店铺 varchar(50), printime datetime, outb int, creatime varchar(20))",
    "insert into shou (快递单号,printime,outb,creatime) values ('YT1','2009-06-01 10:00:00',2,'a')",
    "insert into shou (快递单号,printime,outb,creatime) values ('YT2','2015-01-01 00:00:00',2,'b')",
    "insert into shou (快递单号,printime,outb,creatime) values ('YT3','2009-06-01 10:00:00',1,'c')",
    "CREATE TABLE code (代码 varchar(10), 地区 varchar(50), 省份 varchar(50), 城市 varchar(50), 邮编 varchar(10), 更新日期 datetime)",
    "insert into code values ('110101','东城区','北京','北京','100010','2014-01-01')",
    "insert into code values ('110101','东城区','北京','北京','100010','2014-01-01')",
    "insert into code values ('110102','西城区','北京','北京','100032','2014-01-01')",
    "insert into code values ('710000',null,'台湾省',null,null,'2014-01-01')",
    "insert into code values ('120101','和平区','天津','天津','300000',null)",
};

const std::vector<std::string> kOldBackup = {
    "CREATE TABLE shou (快递单号 varchar(50), 固话 varchar(20), 商家编码 varchar(20), 品名 varchar(50), 规格 varchar(50), 店铺 varchar(50), printime datetime, outb int, creatime varchar(20))",
    "insert into shou (快递单号,printime,outb,creatime) values ('B1','2009-12-31 23:59:59',1,'x')",
    "insert into shou (快递单号,printime,outb,creatime) values ('B2','2015-03-02 08:15:00',1,'2015-03-02 08:15:00')",
    "insert into shou (快递单号,printime,outb,creatime) values ('B3','2015-03-02 08:15:00',1,'2015-03-02 08:15:01')",
    "CREATE TABLE jxc_citem (type int, name varchar(50))",
    "insert into jxc_citem values (1,'a')",
    "insert into jxc_citem values (5,'b')",
    "CREATE TABLE sheng (省 varchar(20))",
    "insert into sheng values ('内蒙古')",
    "insert into sheng values ('北京')",
};

const char* const kFullReport =
    "CREATE TABLE report (id varchar(50) primary key, name varchar(50), code varchar(20), numbo varchar(10), gname varchar(16), sort int, [group] varchar(10), typtext varchar(50), typtext3 varchar(50), did varchar(32), cmid varchar(32), zjid tinyint, pturl varchar(128), wpid varchar(32))";

const std::vector<std::string> kCurrentOrder = {
    kFullReport,
    "insert into report (id,name,code,numbo,gname,sort,[group],did,wpid) values ('pddymddky0','拼多多韵达','YD','PD','韵达',3,'热敏','D1','W1')",
    "insert into report (id,name,code,numbo,gname,sort) values ('ymddky0','韵达','YD',null,'韵达',6)",
    "insert into report (id,name,code,numbo,gname,sort) values ('pddsxky0','拼多多顺心','SX','PD','顺心',7)",
    "insert into report (id,name,code,numbo,gname,sort) values ('ht0','极兔快递','HTKY',null,'极兔(百世)',10)",
    "insert into report (id,name,code,numbo,gname,sort) values ('ht-1','百世一联','HTKY','PD','极兔(百世)',11)",
    "insert into report (id,name,code,numbo,gname,sort,[group]) values ('sf-1','顺丰一联','SF',null,'顺丰',13,'多打')",
    "insert into report (id,name,code,numbo,gname,sort) values ('srky0','速尔快运','SRKY',null,'速尔',30)",
    "insert into report (id,name,code,numbo,gname,sort) values ('zjscn-1','宅急送菜鸟','ZJS','CN','宅急送',31)",
    "insert into report (id,name,code,numbo,gname,sort) values ('pddzjs-1','拼多多宅急送','ZJS','PD','宅急送',32)",
    "insert into report (id,name,code,numbo,gname,sort) values ('jtht0','极兔','JTSD',null,'极兔',34)",
    "insert into report (id,name,code,numbo,gname,sort) values ('jthtcn-1','极兔菜鸟','JTSD','CN','极兔',35)",
    "insert into report (id,name,code,numbo,gname,sort) values ('zdy-2','自定义','ZDY',null,'自定义',36)",
    "insert into report (id,name,code,numbo,gname,sort,[group],did,wpid) values ('new-1','新模板','SF',null,'顺丰',4,'多打','D2','W2')",
    "CREATE TABLE userid (id varchar(20) primary key, name varchar(50), exledit Bit default true)",
    "insert into userid (id,name,exledit) values ('u1','张三',false)",
    "CREATE TABLE tuser (用户名 varchar(50), 密码 varchar(50), type varchar(10), sess varchar(100), pv int, sesst varchar(100), sort smallint, address varchar(200), extime varchar(20), shopid varchar(50), down tinyint, tbid tinyint, prov varchar(32), city varchar(32), area varchar(32), town varchar(32), lb varchar(32), shop varchar(32), cp logical)",
    "insert into tuser (用户名,密码,type,pv,lb) values ('admin','x','OTHERS',1,'线下')",
    "insert into tuser (用户名,密码,type,sess,pv,lb) values ('shop1','1','TB','t',0,'淘宝')",
    "CREATE TABLE shou (快递单号 varchar(255), 固话 varchar(20), 商家编码 varchar(20), 品名 varchar(50), 规格 varchar(50), 店铺 varchar(50), printime datetime, outb int, creatime varchar(20), cpcode varchar(32), oaid varchar(128), sendname varchar(32), sendphone varchar(32), sltn int default 0, name varchar(32), refound tinyint, shop varchar(32), nation varchar(32), saddr varchar(255))",
    "CREATE INDEX index_shoushop ON shou (店铺)",
    "insert into shou (快递单号,printime,outb,creatime) values ('C0','2008-01-01 00:00:00',2,'z')",
    "CREATE TABLE itemp (编号 autoincrement(1,1) primary key,gid TinyInt default 0,订单号 varchar(50),creatime varchar(20),paytime varchar(20),channel varchar(20),编码 varchar(20),品名 varchar(255),规格 varchar(50),单价 float default 0,数量 int default 1,金额 float default 0,id varchar(50))",
    "CREATE TABLE itemlt (name varchar(50) primary key,l1 memo,l2 memo)",
    "CREATE TABLE sendn (id autoincrement(1,1) primary key,sendname varchar(50),sendphone varchar(50))",
    "CREATE UNIQUE INDEX index_sendn ON sendn (sendphone)",
    "CREATE TABLE code (代码 varchar(10), 地区 varchar(50), 省份 varchar(50), 城市 varchar(50), 邮编 varchar(10), 更新日期 datetime)",
    "insert into code values ('110101','东城区','北京市','北京','100010','2017-12-31')",
    "insert into code values ('710000',null,'台湾',null,null,'2014-01-01')",
};

const std::vector<std::string> kCurrentBackup = {
    "CREATE TABLE shou (快递单号 varchar(255), 固话 varchar(40), 商家编码 varchar(50), 品名 varchar(255), 规格 varchar(255), 店铺 varchar(50), printime datetime, outb int, creatime varchar(20), name varchar(32), sendname varchar(32), cpcode varchar(32), saddr varchar(255), oaid varchar(128), sendphone varchar(32), sltn int default 0, refound tinyint, shop varchar(32), nation varchar(32))",
    "insert into shou (快递单号,printime,outb,creatime) values ('C1','2009-01-01 00:00:00',1,'x')",
    "insert into shou (快递单号,printime,outb,creatime) values ('C2','2016-01-01 00:00:00',1,'y')",
    "CREATE TABLE jxc_citem (type int, name varchar(50), shop varchar(50), lb varchar(32))",
    "insert into jxc_citem (type,name,shop) values (1,'a','admin')",
    "insert into jxc_citem (type,name,shop) values (1,'b','x')",
    "CREATE TABLE sheng (省 varchar(20))",
    "insert into sheng values ('内蒙古自治区')",
    "insert into sheng values ('甘肃省')",
};

const std::vector<std::string> kReportDbn = {
    kFullReport,
    "insert into report (id,name,code,gname,sort) values ('srky0','速尔快运','SRKY','速尔',30)",
    "insert into report (id,name,code,numbo,gname,sort) values ('zjscn-1','宅急送菜鸟','ZJS','CN','宅急送',31)",
    "insert into report (id,name,code,numbo,gname,sort) values ('pddzjs-1','拼多多宅急送','ZJS','PD','宅急送',32)",
    "insert into report (id,name,code,gname,sort) values ('taot0','淘特','TT','淘特',33)",
    "insert into report (id,name,code,gname,sort) values ('jtht0','极兔','JTSD','极兔',34)",
    "insert into report (id,name,code,numbo,gname,sort) values ('jthtcn-1','极兔菜鸟','JTSD','CN','极兔',35)",
    "insert into report (id,name,code,gname,sort) values ('zdy-2','自定义','ZDY','自定义',36)",
    "insert into report (id,name,code,numbo,gname,sort,[group],did,wpid) values ('pddymddky0','拼多多韵达','YD','PD','韵达',3,'热敏','D1','W1')",
    "insert into report (id,name,code,gname,sort,[group],did,wpid) values ('new-1','新模板','SF','顺丰',4,'多打','D2','W2')",
    "insert into report (id,name,code,gname,sort) values ('gt0','国通','GTO','国通',1200)",
};

const std::vector<std::string> kCodeDbn = {
    "CREATE TABLE code (代码 varchar(10), 地区 varchar(50), 省份 varchar(50), 城市 varchar(50), 邮编 varchar(10), 更新日期 datetime)",
    "insert into code values ('110101','东城区','北京','北京','100010','2017-12-21')",
    "insert into code values ('130101','长安区','河北省','石家庄','050000','2016-01-01')",
    "insert into code values ('999999',null,null,null,null,'2014-12-29')",
};

// The run, statement by statement. The backup upgrade's statement 13 runs only when
// order.dba's shou has saddr (the current installation); the order schema's statements 3
// and 14 run as in the relaunch modes.
const std::vector<Step> kRun = {
    // Template catalogue fix-ups.
    {kOrder, At(texts::TemplateFixups(), 1), {}, kFail, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 2), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 3), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 4), {}, kFail, 2, 2},
    {kOrder, At(texts::TemplateFixups(), 5), {}, kFail, 2, 2},
    {kOrder, At(texts::TemplateFixups(), 6), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 7), {}, kFail, kFail, 0},
    {kOrder, At(texts::TemplateFixups(), 8), {}, 0, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 9), {}, 0, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 10), {}, 0, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 11), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 12), {}, 0, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 13), {}, 0, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 14), {}, 2, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 15), {}, 1, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 16), {}, 0, 0, 0},
    {kOrder, At(texts::TemplateFixups(), 17), {}, kFail, 1, kFail},
    {kOrder, At(texts::TemplateFixups(), 18), {}, kFail, 1, kFail},
    {kOrder, At(texts::TemplateFixups(), 19), {}, kFail, 1, kFail},
    {kOrder, At(texts::TemplateFixups(), 20), {}, kFail, 1, 1},
    {kOrder, texts::JtTemplateCheck(), {}, 0, 0, 3},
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
    {kBackup, At(texts::BackupUpgrade(), 8), {}, 0, 0, 1},
    {kBackup, At(texts::BackupUpgrade(), 9), {}, 0, 0, 1},
    {kBackup, At(texts::BackupUpgrade(), 10), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 11), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 12), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 13), {}, kSkip, kSkip, kFail},
    {kBackup, At(texts::BackupUpgrade(), 14), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 15), {}, 0, kFail, kFail},
    {kBackup, At(texts::BackupUpgrade(), 16), {}, 0, kFail, kFail},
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
    {kOrder, At(texts::OrderSchema(), 6), {}, 1, kSkip, kSkip},
    {kOrder, At(texts::OrderSchema(), 7), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 8), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 9), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 10), {}, 0, kFail, kFail},
    {kOrder, At(texts::OrderSchema(), 11), {}, 1, 1, 1},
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
    // Account table fix-ups.
    {kOrder, At(texts::AccountLabels(), 1), {}, 1, 1, 1},
    {kOrder, At(texts::AccountLabels(), 2), {}, 0, 1, 1},
    {kOrder, At(texts::AccountLabels(), 3), {}, 1, 1, 1},
    {kOrder, At(texts::AccountLabels(), 4), {}, 1, 0, 0},
    {kOrder, texts::AdminCheck(), {}, 0, 1, 1},
    {kOrder, texts::AdminInsert(), {}, 1, kSkip, kSkip},
    {kOrder, texts::OtherAccountType(), {}, 1, 0, 0},
    // Template catalogue sync.
    {kOrder, texts::CustomTemplateImport(), {}, 1, kFail, kFail},
    {kReport, texts::DeviceTemplates(), {}, 2, 2, 2},
    {kOrder, texts::DeviceTemplateUpdate(), {{"did", "D1"}, {"wpid", "W1"}, {"id", "pddymddky0"}}, 1, 1, 1},
    {kOrder, texts::DeviceTemplateUpdate(), {{"did", "D2"}, {"wpid", "W2"}, {"id", "new-1"}}, 0, 1, 1},
    {kOrder, texts::CatalogueTemplateImport(), {{"id", "new-1"}}, 1, kSkip, kSkip},
    {kReport, texts::SortSelections()[0], {}, 9, 9, 9},
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{3}}, {"id", "pddymddky0"}}, 1, 1, 1},
    {kReport, texts::SortSelections()[1], {}, 1, 1, 1},
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{4}}, {"id", "new-1"}}, 1, 1, 1},
    {kReport, texts::SortSelections()[2], {}, 1, 1, 1},
    {kOrder, texts::SortUpdate(), {{"sort", int64_t{1200}}, {"id", "gt0"}}, 0, 0, 0},
    // An empty sort value left out of the text, as it once was: the engine refuses it (the
    // step now refuses the value before it sends anything).
    {kOrder, "update report set sort= where id='gt0'", {}, kFail, kFail, kFail},
    // Postal code table refresh.
    {kOrder, texts::DuplicatedCodes(), {}, 1, 0, 0},
    {kOrder, texts::DuplicatedCodeDelete(), {{"code", "110101"}}, 2, kSkip, kSkip},
    {kCode, texts::AllCodes(), {}, 3, 3, 3},
    {kOrder, texts::AllCodes(), {}, 3, 3, 2},
    {kOrder, At(texts::ProvinceNames(), 1), {}, 1, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 2), {}, 1, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 3), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 4), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 5), {}, 1, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 6), {}, 0, 0, 0},
    {kOrder, At(texts::ProvinceNames(), 7), {}, 0, 0, 0},
    // Order history tidy-up: the order move, which its step composes as it runs.
    {kOrder, "delete from shou where printime<:star and outb=2", {}, 1, 0, 1},
    {kBackup, "insert into shou in '<AppDir>order.dba' select * from shou where printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime", {}, 2, 0, 1},
    {kBackup, "delete from shou where printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime", {}, 2, 0, 1},
};
// clang-format on

std::string Expand(std::string_view text, const std::string& app_dir) {
  std::string sql(text);
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size())) {
      sql.replace(at, from.size(), to);
    }
  };
  replace(std::string(upgrade::kAppDirField), app_dir);
  replace(std::string(upgrade::kTemplateBaseUrlField), "https://templates.example/print/");
  return sql;
}

class StatementsTest : public engine_test::TempDirTest {
 protected:
  void MakeInstallation(const std::vector<std::string>& order,
                        const std::vector<std::string>& backup) {
    MakeDb(Path("order.dba"), order);
    MakeDb(Path("backup.dba"), backup, kPassword);
    MakeDb(Path("report.dbn"), kReportDbn);
    MakeDb(Path("code.dbn"), kCodeDbn);
  }

  // Runs the whole list with each database open at once, as the run's components hold
  // them; `pick` chooses the expected result of a step.
  void RunAll(int Step::*pick, const char* label) {
    std::map<Db, std::unique_ptr<Database>> dbs;
    dbs[kOrder] = Database::Open(Path("order.dba"), "");
    dbs[kBackup] = Database::Open(Path("backup.dba"), kPassword);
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
  MakeInstallation(kOldOrder, kOldBackup);
  RunAll(&Step::old_result, "old installation");
  RunAll(&Step::again_result, "upgraded installation, second run");

  // A few results the run relies on, read back.
  auto order = Database::Open(Path("order.dba"), "");
  EXPECT_EQ(engine_test::Rows(*order, "select pturl from report where id='pddymddky0'"),
            std::vector<std::string>{"https://templates.example/print/yd_std"});
  EXPECT_EQ(engine_test::Rows(*order, "select pturl from report where id='ht-1'"),
            std::vector<std::string>{"https://templates.example/print/htky_one"});
  EXPECT_EQ(engine_test::Rows(*order, "select exledit from userid"),
            std::vector<std::string>{"True"});
  EXPECT_EQ(engine_test::Rows(*order, "select type, lb, cp from tuser where 用户名='mall1'"),
            std::vector<std::string>{"TB|天猫|False"});
  EXPECT_EQ(engine_test::Rows(*order, "select cp from tuser where 用户名='shop1'"),
            std::vector<std::string>{"True"});
  EXPECT_EQ(engine_test::Rows(*order, "select 快递单号 from shou order by 快递单号"),
            (std::vector<std::string>{"B1", "B2", "YT2", "YT3"}));
  auto backup = Database::Open(Path("backup.dba"), kPassword);
  EXPECT_EQ(engine_test::Rows(*backup, "select 快递单号 from shou"),
            std::vector<std::string>{"B3"});
  EXPECT_EQ(engine_test::Rows(*backup, "select 省 from sheng order by 省"),
            (std::vector<std::string>{"内蒙古自治区", "北京", "甘肃省"}));
}

TEST_F(StatementsTest, CurrentInstallation) {
  MakeInstallation(kCurrentOrder, kCurrentBackup);
  RunAll(&Step::current_result, "current installation");
  auto order = Database::Open(Path("order.dba"), "");
  // The flag set to False stays False: statement 6 did not run.
  EXPECT_EQ(engine_test::Rows(*order, "select exledit from userid"),
            std::vector<std::string>{"False"});
}

// The probe fails on a code column too narrow for 'HTKY' even when no row matches, and a
// text column named group is accepted unbracketed.
TEST_F(StatementsTest, ProbeFailsOnNarrowCodeWithoutMatchingRow) {
  auto db = MakeDb(Path("order.dba"), {"CREATE TABLE report (id varchar(20), code varchar(2))"});
  EXPECT_THROW(db->Execute("update report set code='HTKY' where id='ht-1'"), engine::Error);
  db->Execute("alter table report alter column code varchar(20)");
  EXPECT_EQ(db->Execute("update report set code='HTKY' where id='ht-1'"), 0);
}

}  // namespace
