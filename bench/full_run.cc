// The whole upgrade run on a large generated installation, step by step, and a second run
// on the result: each step's wall time and peak resident memory.
//
//   bench_full_run [SCALE] [DIR]          generate, run twice, remove
//   bench_full_run --generate SCALE DIR   lay out the old installation in DIR and keep it
//   bench_full_run --generate-keyed SCALE DIR
//                                         the same with the counter key 编号 in shou
//   bench_full_run --run DIR              one run on the installation in DIR
//   bench_full_run --stage1 ROWS DIR      the removal of duplicated area codes alone, on
//                                         ROWS codes of which a tenth occur twice
//
// SCALE (default 1) multiplies the installation's size: at 1, order.dba holds 300,000
// orders, 50,000 area codes and 3,000 templates; backup.dba 1,000,000 orders of which a
// tenth fall under the move; code.dbn 50,000 area codes; report.dbn 3,000 templates.
// DIR (default /tmp) is where the scratch application directory is made; it is removed at
// the end. --generate lays out the same files the benchmark runs on, so that other
// programs can be measured on copies of them; --run then times the run as one process.
// With VANDREL_TRACE set, the runs are traced into that file as the updater traces a run,
// so the cost of the trace shows against a run without it.
//
// The installation is generated with the engine: distinct rows are inserted one by one,
// and the order tables are then grown by doubling ("insert into shou select * from shou"),
// which keeps the share of rows the move selects. --generate-keyed gives shou in both
// databases the counter key 编号 as its first column; the doubling then copies the other
// columns, so every row keeps a key of its own. order.dba's keys start above backup.dba's
// (archived orders keep their keys), except for deliberate twins of due backup.dba rows:
// kTwins that order.dba holds with the same key and the same contents (copied by an older
// updater), and kClashes whose key order.dba gives to a different order. The run calls
// the steps in the run's order with the run's components, as Timer2Timer does; peak
// memory is the resident high-water mark of the process, reset before every step
// (/proc/self/clear_refs).
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "platform/ado/ado.h"
#include "platform/form_control.h"
#include "platform/trace.h"
#include "platform/user_locale.h"
#include "settings/start_modes.h"
#include "upgrade/run.h"
#include "upgrade/runner.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::Value;
using Fields = std::vector<std::pair<std::string, Value>>;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Resets the process's resident high-water mark, where the kernel allows it.
void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  if (clear) clear << "5";
}

// The resident high-water mark in MiB: VmHWM, or the getrusage maximum without /proc.
double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The whole process's resident high-water mark, from its start.
void PrintProcessPeakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("process peak RSS %.1f MiB\n", usage.ru_maxrss / 1024.0);
}

class NoForm : public platform::FormControl {
 public:
  void EnableTimer1() override {}
  void CloseForm() override {}
  void Terminate() override {}
};

// The run's components over the installation in `dir`, started with "9800", as Form1
// holds them.
struct BenchRun {
  BenchRun(const std::string& dir, const upgrade::RunSettings& settings)
      : run{query1, query2, table1, state, form, settings} {
    state.AppDir = dir;
    state.StartParam = start_mode::kReleaseRelaunch;
  }
  BenchRun(const BenchRun&) = delete;
  BenchRun& operator=(const BenchRun&) = delete;

  platform::TADOQuery query1;
  platform::TADOQuery query2;
  platform::TADOTable table1;
  NoForm form;
  upgrade::ProcessState state;
  upgrade::Run run;
};

std::string Digits(long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
  return buffer;
}

struct Sizes {
  long orders;     // order.dba shou, after doubling
  long backups;    // backup.dba shou, after doubling
  long codes;      // area codes in order.dba and in code.dbn
  long templates;  // templates in order.dba and in report.dbn
};

// The columns of shou besides the counter key.
constexpr const char* kShouColumns =
    "订单号, 快递单号, 固话, 商家编码, 品名, 规格, 店铺, printime, outb, creatime";
constexpr const char* kShouDefinitions =
    "订单号 varchar(50), 快递单号 varchar(50), 固话 varchar(20), "
    "商家编码 varchar(20), 品名 varchar(100), 规格 varchar(100), 店铺 varchar(50), "
    "printime datetime, outb int, creatime varchar(20)";

// The counter key of shou in a keyed installation.
constexpr const char* kKey = "编号";

// Due backup.dba rows that a keyed order.dba holds under the same key: with the same
// contents (kTwins) and as a different order (kClashes).
constexpr long kTwins = 300;
constexpr long kClashes = 5;

