// The order database schema upgrade: new tables, columns and indexes of order.dba and a few
// value corrections. One fixed list serves every age of installation: a change that is
// already present fails under its own guard and the list goes on.
//
// Statement 4 is the probe: when order.dba cannot be written (or report.code is too narrow
// for 'HTKY'), the run halts. Statements 5 and 6 share one guard, so the exledit flag is set
// on the existing rows only when the column is created. Statements 3 and 14 (the sender
// table and its unique index) run only in the relaunch modes.
#include "upgrade/statement_texts.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

constexpr Guard own = Guard::kOwn;
constexpr Guard probe = Guard::kProbe;
constexpr Guard block = Guard::kBlock;
constexpr When always = When::kAlways;
constexpr When relaunch = When::kRelaunchOnly;  // StartParam "9810" or "9800"

// The exledit block (statements 5 and 6).
constexpr int kExleditBlock = 1;

// clang-format off
// Statements 1 to 45, in order.
constexpr Statement kOrderSchemaStatements[] = {
    // New tables.
    /*  1 */ {own, always, "CREATE TABLE itemp (编号 autoincrement(1,1) primary key,gid TinyInt default 0,订单号 varchar(50),creatime varchar(20),paytime varchar(20),channel varchar(20),编码 varchar(20),品名 varchar(50),规格 varchar(50),单价 float default 0,数量 int default 1,金额 float default 0,id varchar(50))"},
    /*  2 */ {own, always, "CREATE TABLE itemlt (name varchar(50) primary key,l1 memo,l2 memo)"},
    /*  3 */ {own, relaunch, "CREATE TABLE sendn (id autoincrement(1,1) primary key,sendname varchar(50),sendphone varchar(50))"},
    // The probe.
    /*  4 */ {probe, always, "update report set code='HTKY' where id='ht-1'"},
    // The exledit flag.
    /*  5 */ {block, always, "alter table userid add column exledit Bit default true", kExleditBlock},
    /*  6 */ {block, always, "update userid set exledit=true", kExleditBlock},
    // Template catalogue columns and one code.
    /*  7 */ {own, always, "alter table report add column typtext3 varchar(50)"},
    /*  8 */ {own, always, "alter table report add column did varchar(32)"},
    /*  9 */ {own, always, "alter table report add column cmid varchar(32)"},
    /* 10 */ {own, always, "alter table report add column zjid tinyint"},
    /* 11 */ {own, always, "update report set code='SF' where id='sf-1'"},
    // The administrator's account type.
    /* 12 */ {own, always, "update tuser set type='OTHERS' where 用户名='admin'"},
    // Indexes.
    /* 13 */ {own, always, "CREATE INDEX index_shoushop ON shou (店铺)"},
    /* 14 */ {own, relaunch, "CREATE UNIQUE INDEX index_sendn ON sendn (sendphone)"},
    // Account table columns, first set (18 to 21 are written without "column").
    /* 15 */ {own, always, "alter table tuser add column sesst varchar(100)"},
    /* 16 */ {own, always, "alter table tuser add column sort smallint"},
    /* 17 */ {own, always, "alter table tuser add column address varchar(200)"},
    /* 18 */ {own, always, "alter table tuser add extime varchar(20)"},
    /* 19 */ {own, always, "alter table tuser add shopid varchar(50)"},
    /* 20 */ {own, always, "alter table tuser add down tinyint"},
    /* 21 */ {own, always, "alter table tuser add tbid tinyint"},
    // Order table columns (the backup database gets the same ones).
    /* 22 */ {own, always, "alter table shou add column cpcode varchar(32)"},
    /* 23 */ {own, always, "alter table shou add column oaid varchar(128)"},
    /* 24 */ {own, always, "alter table shou alter column 快递单号 varchar(255)"},
    /* 25 */ {own, always, "alter table shou add column sendname varchar(32)"},
    /* 26 */ {own, always, "alter table shou add column sendphone varchar(32)"},
    /* 27 */ {own, always, "alter table shou add column sltn int default 0"},
    /* 28 */ {own, always, "alter table shou add column name varchar(32)"},
    /* 29 */ {own, always, "alter table shou add column refound tinyint"},
    /* 30 */ {own, always, "alter table shou add column shop varchar(32)"},
    /* 31 */ {own, always, "alter table shou add column nation varchar(32)"},
    // Order item columns.
    /* 32 */ {own, always, "alter table itemp add column id varchar(50)"},
    /* 33 */ {own, always, "alter table itemp alter column id varchar(50)"},
    /* 34 */ {own, always, "alter table itemp alter column 品名 varchar(255)"},
    // Template catalogue columns, second set.
    /* 35 */ {own, always, "alter table report alter column code varchar(20)"},
    /* 36 */ {own, always, "alter table report alter column gname varchar(16)"},
    /* 37 */ {own, always, "alter table report add column pturl varchar(128)"},
    /* 38 */ {own, always, "alter table report add column wpid varchar(32)"},
    // Account table columns, second set.
    /* 39 */ {own, always, "alter table tuser add column prov varchar(32)"},
    /* 40 */ {own, always, "alter table tuser add column city varchar(32)"},
    /* 41 */ {own, always, "alter table tuser add column area varchar(32)"},
    /* 42 */ {own, always, "alter table tuser add column town varchar(32)"},
    /* 43 */ {own, always, "alter table tuser add column lb varchar(32)"},
    /* 44 */ {own, always, "alter table tuser add column shop varchar(32)"},
    /* 45 */ {own, always, "alter table tuser add column cp logical"},
};
// clang-format on

}  // namespace

bool UpgradeOrderSchema(const Run& run) {
  // The order database with an empty password clause; it replaces the backup connection
  // and stays for the account fix-ups and the later steps.
  ConnectDatabase(run.ADOQuery1, run, "order.dba;Jet OLEDB:Database Password=");
  return RunStatements(run, kOrderSchemaStatements);
}

namespace texts {
std::span<const Statement> OrderSchema() { return kOrderSchemaStatements; }
}  // namespace texts

}  // namespace upgrade
