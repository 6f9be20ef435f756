// The index a cursor keeps for Locate on one column: the positions of its live rows by a
// mark of their equality keys. A short key (an area code, say) is its own mark, packed
// into eight bytes (engine::PackedEqualityKey); a longer one is marked by its hash. The
// index holds no texts, about fourteen bytes a row (a position's mark, its link in a bucket
// chain, and the buckets), so that a cursor over a large table that is searched row by row
// stays small. A lookup by a packed key is answered by the index alone; a lookup by a hash
// yields the positions of that hash, which the caller confirms against each row's own key,
// so that a collision of hashes costs a comparison, never a wrong row.
#ifndef VANDREL_PLATFORM_ADO_LOCATE_INDEX_H_
#define VANDREL_PLATFORM_ADO_LOCATE_INDEX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

class LocateIndex {
 public:
  // The mark under which a key is kept and looked up.
  using Mark = uint64_t;
  static Mark MarkOf(std::string_view key);
  // Whether two keys of mark `mark` are equal (a packed key), so that no row needs a look.
  static bool Exact(Mark mark) { return (mark & 0xFF) != kHashed; }

  // Lays out buckets for about `positions` positions, when none has been added yet.
  void Reserve(size_t positions);

  // Adds `position` under `mark`. A position is in the index at most once: adding one that
  // is there already is a caller's error.
  void Add(Mark mark, size_t position);
  // Removes `position`, which was added under `mark`; a position not there is left alone.
  void Remove(Mark mark, size_t position);

  // The smallest position added under `mark` for which `confirmed(position)` holds, or
  // none. `confirmed` is asked only for positions of that mark, and never for an exact one.
  template <class Confirm>
  std::optional<size_t> First(Mark mark, Confirm&& confirmed) const {
    std::optional<size_t> first;
    if (count_ == 0) return first;
    for (uint32_t p = heads_[Bucket(mark)]; p != kEnd; p = links_[p]) {
      if (marks_[p] != mark || (first && p > *first)) continue;
      if (Exact(mark) || confirmed(static_cast<size_t>(p))) first = p;
    }
    return first;
  }

  size_t size() const { return count_; }

 private:
  static constexpr uint32_t kEnd = UINT32_MAX;         // the end of a bucket's chain
  static constexpr uint32_t kAbsent = UINT32_MAX - 1;  // a position not in the index
  static constexpr uint64_t kHashed = 0xFF;            // the lowest byte of a hash's mark

  size_t Bucket(Mark mark) const {
    return static_cast<size_t>((mark * 0x9E3779B97F4A7C15u) >> 32) & mask_;
  }
  void Grow();
  void Link(uint32_t position);

  // By position, in blocks of a fixed size, so that the index grows a block at a time
  // and never holds a copy of itself while it grows.
  template <class T>
  class Blocks {
   public:
    T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const T& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    size_t size() const { return blocks_.size() << kShift; }
    // Makes positions below `n` valid, new ones holding `fill`.
    void Extend(size_t n, T fill) {
      while (size() < n) {
        blocks_.push_back(std::make_unique<T[]>(kSize));
        std::fill_n(blocks_.back().get(), kSize, fill);
      }
    }

   private:
    static constexpr size_t kShift = 12;
    static constexpr size_t kSize = size_t{1} << kShift;
    static constexpr size_t kMask = kSize - 1;
    std::vector<std::unique_ptr<T[]>> blocks_;
  };

  // By position: its mark, and the next position of its bucket (kEnd, or kAbsent).
  Blocks<Mark> marks_;
  Blocks<uint32_t> links_;
  // By bucket: the first position of its chain, or kEnd.
  std::vector<uint32_t> heads_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_ADO_LOCATE_INDEX_H_
