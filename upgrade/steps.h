// The database steps of the upgrade run, in the order the run calls them. Each works on
// the run's components (see runner.h) and returns whether the run goes on where it can
// stop the run; every other step ends the run early only by a failure that leaves it.
#ifndef VANDREL_UPGRADE_STEPS_H_
#define VANDREL_UPGRADE_STEPS_H_

#include "upgrade/runner.h"

namespace upgrade {

// Corrects and imports print templates in order.dba (ADOQuery1 already connected).
void FixTemplateCatalogue(const Run& run);

// Whether table shou of order.dba has a field saddr (any letter case). Not guarded.
bool ProbeOrderSaddr(const Run& run);

// Brings backup.dba up to the current schema. False after its probe halted the run.
bool UpgradeBackupDatabase(const Run& run, bool order_has_saddr);

// Brings order.dba up to the current schema. False after its probe halted the run.
bool UpgradeOrderSchema(const Run& run);

// Normalises the account rows and makes sure an admin account exists.
void FixAccountRows(const Run& run);

// Carries template content from report.dbn into order.dba.
void SyncTemplateCatalogue(const Run& run);

// Removes duplicated area codes, merges code.dbn, normalises province names.
void RefreshPostalCodes(const Run& run);

// Deletes old printed orders and moves old orders from backup.dba into order.dba.
void TidyOrderHistory(const Run& run);

}  // namespace upgrade

#endif  // VANDREL_UPGRADE_STEPS_H_