constexpr const char* kCode =
    "create table code (代码 varchar(20), 省份 varchar(20), 城市 varchar(20), "
    "地区 varchar(20), 邮编 varchar(6), 更新日期 datetime)";

// The number of distinct orders behind `total` rows, and how often they are doubled.
struct Doubling {
  long base;
  int doublings;
  long Rows() const { return base << doublings; }
};

Doubling DoublingOf(long total) {
  Doubling d{total, 0};
  while (d.base > 4000) {
    d.base = (d.base + 1) / 2;
    ++d.doublings;
  }
  return d;
}

// `base` distinct orders, then doubled until there are at least `total`. Every tenth base
// order falls under the move: half of them printed before 2010, the other half printed at
// the time they were created. In order.dba some of the old ones are printed out (outb 2).
// With `first_key` above 0, shou has the counter key 编号 and the base orders take the
// keys from `first_key` on; the copies made by doubling take the counter's next ones.
void FillOrders(engine::Database& db, long total, bool backup, long first_key = 0) {
  const bool keyed = first_key > 0;
  db.Execute(std::string("create table shou (") +
             (keyed ? std::string(kKey) + " autoincrement(1,1) primary key, " : "") +
             kShouDefinitions + ")");
  const Doubling doubling = DoublingOf(total);
  for (long i = 0; i < doubling.base; ++i) {
    engine::DateTime printed{2016,
                             1 + static_cast<int>(i % 12),
                             1 + static_cast<int>(i % 28),
                             static_cast<int>(i % 24),
                             static_cast<int>(i % 60),
                             0};
    std::string created = "2016-01-01 00:00:00";
    if (i % 20 == 0) {
      printed.year = 2009;
    } else if (i % 20 == 10) {
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", printed.year, printed.month,
                    printed.day, printed.hour, printed.minute, printed.second);
      created = text;
    }
    int64_t outb = (!backup && i % 40 == 0) ? 2 : 1;
    Fields row;
    if (keyed) row.push_back({kKey, Value{int64_t{first_key + i}}});
    row.insert(row.end(), {{"订单号", Value{std::string("T") + Digits(i, 9)}},
                           {"快递单号", Value{std::string("YT") + Digits(i, 10)}},
                           {"固话", Value{std::string("010-12345678")}},
                           {"商家编码", Value{std::string("SKU") + Digits(i % 500, 4)}},
                           {"品名", Value{std::string("茶杯")}},
                           {"规格", Value{std::string("白色 大号")}},
                           {"店铺", Value{std::string("店铺") + std::to_string(i % 7)}},
                           {"printime", Value{printed}},
                           {"outb", Value{outb}},
                           {"creatime", Value{created}}});
    db.InsertRow("shou", row);
  }
  const std::string copy = keyed ? std::string("insert into shou (") + kShouColumns + ") select " +
                                       kShouColumns + " from shou"
                                 : std::string("insert into shou select * from shou");
  for (int d = 0; d < doubling.doublings; ++d) db.Execute(copy);
}

// A counter key as decimal text.
std::string KeyText(const Value& key) {
  if (const int64_t* n = std::get_if<int64_t>(&key)) return std::to_string(*n);
  if (const double* d = std::get_if<double>(&key)) return std::to_string(std::llround(*d));
  return "Null";
}

// Keyed installations: gives order.dba (`order`) twins of due backup.dba (`backup`) rows,
// spread evenly over them: kTwins with the same key and contents, kClashes with the same
// key and a different order, printed in 2016 (not due; never printed out). Returns the
// number of each made (fewer when fewer rows are due).
std::pair<long, long> AddTwins(engine::Database& order, engine::Database& backup) {
  const engine::RowSet due = backup.Query(
      std::string("select ") + kKey +
          " from shou where printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime "
          "order by " +
          kKey,
      {{"star", Value{engine::DateTime{2010, 1, 1, 0, 0, 0}}}});
  const long wanted = kTwins + kClashes;
  const long picked = std::min<long>(wanted, static_cast<long>(due.rows.size()));
  if (picked == 0) return {0, 0};
  const long clashes = picked * kClashes / wanted;
  std::string keys;
  for (long j = 0; j < picked - clashes; ++j) {
    const size_t at = static_cast<size_t>(j * static_cast<long>(due.rows.size()) / picked);
    keys += (keys.empty() ? "" : ",") + KeyText(due.rows[at][0]);
  }
  const engine::RowSet twins =
      backup.Query(std::string("select * from shou where ") + kKey + " in (" + keys + ")");
  for (const std::vector<Value>& values : twins.rows) {
    Fields row;
    for (size_t c = 0; c < values.size(); ++c) row.push_back({twins.columns[c].name, values[c]});
    order.InsertRow("shou", row);
  }
  for (long j = picked - clashes; j < picked; ++j) {
    const size_t at = static_cast<size_t>(j * static_cast<long>(due.rows.size()) / picked);
    const Value key = due.rows[at][0];
    order.InsertRow("shou", Fields{{kKey, key},
                                   {"订单号", Value{"X" + KeyText(key)}},
                                   {"快递单号", Value{"YX" + KeyText(key)}},
                                   {"店铺", Value{std::string("店铺0")}},
                                   {"printime", Value{engine::DateTime{2016, 3, 4, 5, 6, 7}}},
                                   {"outb", Value{int64_t{1}}},
                                   {"creatime", Value{std::string("2016-01-01 00:00:00")}}});
  }
  return {static_cast<long>(twins.rows.size()), clashes};
}

