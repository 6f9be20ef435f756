// The rowid list against a plain list of numbers: the same rowids at every position and in
// every slice, whatever runs the numbers make.
#include "engine/rowid_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using engine::RowidList;

TEST(RowidListTest, AgreesWithAPlainList) {
  // A fixed seed makes the gapped and random cases the same on every run.
  std::mt19937 random(7);
  struct Case {
    const char* name;
    std::vector<int64_t> rowids;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one", {5}},
      {"a table read in its own order", {}},
      {"gaps left by deleted rows", {}},
      {"a rowid taken again after the last row went", {1, 2, 3, 3}},
      {"descending", {9, 8, 7, 6}},
      {"the largest and smallest rowids",
       {INT64_MAX - 1, INT64_MAX, INT64_MIN, INT64_MIN + 1, -1, 0, 1}},
      {"no two consecutive", {}},
      {"random", {}},
  };
  // The filling loops find their cases by position in the list above, so reordering or inserting
  // cases there breaks them; this one is the consecutive run 1 to 5000.
  for (int64_t r = 1; r <= 5000; ++r) cases[2].rowids.push_back(r);
  for (int64_t r = 1; r <= 5000; ++r) {
    // Roughly one rowid in seven is skipped, leaving irregular gaps.
    if (random() % 7 != 0) cases[3].rowids.push_back(r);
  }
  // Even numbers 2 to 2000, each a step of two from the last.
  for (int64_t r = 1; r <= 1000; ++r) cases[7].rowids.push_back(2 * r);
  for (int i = 0; i < 1000; ++i) cases[8].rowids.push_back(static_cast<int64_t>(random() % 50));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowidList list;
    for (int64_t rowid : c.rowids) list.push_back(rowid);
    // ASSERT ends this case on a size mismatch, so indexing below stays in range.
    ASSERT_EQ(list.size(), c.rowids.size());
    EXPECT_EQ(list.empty(), c.rowids.empty());
    for (size_t i = 0; i < c.rowids.size(); ++i) ASSERT_EQ(list[i], c.rowids[i]) << i;
    const size_t n = c.rowids.size();
    for (size_t begin : {size_t{0}, n / 3, n / 2, n}) {
      // With n = 7 and begin = 2, ends are 2, 4 and 7, so empty slices are checked too.
      for (size_t end : {begin, begin + (n - begin) / 2, n}) {
        std::vector<int64_t> expected(c.rowids.begin() + static_cast<ptrdiff_t>(begin),
                                      c.rowids.begin() + static_cast<ptrdiff_t>(end));
        EXPECT_EQ(list.Slice(begin, end), expected) << begin << ".." << end;
      }
    }
  }
}

}  // namespace
