// Locate on an open query: finding each of n codes in an n-row result, for n from 12,500
// to 100,000. The total grows with n (one index build, then constant time per Locate), so
// a merge of n rows into m rows costs about n + m.
//
//   bench_locate [DIR]   (DIR: where the scratch database is made; default /tmp)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/database.h"
#include "platform/ado/ado.h"

namespace {

constexpr int kSizes[] = {12500, 25000, 50000, 100000};
constexpr int kRepeats = 5;

std::string Code(int i) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06d", i);
  return buffer;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = std::string(argc > 1 ? argv[1] : "/tmp") + "/vandrel_locate_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  const std::string path = scratch + "/code.dba";
  const int largest = kSizes[std::size(kSizes) - 1];

  auto start = std::chrono::steady_clock::now();
  {
    auto db = engine::Database::Create(path, "");
    db->Execute("create table code (id int, 代码 varchar(10), 省份 varchar(20), 地区 varchar(20))");
    for (int i = 1; i <= largest; ++i) {
      db->InsertRow("code", {{"id", engine::Value{int64_t{i}}},
                             {"代码", engine::Value{Code(i)}},
                             {"省份", engine::Value{std::string("province")}},
                             {"地区", engine::Value{"district " + std::to_string(i)}}});
    }
  }
  std::printf("made %d rows in %.2f s\n", largest,
              Seconds(std::chrono::steady_clock::now() - start));
  std::printf("%10s %10s %12s %12s %14s %14s %8s\n", "rows", "open s", "index s", "all s",
              "ns/locate", "ns/lookup", "found");

  std::mt19937 random(42);
  for (int n : kSizes) {
    std::vector<std::string> codes;
    for (int i = 1; i <= n; ++i) codes.push_back(Code(i));
    std::shuffle(codes.begin(), codes.end(), random);

    double best_open = 1e9;
    double best_first = 1e9;
    double best_rest = 1e9;
    int found = 0;
    for (int r = 0; r < kRepeats; ++r) {
      platform::TADOQuery query;
      query.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
      query.SQL.Add("select * from code where id <= " + std::to_string(n));
      auto t0 = std::chrono::steady_clock::now();
      query.Open();
      auto t1 = std::chrono::steady_clock::now();
      // The first Locate builds the index over the n rows; the others look up.
      found = query.Locate("代码", codes[0]) ? 1 : 0;
      auto t2 = std::chrono::steady_clock::now();
      for (size_t i = 1; i < codes.size(); ++i) found += query.Locate("代码", codes[i]) ? 1 : 0;
      auto t3 = std::chrono::steady_clock::now();
      best_open = std::min(best_open, Seconds(t1 - t0));
      best_first = std::min(best_first, Seconds(t2 - t1));
      best_rest = std::min(best_rest, Seconds(t3 - t2));
    }
    std::printf("%10d %10.4f %12.4f %12.4f %14.0f %14.0f %8d\n", n, best_open, best_first,
                best_first + best_rest, (best_first + best_rest) * 1e9 / n,
                best_rest * 1e9 / (n - 1), found);
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