// Area codes: the installation's with one code in `duplicate_every` occurring twice;
// code.dbn's with every kind of update date and some codes the installation lacks.
void FillCodes(engine::Database& db, long count, bool source, long duplicate_every = 1000) {
  db.Execute(kCode);
  const engine::DateTime old_date{2010, 1, 1, 0, 0, 0};
  for (long i = 0; i < count; ++i) {
    long number = source ? i + count / 10 : i;  // a tenth of the source codes are new
    engine::DateTime date = old_date;
    if (source) {
      switch (i % 10) {
        case 0:
          date = {2014, 12, 29, 0, 0, 0};
          break;
        case 1:
        case 2:
          date = {2017, 12, 21, 0, 0, 0};
          break;
        default:
          date = {2016, 5, 1, 0, 0, 0};
          break;
      }
    }
    Fields row{{"代码", Value{Digits(110000 + number, 6)}},
               {"省份", Value{std::string(i % 50 == 0 ? "北京" : "河北省")}},
               {"城市", Value{std::string("石家庄")}},
               {"地区", Value{std::string("地区") + std::to_string(number)}},
               {"邮编", Value{Digits(number % 1000000, 6)}},
               {"更新日期", Value{date}}};
    db.InsertRow("code", row);
    if (!source && i % duplicate_every == 7 % duplicate_every) {
      db.InsertRow("code", row);  // a duplicated code
    }
  }
}

void FillTemplates(engine::Database& db, long count, bool catalogue) {
  db.Execute(
      "create table report (id varchar(20) primary key, name varchar(50), code varchar(10), "
      "numbo varchar(10), gname varchar(10), group varchar(20), sort int" +
      std::string(catalogue ? ", typtext3 varchar(50), did varchar(32), cmid varchar(32), "
                              "zjid tinyint, pturl varchar(128), wpid varchar(32))"
                            : ")"));
  static const char* kGroups[] = {"热敏", "多打", "普通", "普通"};
  static const char* kNames[] = {"国通", "安能", "跨越", "速尔", "如风达",
                                 "九曳", "德邦", "圆通", "中通", "韵达"};
  // The catalogue holds a tenth more templates than the installation.
  long first = catalogue ? 0 : count / 10;
  for (long i = first; i < count; ++i) {
    Fields row{{"id", Value{std::string("t") + Digits(i, 6)}},
               {"name", Value{std::string("模板") + std::to_string(i)}},
               {"code", Value{std::string(i % 25 == 0 ? "SF" : "YTO")}},
               {"numbo", Value{std::string(i % 3 == 0 ? "PD" : "CN")}},
               {"gname", Value{std::string(kNames[i % 10])}},
               {"group", Value{std::string(kGroups[i % 4])}},
               {"sort", Value{int64_t{catalogue ? 500 + i : i}}}};
    if (catalogue) {
      row.push_back({"did", Value{std::string("D") + std::to_string(i)}});
      row.push_back({"wpid", Value{std::string("W") + std::to_string(i)}});
    }
    db.InsertRow("report", row);
  }
}

