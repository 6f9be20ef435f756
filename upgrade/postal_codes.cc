// Postal code table refresh: the installation's area codes (table code of order.dba)
// against the delivered code.dbn.
//
// Three stages. Stage 1 removes every code that occurs more than once, entirely; it has
// no guard, so its failure leaves the run. Stage 2 merges code.dbn row by row into the
// open result of "select * from code" on ADOQuery1, keyed by 代码 with Locate, under one
// guard: the update date of each catalogue row says whether its code is deleted
// ("2014-12-29"), has its district refreshed ("2017-12-21") or is added when missing
// (any other date); every row written is stamped "2017-12-31". Stage 3 normalises seven
// province names by fixed statements. Codes are bound as parameters of the deletions,
// never joined into their text.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/text.h"
#include "upgrade/statement_texts.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

constexpr const char* kStamp = "2017-12-31";

// The code in code page 936, as the byte rule reads it. A character the code page does not
// hold becomes "?", as the conversion of a wide text to ANSI text makes it.
std::string Cp936Code(const std::string& code) {
  if (std::all_of(code.begin(), code.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return code;  // ASCII reads the same in both encodings
  }
  try {
    return platform::Utf8ToCp936(code);
  } catch (const platform::Exception&) {
  }
  std::string bytes;
  for (size_t i = 0; i < code.size();) {
    unsigned char lead = static_cast<unsigned char>(code[i]);
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    n = std::min(n, code.size() - i);
    try {
      bytes += platform::Utf8ToCp936(std::string_view(code).substr(i, n));
    } catch (const platform::Exception&) {
      bytes += '?';
    }
    i += n;
  }
  return bytes;
}

// Whether the bytes 5 and 6 (counting from 1) of the code's code-page-936 form are "00".
// A code shorter than 6 bytes gives a shorter piece, which never equals "00".
bool HasDistrictZeros(const std::string& code) {
  std::string bytes = Cp936Code(code);
  return bytes.size() >= 6 && bytes.compare(4, 2, "00") == 0;
}

constexpr char kDuplicatedCodes[] = "select 代码 from code group by 代码 having count(代码)>1";
constexpr char kDuplicatedCodeDelete[] = "delete from code where 代码=:code";
constexpr char kAllCodes[] = "select * from code";

// Stage 1: every code that occurs more than once is removed, all its rows. Not guarded.
void RemoveDuplicatedCodes(const Run& run) {
  platform::TADOQuery& duplicates = run.ADOQuery1;
  OpenQuery(duplicates, kDuplicatedCodes);
  ConnectDatabase(run.ADOQuery2, run, "order.dba;Jet OLEDB:Database Password=");
  for (duplicates.First(); !duplicates.Eof(); duplicates.Next()) {
    Execute(run.ADOQuery2, kDuplicatedCodeDelete,
            {{"code", duplicates.FieldByName("代码").AsString()}});
  }
  ConnectDatabase(run.ADOQuery2, run, "code.dbn;Jet OLEDB:Database Password=");
}

// The rows of code.dbn, one by one, into the installation's table.
void MergeRows(platform::TADOQuery& source, platform::TADOQuery& installed) {
  for (source.First(); !source.Eof(); source.Next()) {
    const std::string date = source.FieldByName("更新日期").AsString();
    const std::string code = source.FieldByName("代码").AsString();
    if (date == "2014-12-29") {
      if (installed.Locate("代码", code)) installed.Delete();
    } else if (date == "2017-12-21") {
      if (installed.Locate("代码", code)) {
        installed.Edit();
        if (!HasDistrictZeros(code)) {
          installed.FieldByName("地区").SetAsString(source.FieldByName("地区").AsString());
        }
        installed.FieldByName("更新日期").SetAsString(kStamp);
        installed.Post();
      }
    } else if (!installed.Locate("代码", code)) {
      installed.Last();
      installed.Append();
      for (const char* field : {"代码", "省份", "城市", "地区", "邮编"}) {
        installed.FieldByName(field).SetAsString(source.FieldByName(field).AsString());
      }
      installed.FieldByName("更新日期").SetAsString(kStamp);
      installed.Post();
    }
  }
}

// Stage 2: code.dbn merged into the installation's table. The caller guards it; a failed
// save reaches ADOQuery1's post-error event, whose silent abort ends the merge here.
void MergeCatalogueCodes(const Run& run) {
  platform::TADOQuery& source = run.ADOQuery2;
  platform::TADOQuery& installed = run.ADOQuery1;
  OpenQuery(source, kAllCodes);
  OpenQuery(installed, kAllCodes);
  // The merge's saves and deletions are committed together when it ends, however it ends,
  // instead of one commit a row; a failed save still undoes only itself, and the rows
  // written before it stay.
  InRowBatch(installed, [&] { MergeRows(source, installed); });
}

constexpr Guard own = Guard::kOwn;
constexpr Guard block = Guard::kBlock;
constexpr When always = When::kAlways;

// The special regions' renames stand under one guard.
constexpr int kSpecialRegionsBlock = 1;

// clang-format off
// Stage 3: the municipalities gain their suffix, the special regions lose theirs.
constexpr Statement kProvinceNameStatements[] = {
    {own, always, "update code set 省份='北京市' where 省份='北京'"},
    {own, always, "update code set 省份='天津市' where 省份='天津'"},
    {own, always, "update code set 省份='上海市' where 省份='上海'"},
    {own, always, "update code set 省份='重庆市' where 省份='重庆'"},
    {block, always, "update code set 省份='台湾' where 省份='台湾省'", kSpecialRegionsBlock},
    {block, always, "update code set 省份='香港' where 省份='香港特别行政区'", kSpecialRegionsBlock},
    {block, always, "update code set 省份='澳门' where 省份='澳门特别行政区'", kSpecialRegionsBlock},
};
// clang-format on

}  // namespace

void RefreshPostalCodes(const Run& run) {
  RemoveDuplicatedCodes(run);

  GuardedBlock([&] { MergeCatalogueCodes(run); });

  RunStatements(run, kProvinceNameStatements);
}

namespace texts {
std::string_view DuplicatedCodes() { return kDuplicatedCodes; }
std::string_view DuplicatedCodeDelete() { return kDuplicatedCodeDelete; }
std::string_view AllCodes() { return kAllCodes; }
std::span<const Statement> ProvinceNames() { return kProvinceNameStatements; }
}  // namespace texts

}  // namespace upgrade
