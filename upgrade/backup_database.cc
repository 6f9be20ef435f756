// The backup database upgrade: the order table probe that tells whether shou of order.dba
// has saddr, then the statements that bring backup.dba (password protected) to the current
// schema and content, then the check that the province row for 甘肃省 exists.
//
// Statement 1 is the probe: when backup.dba cannot be altered, the run halts. Every other
// statement has its own guard; the province check and its insert share one guard.
#include "platform/trace.h"
#include "upgrade/statement_texts.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

constexpr Guard probe = Guard::kProbe;
constexpr Guard own = Guard::kOwn;
constexpr When always = When::kAlways;
constexpr When saddr = When::kOrderHasSaddr;  // not sent at all without saddr in order.dba

// clang-format off
// Statements 1 to 21, in order.
constexpr Statement kBackupStatements[] = {
    /*  1 */ {probe, always, "alter table shou alter column 快递单号 varchar(255)"},
    /*  2 */ {own, always, "alter table shou alter column 固话 varchar(40)"},
    /*  3 */ {own, always, "alter table shou alter column 商家编码 varchar(50)"},
    /*  4 */ {own, always, "alter table shou alter column 品名 varchar(255)"},
    /*  5 */ {own, always, "alter table shou alter column 规格 varchar(255)"},
    /*  6 */ {own, always, "alter table jxc_citem add column shop varchar(50)"},
    /*  7 */ {own, always, "alter table jxc_citem add column lb varchar(32)"},
    /*  8 */ {own, always, "update jxc_citem set type=0,lb='OTHERS' where shop='admin'"},
    /*  9 */ {own, always, "update jxc_citem set lb='TB' where type<2 and lb is null and shop<>'admin'"},
    /* 10 */ {own, always, "alter table shou add column name varchar(32)"},
    /* 11 */ {own, always, "alter table shou add column sendname varchar(32)"},
    /* 12 */ {own, always, "alter table shou add column cpcode varchar(32)"},
    /* 13 */ {own, saddr, "alter table shou add column saddr varchar(255)"},
    /* 14 */ {own, always, "alter table shou add column oaid varchar(128)"},
    /* 15 */ {own, always, "alter table shou add column sendphone varchar(32)"},
    /* 16 */ {own, always, "alter table shou add column sltn int default 0"},
    /* 17 */ {own, always, "alter table shou add column name varchar(32)"},
    /* 18 */ {own, always, "alter table shou add column refound tinyint"},
    /* 19 */ {own, always, "alter table shou add column shop varchar(32)"},
    /* 20 */ {own, always, "alter table shou add column nation varchar(32)"},
    /* 21 */ {own, always, "update sheng set 省='内蒙古自治区' where 省='内蒙古'"},
};
// clang-format on

// Statements 22 and 23: the province check and the insert when the row is missing.
constexpr char kGansuCheck[] = "select 省 from sheng where 省='甘肃省'";
constexpr char kGansuInsert[] = "insert into sheng (省) values('甘肃省')";

}  // namespace

bool ProbeOrderSaddr(const Run& run) {
  // Not guarded: an order.dba that cannot be opened, or has no table shou, leaves the run.
  platform::TADOTable& table = run.ADOTable1;
  ConnectDatabase(table, run, "order.dba");
  table.SetTableName("shou");
  table.Open();
  const bool order_has_saddr = table.FindField("saddr");
  platform::TraceEvent(order_has_saddr ? "table shou has saddr" : "table shou has no saddr");
  table.Close();
  return order_has_saddr;
}

bool UpgradeBackupDatabase(const Run& run, bool order_has_saddr) {
  ConnectDatabase(run.ADOQuery1, run, BackupSuffix(run));

  if (!RunStatements(run, kBackupStatements, order_has_saddr)) {
    return false;  // the probe halted the run
  }

  GuardedBlock([&] {
    OpenQuery(run.ADOQuery1, kGansuCheck);
    if (run.ADOQuery1.RecordCount() == 0) Execute(run.ADOQuery1, kGansuInsert);
    run.ADOQuery1.Close();
  });
  return true;
}

namespace texts {
std::span<const Statement> BackupUpgrade() { return kBackupStatements; }
std::string_view GansuCheck() { return kGansuCheck; }
std::string_view GansuInsert() { return kGansuInsert; }
}  // namespace texts

}  // namespace upgrade
