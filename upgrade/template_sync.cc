// Template catalogue sync: carries template content from the delivered catalogue
// report.dbn into the installation's report table of order.dba.
//
// The file is divided as the step is: guard A imports the "zdy-2" template; guard B
// reads the catalogue on ADOQuery2 and writes order.dba on ADOQuery1, first the did/wpid
// values of the "热敏" and "多打" templates (importing those the installation lacks), then
// nine passes that copy sort values. Values read from catalogue rows are bound as
// parameters of the statements, never joined into their text, so a quote in a value is
// stored like any other character.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/exception.h"
#include "upgrade/statement_texts.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

// The catalogue's sort value, read as text, as the number the statement assigns. A text
// that is not a number (the empty text of a row without a sort value, above all) would
// have left the statement without a value, so it fails the statement here.
engine::Value SortValue(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  if (!text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos) {
    errno = 0;
    long long whole = std::strtoll(begin, &end, 10);
    if (errno == 0 && end == begin + text.size()) return static_cast<int64_t>(whole);
    errno = 0;
    double real = std::strtod(begin, &end);
    if (errno == 0 && end == begin + text.size()) return real;
  }
  throw platform::EConvertError("'" + text + "' is not a valid sort value");
}

// clang-format off
// Guard A's import, and guard B's reads and writes.
constexpr char kCustomTemplateImport[] = "insert into report select * from report in '<AppDir>report.dbn' where id ='zdy-2'";
constexpr char kDeviceTemplates[] = "select id,did,wpid from report where (group='热敏' or group='多打')";
constexpr char kDeviceTemplateUpdate[] = "update report set did=:did,wpid=:wpid where id=:id";
constexpr char kCatalogueTemplateImport[] = "insert into report select * from report in '<AppDir>report.dbn' where id =:id";
constexpr char kSortUpdate[] = "update report set sort=:sort where id=:id";
// clang-format on

// The selections of the nine sort passes, in the order they run.
constexpr const char* kSortSelections[] = {
    "select id,sort from report where sort<1000",
    "select id,sort from report where code='SF'",
    "select id,sort from report where gname='国通'",
    "select id,sort from report where gname='安能'",
    "select id,sort from report where gname='跨越'",
    "select id,sort from report where gname='速尔'",
    "select id,sort from report where gname='如风达'",
    "select id,sort from report where gname='九曳'",
    "select id,sort from report where gname='德邦'",
};

// Guard B's reads of the catalogue on ADOQuery2 and writes to order.dba on ADOQuery1.
void SyncFromCatalogue(const Run& run) {
  platform::TADOQuery& catalogue_rows = run.ADOQuery2;
  ConnectDatabase(catalogue_rows, run, "report.dbn;Jet OLEDB:Database Password=");

  OpenQuery(catalogue_rows, kDeviceTemplates);
  for (catalogue_rows.First(); !catalogue_rows.Eof(); catalogue_rows.Next()) {
    const std::string id = catalogue_rows.FieldByName("id").AsString();
    const std::string wpid = catalogue_rows.FieldByName("wpid").AsString();
    const std::string did = catalogue_rows.FieldByName("did").AsString();
    int updated =
        Execute(run.ADOQuery1, kDeviceTemplateUpdate, {{"did", did}, {"wpid", wpid}, {"id", id}});
    if (updated == 0) {
      // The installation lacks the template: import the catalogue's whole row.
      Execute(run.ADOQuery1, StatementText(run, kCatalogueTemplateImport), {{"id", id}});
    }
  }

  for (const char* selection : kSortSelections) {
    OpenQuery(catalogue_rows, selection);
    for (catalogue_rows.First(); !catalogue_rows.Eof(); catalogue_rows.Next()) {
      const std::string id = catalogue_rows.FieldByName("id").AsString();
      const std::string sort = catalogue_rows.FieldByName("sort").AsString();
      Execute(run.ADOQuery1, kSortUpdate, {{"sort", SortValue(sort)}, {"id", id}});
    }
  }
}

}  // namespace

void SyncTemplateCatalogue(const Run& run) {
  // Guard A: the "zdy-2" template; an installation that has it already refuses it.
  RunStatement(run, StatementText(run, kCustomTemplateImport));

  // Guard B: the first failure ends the rest of the sync; the run goes on either way. Its
  // writes to order.dba are committed together when it ends, however it ends, instead of
  // one commit a statement: a failed statement still undoes only itself, and the
  // statements before it stay. A kill before that commit leaves the sync to the next run,
  // which makes it again from the catalogue.
  GuardedBlock([&] { InRowBatch(run.ADOQuery1, [&] { SyncFromCatalogue(run); }); });
}

namespace texts {
std::string_view CustomTemplateImport() { return kCustomTemplateImport; }
std::string_view DeviceTemplates() { return kDeviceTemplates; }
std::string_view DeviceTemplateUpdate() { return kDeviceTemplateUpdate; }
std::string_view CatalogueTemplateImport() { return kCatalogueTemplateImport; }
std::span<const char* const> SortSelections() { return kSortSelections; }
std::string_view SortUpdate() { return kSortUpdate; }
}  // namespace texts

}  // namespace upgrade
