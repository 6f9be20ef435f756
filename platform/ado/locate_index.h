// The index a cursor keeps for Locate on one column: the positions of its live rows by the
// hash of their equality keys. It holds no keys, only about twelve bytes a row (a
// position's hash and its link in a bucket chain, and the buckets), so that a cursor over a
// large table that is searched row by row stays small. A lookup yields the positions whose
// hash matches; the caller confirms each against the row's own key, which makes a
// collision of hashes cost a comparison, never a wrong row.
#ifndef VANDREL_PLATFORM_ADO_LOCATE_INDEX_H_
#define VANDREL_PLATFORM_ADO_LOCATE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

class LocateIndex {
 public:
  // The hash under which a key is kept and looked up.
  static uint32_t Hash(std::string_view key);

  // Makes room for positions below `positions` without growing again.
  void Reserve(size_t positions);

  // Adds `position` under `hash`. A position is in the index at most once: adding one that
  // is there already is a caller's error.
  void Add(uint32_t hash, size_t position);
  // Removes `position`, which was added under `hash`; a position not there is left alone.
  void Remove(uint32_t hash, size_t position);

  // The smallest position added under `hash` for which `confirmed(position)` holds, or
  // none. `confirmed` is asked only for positions whose hash is `hash`.
  template <class Confirm>
  std::optional<size_t> First(uint32_t hash, Confirm&& confirmed) const {
    std::optional<size_t> first;
    if (count_ == 0) return first;
    for (uint32_t p = heads_[hash & mask_]; p != kEnd; p = links_[p]) {
      if (hashes_[p] != hash || (first && p > *first)) continue;
      if (confirmed(static_cast<size_t>(p))) first = p;
    }
    return first;
  }

  size_t size() const { return count_; }

 private:
  static constexpr uint32_t kEnd = UINT32_MAX;         // the end of a bucket's chain
  static constexpr uint32_t kAbsent = UINT32_MAX - 1;  // a position not in the index

  void Grow();
  void Link(uint32_t position);

  // By position: its hash, and the next position of its bucket (kEnd, or kAbsent).
  std::vector<uint32_t> hashes_;
  std::vector<uint32_t> links_;
  // By bucket (the hash's low bits): the first position of its chain, or kEnd.
  std::vector<uint32_t> heads_;
  uint32_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_ADO_LOCATE_INDEX_H_
