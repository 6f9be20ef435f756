// The account table fix-ups: flags the accounts that still carry the placeholder password,
// labels the admin and marketplace accounts, makes sure an account named admin exists and
// renames the type code 'OT'. Runs on order.dba, on the connection the schema upgrade left.
//
// Steps 1 to 4 and 7 each have their own guard; the admin check and the insert (steps 5
// and 6) stand outside any guard, so a missing tuser leaves the run there.
#include "upgrade/statement_texts.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

constexpr Guard own = Guard::kOwn;
constexpr When always = When::kAlways;

// clang-format off
// Steps 1 to 4. Step 1 flags the accounts that still carry the one-character password '1'
// that accounts receive before their owner chooses one: cp = true marks them as needing a
// real password. The '1' is a fixed text of the product, not a secret: it opens no
// database and is compared only.
constexpr Statement kLabelStatements[] = {
    /* 1 */ {own, always, "update tuser set cp=true where 密码='1'"},
    /* 2 */ {own, always, "update tuser set lb='线下' where 用户名='admin'"},
    /* 3 */ {own, always, "update tuser set type='TB',lb='淘宝' where (type='TB' or type is null) and sess is not null"},
    /* 4 */ {own, always, "update tuser set type='TB',lb='天猫' where type='TM'"},
};
// clang-format on

// Steps 5 and 6: the admin row check and the insert of a missing admin row.
constexpr char kAdminCheck[] = "select * from tuser where 用户名='admin'";
constexpr char kAdminInsert[] = "insert into tuser (用户名,pv,lb) values('admin',1,'线下')";

// Step 7.
constexpr char kOtherAccountType[] = "update tuser set type='OTHERS' where type='OT'";

}  // namespace

void FixAccountRows(const Run& run) {
  RunStatements(run, kLabelStatements);

  // Not guarded: a failure here leaves the run. With an admin row present the query stays
  // open until step 7 closes it.
  OpenQuery(run.ADOQuery1, kAdminCheck);
  if (run.ADOQuery1.RecordCount() == 0) Execute(run.ADOQuery1, kAdminInsert);

  RunStatement(run, kOtherAccountType);
}

namespace texts {
std::span<const Statement> AccountLabels() { return kLabelStatements; }
std::string_view AdminCheck() { return kAdminCheck; }
std::string_view AdminInsert() { return kAdminInsert; }
std::string_view OtherAccountType() { return kOtherAccountType; }
}  // namespace texts

}  // namespace upgrade
