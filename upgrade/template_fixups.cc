// The template catalogue fix-ups (first database step of the run): address fix-ups and
// identifier changes in table report of order.dba, imports of missing templates from the
// delivered catalogue report.dbn, then one import that depends on what the table holds.
//
// The statements are a table in run order; each has its own guard. Only the check query
// before the conditional import stands outside any guard.
#include <string_view>

#include "upgrade/statement_texts.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

// The template base URL is embedded between single quotes in statements 1, 4 and 5; the
// build refuses a value that is not an https address ending in a slash, or that holds a
// quote and so could change what those statements do.
constexpr bool IsTemplateBaseUrl(std::string_view url) {
  return url.starts_with("https://") && url.size() > 8 && url.ends_with("/") &&
         url.find('\'') == std::string_view::npos;
}
static_assert(IsTemplateBaseUrl(VANDREL_TEMPLATE_BASE_URL),
              "VANDREL_TEMPLATE_BASE_URL must be an https address ending in a slash");

constexpr Guard own = Guard::kOwn;
constexpr When always = When::kAlways;

// clang-format off
// Statements 1 to 20, in order. <TemplateBaseUrl> is the template base URL of the run's
// settings and <AppDir> the application directory, both with their quotes doubled, so that
// even a setting given at start-up stays literal text.
constexpr Statement kFixupStatements[] = {
    // Address fix-ups and identifier changes.
    /*  1 */ {own, always, "update report set pturl='<TemplateBaseUrl>ymdd_std' where id='pddymdd0'"},
    /*  2 */ {own, always, "update report set id='pddymddky0' where id='pddymdd0'"},
    /*  3 */ {own, always, "update report set id='ymddky0' where id='ymdd0'"},
    /*  4 */ {own, always, "update report set pturl='<TemplateBaseUrl>'+LCase(code)+'_std' where numbo='PD' and id like '%0'"},
    /*  5 */ {own, always, "update report set pturl='<TemplateBaseUrl>'+LCase(code)+'_one' where numbo='PD' and id like '%-1'"},
    /*  6 */ {own, always, "update report set id='pddsxky0' where id='pddsx0'"},
    /*  7 */ {own, always, "update report set id='pddsxky0' where id='pddsx-2'"},
    /*  8 */ {own, always, "update report set id='sxky0' where id='sx0'"},
    /*  9 */ {own, always, "update report set id='sxky0' where id='sxcn-2'"},
    /* 10 */ {own, always, "update report set id='kye0' where id='ky0'"},
    /* 11 */ {own, always, "update report set id='kyecn-2' where id='kycn-2'"},
    /* 12 */ {own, always, "update report set id='pddkye0' where id='pddky0'"},
    /* 13 */ {own, always, "update report set id='kyecn-3' where id='kycn-3'"},
    /* 14 */ {own, always, "update report set gname='极兔(百世)' where gname='百世'"},
    /* 15 */ {own, always, "delete from report where code='SURE'"},
    /* 16 */ {own, always, "update report set id=mid(id,1,len(id)-4)+'0' where id like '%kycn-2'"},
    // Imports from the delivered catalogue.
    /* 17 */ {own, always, "insert into report select * from report in '<AppDir>report.dbn' where id ='srky0'"},
    /* 18 */ {own, always, "insert into report select * from report in '<AppDir>report.dbn' where id ='zjscn-1'"},
    /* 19 */ {own, always, "insert into report select * from report in '<AppDir>report.dbn' where id ='pddzjs-1'"},
    /* 20 */ {own, always, "insert into report select * from report in '<AppDir>report.dbn' where id ='taot0'"},
};
// clang-format on

// Statement 21: finds a template of the jt family already present, under its own
// identifier or as 'ht0'/'htcn-1' named for it.
// clang-format off
constexpr char kJtTemplateCheck[] = "select id from report where ((id ='ht0' or id='htcn-1') and name like '%极兔%') or id like 'jt%'";
// clang-format on

// clang-format off
// Statements 22 and 23, run only when the check found nothing.
constexpr Statement kJtImportStatements[] = {
    /* 22 */ {own, always, "insert into report select * from report in '<AppDir>report.dbn' where id ='jtht0'"},
    /* 23 */ {own, always, "insert into report select * from report in '<AppDir>report.dbn' where id ='jthtcn-1'"},
};
// clang-format on

}  // namespace

void FixTemplateCatalogue(const Run& run) {
  RunStatements(run, kFixupStatements);

  // The check query is not guarded: when report cannot be read at all, the failure leaves
  // the run. When it finds rows, the query is left open; the run's next ConnectDatabase
  // on ADOQuery1 closes it.
  OpenQuery(run.ADOQuery1, kJtTemplateCheck);
  if (run.ADOQuery1.RecordCount() == 0) {
    RunStatements(run, kJtImportStatements);
  }
}

namespace texts {
std::span<const Statement> TemplateFixups() { return kFixupStatements; }
std::string_view JtTemplateCheck() { return kJtTemplateCheck; }
std::span<const Statement> JtImports() { return kJtImportStatements; }
}  // namespace texts

}  // namespace upgrade
