// The Locate index against a plain list of (hash, position) pairs: the same operations on
// both, the same answers, whatever the hashes share.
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

// The reference: every (hash, position) added and not removed.
struct Reference {
  std::set<std::pair<uint32_t, size_t>> entries;

  std::optional<size_t> First(uint32_t hash, const std::set<size_t>& confirmed) const {
    for (const auto& [h, p] : entries) {
      if (h == hash && confirmed.count(p)) return p;
    }
    return std::nullopt;
  }
};

TEST(LocateIndexTest, AgreesWithAListThroughAddsRemovesAndGrowth) {
  struct Case {
    const char* name;
    uint32_t hashes;  // how many distinct hashes the positions share
    size_t positions;
  };
  const Case cases[] = {
      {"one hash for every row", 1, 200},
      {"a few hashes, long chains", 7, 2000},
      {"hashes whose low bits agree", 0, 3000},  // 0: multiples of 2^20, one bucket
      {"mostly distinct hashes", 1u << 30, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(42);
    auto hash_of = [&](size_t position) -> uint32_t {
      if (c.hashes == 0) return static_cast<uint32_t>((position % 5) << 20);
      return static_cast<uint32_t>((position * 2654435761u) % c.hashes);
    };
    LocateIndex index;
    Reference reference;
    std::vector<uint32_t> hash_at(c.positions);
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
    index.Remove(hash_at[0] + 1, 0);
    index.Remove(hash_at[0], c.positions + 10);
    ASSERT_EQ(index.size(), reference.entries.size());

    // Each lookup, with a confirmation that accepts every other position.
    std::set<size_t> odd, all;
    for (size_t p = 0; p < c.positions; ++p) {
      all.insert(p);
      if (p % 2) odd.insert(p);
    }
    std::set<uint32_t> hashes(hash_at.begin(), hash_at.end());
    hashes.insert(0xdeadbeef);
    for (uint32_t h : hashes) {
      for (const std::set<size_t>* confirmed : {&all, &odd}) {
        std::vector<size_t> asked;
        std::optional<size_t> got = index.First(h, [&](size_t p) {
          asked.push_back(p);
          return confirmed->count(p) > 0;
        });
        EXPECT_EQ(got, reference.First(h, *confirmed)) << "hash " << h;
        for (size_t p : asked) EXPECT_EQ(hash_at[p], h) << "asked about a row of another hash";
      }
    }
  }
}

}  // namespace
