// The Locate index against a plain list of (mark, position) pairs: the same operations on
// both, the same answers, whatever the marks share; a packed key's mark is answered without
// asking for a confirmation.
#include "platform/ado/locate_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <utility>

namespace {

using platform::LocateIndex;

using Mark = LocateIndex::Mark;

// The reference: every (mark, position) added and not removed.
struct Reference {
  std::set<std::pair<Mark, size_t>> entries;

  std::optional<size_t> First(Mark mark, const std::set<size_t>& confirmed) const {
    for (auto it = entries.lower_bound({mark, 0}); it != entries.end() && it->first == mark; ++it) {
      if (LocateIndex::Exact(mark) || confirmed.count(it->second)) return it->second;
    }
    return std::nullopt;
  }
};

TEST(LocateIndexTest, AgreesWithAListThroughAddsRemovesAndGrowth) {
  struct Case {
    const char* name;
    uint32_t hashes;  // how many distinct hashes the positions share
    size_t positions;
    bool packed;  // the marks of packed keys, else of hashes
  };
  const Case cases[] = {
      {"one hash for every row", 1, 200, false},
      {"a few hashes, long chains", 7, 2000, false},
      {"hashes whose low bits agree", 0, 3000, false},  // 0: multiples of 2^20
      {"mostly distinct hashes", 1u << 30, 20000, false},
      {"a few packed keys", 7, 2000, true},
      {"mostly distinct packed keys", 1u << 30, 20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(42);
    auto hash_of = [&](size_t position) -> Mark {
      const Mark value =
          c.hashes == 0 ? Mark{position % 5} << 20 : Mark{(position * 2654435761u) % c.hashes};
      // A packed key's lowest byte is at most 0x80; a hash's is 0xFF.
      return c.packed ? value << 8 | 0x80 : value << 8 | 0xFF;
    };
    LocateIndex index;
    // Buckets laid out for half the rows: the rest make them grow.
    index.Reserve(c.positions / 2);
    Reference reference;
    std::vector<Mark> hash_at(c.positions);
    // Rows appended in order, some removed and added again under another hash, as a
    // cursor's deletes and edits of the key column do.
    for (size_t p = 0; p < c.positions; ++p) {
      hash_at[p] = hash_of(p);
      index.Add(hash_at[p], p);
      reference.entries.insert({hash_at[p], p});
      if (p % 3 == 2) {
        size_t victim = random() % (p + 1);
        if (reference.entries.erase({hash_at[victim], victim})) {
          index.Remove(hash_at[victim], victim);
          if (random() % 2) {
            hash_at[victim] = hash_of(victim + 1);
            index.Add(hash_at[victim], victim);
            reference.entries.insert({hash_at[victim], victim});
          }
        }
      }
    }
    // Removing what is not there changes nothing.
    index.Remove(hash_at[0] + 256, 0);
    index.Remove(hash_at[0], c.positions + 10);
    ASSERT_EQ(index.size(), reference.entries.size());

    // Each lookup, with a confirmation that accepts every other position.
    std::set<size_t> odd, all;
    for (size_t p = 0; p < c.positions; ++p) {
      all.insert(p);
      if (p % 2) odd.insert(p);
    }
    std::set<Mark> hashes(hash_at.begin(), hash_at.end());
    hashes.insert(c.packed ? 0xdeadbe80 : 0xdeadbeff);
    for (Mark h : hashes) {
      for (const std::set<size_t>* confirmed : {&all, &odd}) {
        std::vector<size_t> asked;
        std::optional<size_t> got = index.First(h, [&](size_t p) {
          asked.push_back(p);
          return confirmed->count(p) > 0;
        });
        EXPECT_EQ(got, reference.First(h, *confirmed)) << "hash " << h;
        for (size_t p : asked) EXPECT_EQ(hash_at[p], h) << "asked about a row of another mark";
        if (c.packed) {
          EXPECT_TRUE(asked.empty()) << "asked to confirm a packed key";
        }
      }
    }
  }
}

}  // namespace
