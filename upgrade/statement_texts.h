// The texts the database steps send, named where the steps keep them, in run order: the
// statements test runs these same texts on the engine against whole installations, so a
// statement changed in a step is the statement tested. Texts hold the fields of runner.h
// (kAppDirField, kTemplateBaseUrlField) and named parameters (":id") as the steps send
// them; statement numbers are those of each step's comments.
#ifndef VANDREL_UPGRADE_STATEMENT_TEXTS_H_
#define VANDREL_UPGRADE_STATEMENT_TEXTS_H_

#include <span>
#include <string_view>

#include "upgrade/runner.h"

namespace upgrade::texts {

// Template catalogue fix-ups: statements 1 to 20, the check 21, the imports 22 and 23.
std::span<const Statement> TemplateFixups();
std::string_view JtTemplateCheck();
std::span<const Statement> JtImports();

// Backup database upgrade: statements 1 to 21, the province check 22 and its insert 23.
std::span<const Statement> BackupUpgrade();
std::string_view GansuCheck();
std::string_view GansuInsert();

// Order database schema upgrade: statements 1 to 45.
std::span<const Statement> OrderSchema();

// Account rows: steps 1 to 4, the admin check 5 and insert 6, the type fix 7.
std::span<const Statement> AccountLabels();
std::string_view AdminCheck();
std::string_view AdminInsert();
std::string_view OtherAccountType();

// Template catalogue sync: the zdy-2 import; the catalogue's templates with device
// identifiers, each written into order.dba (:did, :wpid, :id) or imported whole (:id); the
// nine sort selections, each row's sort written (:sort, :id).
std::string_view CustomTemplateImport();
std::string_view DeviceTemplates();
std::string_view DeviceTemplateUpdate();
std::string_view CatalogueTemplateImport();
std::span<const char* const> SortSelections();
std::string_view SortUpdate();

// Postal codes: the duplicated codes, each deleted (:code); every code, of code.dbn and of
// order.dba; the province names.
std::string_view DuplicatedCodes();
std::string_view DuplicatedCodeDelete();
std::string_view AllCodes();
std::span<const Statement> ProvinceNames();

}  // namespace upgrade::texts

#endif  // VANDREL_UPGRADE_STATEMENT_TEXTS_H_