// Lays out the old installation in `dir`; with `keyed`, shou has the counter key and
// order.dba the twins of AddTwins.
void Generate(const std::string& dir, const Sizes& sizes, const std::string& password,
              bool keyed = false) {
  // backup.dba's keys run from 1; order.dba's from above the last of them.
  const long backup_first_key = keyed ? 1 : 0;
  const long order_first_key = keyed ? DoublingOf(sizes.backups).Rows() + 1 : 0;
  {
    auto order = engine::Database::Create(dir + "order.dba", "");
    FillTemplates(*order, sizes.templates, false);
    FillOrders(*order, sizes.orders, false, order_first_key);
    FillCodes(*order, sizes.codes, false);
    order->Execute("create table userid (id varchar(20) primary key, name varchar(50))");
    order->Execute(
        "create table tuser (用户名 varchar(50), 密码 varchar(50), type varchar(10), "
        "sess varchar(100), pv int)");
    order->Execute("insert into tuser (用户名, 密码, type) values ('shop1', 'x', 'TM')");
  }
  {
    auto backup = engine::Database::Create(dir + "backup.dba", password);
    FillOrders(*backup, sizes.backups, true, backup_first_key);
    backup->Execute(
        "create table jxc_citem (id autoincrement(1,1) primary key, name varchar(50), type int)");
    backup->Execute("create table sheng (省 varchar(50))");
    if (keyed) {
      auto order = engine::Database::Open(dir + "order.dba", "");
      const auto [twins, clashes] = AddTwins(*order, *backup);
      std::printf(
          "order.dba holds %ld due backup.dba rows under their key, %ld of them as "
          "a different order\n",
          twins + clashes, clashes);
    }
  }
  {
    auto catalogue = engine::Database::Create(dir + "report.dbn", "");
    FillTemplates(*catalogue, sizes.templates, true);
  }
  {
    auto codes = engine::Database::Create(dir + "code.dbn", "");
    FillCodes(*codes, sizes.codes, true);
  }
}

long Count(const std::string& path, const std::string& password, const std::string& sql) {
  auto db = engine::Database::Open(path, password);
  engine::RowSet rows = db->Query(sql);
  if (rows.rows.empty()) return -1;
  const Value& v = rows.rows[0][0];
  if (const int64_t* n = std::get_if<int64_t>(&v)) return static_cast<long>(*n);
  if (const double* d = std::get_if<double>(&v)) return static_cast<long>(*d);
  return -1;
}

// One run: the steps in the run's order, each timed; stops where the run would stop.
void RunOnce(const char* title, const std::string& dir, const upgrade::RunSettings& settings) {
  BenchRun components(dir, settings);
  upgrade::Run& run = components.run;
  upgrade::RunSteps steps = upgrade::DefaultRunSteps(platform::DefaultUserLocale());
  bool order_has_saddr = false;
  bool go_on = true;

  struct Step {
    const char* name;
    std::function<void()> body;
  };
  const std::vector<Step> sequence = {
      {"FixTemplateCatalogue",
       [&] {
         upgrade::ConnectDatabase(components.query1, run, "order.dba");
         steps.FixTemplateCatalogue(run);
       }},
      {"UpgradeSettingsFiles", [&] { go_on = steps.UpgradeSettingsFiles(run); }},
      {"ProbeOrderSaddr", [&] { order_has_saddr = steps.ProbeOrderSaddr(run); }},
      {"NormaliseDateFormats", [&] { steps.NormaliseDateFormats(run); }},
      {"UpgradeBackupDatabase", [&] { go_on = steps.UpgradeBackupDatabase(run, order_has_saddr); }},
      {"UpgradeOrderSchema", [&] { go_on = steps.UpgradeOrderSchema(run); }},
      {"FixAccountRows", [&] { steps.FixAccountRows(run); }},
      {"UpgradeCourierList", [&] { steps.UpgradeCourierList(run); }},
      {"SyncTemplateCatalogue", [&] { steps.SyncTemplateCatalogue(run); }},
      {"RefreshPostalCodes", [&] { steps.RefreshPostalCodes(run); }},
      {"TidyOrderHistory", [&] { steps.TidyOrderHistory(run); }},
  };

  std::printf("\n%s\n%-24s %10s %14s\n", title, "step", "seconds", "peak RSS MiB");
  double total = 0;
  for (const Step& step : sequence) {
    ResetPeakMemory();
    Clock::time_point start = Clock::now();
    try {
      step.body();
    } catch (const std::exception& e) {
      std::printf("%-24s failed, the run ends here: %s\n", step.name, e.what());
      return;
    }
    double seconds = Seconds(Clock::now() - start);
    total += seconds;
    std::printf("%-24s %10.3f %14.1f\n", step.name, seconds, PeakMemoryMiB());
    std::fflush(stdout);
    if (!go_on) {
      std::printf("the run stopped after %s\n", step.name);
      return;
    }
  }
  std::printf("%-24s %10.3f\n", "whole run", total);
}

// Makes a fresh scratch folder under `parent`; exits on failure.
std::string ScratchDir(const std::string& parent, const char* name) {
  std::string pattern = parent + "/" + name + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

Sizes SizesAt(double scale) {
  return {std::lround(300000 * scale), std::lround(1000000 * scale), std::lround(50000 * scale),
          std::lround(3000 * scale)};
}

// Stage 1 of the postal code refresh alone: `rows` area codes of which every tenth occurs
// twice, and no code.dbn, so the merge ends at once and only the province statements
// follow. Prints the step's time per duplicated code.
int Stage1(long rows, const std::string& parent) {
  const std::string dir = ScratchDir(parent, "vandrel_stage1") + "/";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  {
    auto order = engine::Database::Create(dir + "order.dba", "");
    FillCodes(*order, rows, false, 10);
  }
  const long duplicated = Count(dir + "order.dba", "", "select count(*) from code") - rows;
  const upgrade::RunSettings settings = upgrade::LoadRunSettings();
  BenchRun components(dir, settings);
  upgrade::ConnectDatabase(components.query1, components.run, "order.dba");
  upgrade::RunSteps steps = upgrade::DefaultRunSteps(platform::DefaultUserLocale());
  Clock::time_point start = Clock::now();
  steps.RefreshPostalCodes(components.run);
  const double seconds = Seconds(Clock::now() - start);
  std::printf("%ld codes, %ld duplicated: %.3f s, %.1f us per duplicated code; %ld rows left\n",
              rows, duplicated, seconds, seconds * 1e6 / static_cast<double>(duplicated),
              Count(dir + "order.dba", "", "select count(*) from code"));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_full_run [SCALE] [DIR]\n"
               "       bench_full_run --generate SCALE DIR\n"
               "       bench_full_run --generate-keyed SCALE DIR\n"
               "       bench_full_run --run DIR\n"
               "       bench_full_run --stage1 ROWS DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const upgrade::RunSettings settings = upgrade::LoadRunSettings();
  if (mode == "--generate" || mode == "--generate-keyed") {
    if (argc != 4 || !(std::atof(argv[2]) > 0)) return Usage();
    const std::string dir = std::string(argv[3]) + "/";
    std::error_code error;
    std::filesystem::create_directories(argv[3], error);
    if (error || !std::filesystem::is_empty(argv[3], error)) {
      std::fprintf(stderr, "bench_full_run: %s must be a new or empty folder\n", argv[3]);
      return 1;
    }
    Clock::time_point start = Clock::now();
    Generate(dir, SizesAt(std::atof(argv[2])), settings.backup_password,
             mode == "--generate-keyed");
    std::printf("generated in %.1f s in %s\n", Seconds(Clock::now() - start), argv[3]);
    return 0;
  }
  if (mode == "--run") {
    if (argc != 3) return Usage();
    const std::string dir = std::string(argv[2]) + "/";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    platform::StartRunTrace(std::string(start_mode::kReleaseRelaunch), "bench");
    RunOnce("run", dir, settings);
    platform::EndRunTrace();
    PrintProcessPeakMemory();
    return 0;
  }
  if (mode == "--stage1") {
    if (argc != 4 || std::atol(argv[2]) < 10) return Usage();
    return Stage1(std::atol(argv[2]), argv[3]);
  }
  if (argc > 3) return Usage();
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(scale > 0)) return Usage();
  const std::string pattern = ScratchDir(argc > 2 ? argv[2] : "/tmp", "vandrel_full_run");
  const std::string dir = pattern + "/";
  // The run's regional settings live in the scratch folder, not the user's.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

  const Sizes sizes = SizesAt(scale);

  Clock::time_point start = Clock::now();
  Generate(dir, sizes, settings.backup_password);
  std::printf(
      "generated in %.1f s: order.dba %ld orders, backup.dba %ld orders, "
      "%ld area codes, %ld templates\n",
      Seconds(Clock::now() - start), Count(dir + "order.dba", "", "select count(*) from shou"),
      Count(dir + "backup.dba", settings.backup_password, "select count(*) from shou"), sizes.codes,
      sizes.templates);

  platform::StartRunTrace(std::string(start_mode::kReleaseRelaunch), "bench");
  RunOnce("first run", dir, settings);
  RunOnce("second run, on the result", dir, settings);
  platform::EndRunTrace();

  std::printf("\nafterwards: order.dba %ld orders, backup.dba %ld orders, %ld area codes\n",
              Count(dir + "order.dba", "", "select count(*) from shou"),
              Count(dir + "backup.dba", settings.backup_password, "select count(*) from shou"),
              Count(dir + "order.dba", "", "select count(*) from code"));
  PrintProcessPeakMemory();

  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
