/*
 * Maps positions to rowids through runs of consecutive numbers. push_back either extends the last
 * run or opens a new one, and lookups find a position's run by binary search over the run starts.
 */
#include "engine/rowid_list.h"

#include <algorithm>
#include <iterator>

namespace engine {

size_t RowidList::RunOf(size_t position) const {
  // The last run starting at or before `position`.
  auto after = std::upper_bound(start_.begin(), start_.end(), position);
  // The first run always starts at position 0, so for a valid position this never drops below
  // zero.
  return static_cast<size_t>(std::distance(start_.begin(), after)) - 1;
}

int64_t RowidList::operator[](size_t position) const {
  const size_t run = RunOf(position);
  return first_[run] + static_cast<int64_t>(position - start_[run]);
}

void RowidList::push_back(int64_t rowid) {
  // The last run goes on when `rowid` is the number after its last one.
  bool continues = false;
  if (!first_.empty()) {
    // For example, a run of first 10 starting at 3 with size_ 6 ends at 12, so 13 continues it.
    // The INT64_MAX check keeps last + 1 from overflowing.
    const int64_t last = first_.back() + static_cast<int64_t>(size_ - 1 - start_.back());
    continues = last != INT64_MAX && rowid == last + 1;
  }
  if (!continues) {
    first_.push_back(rowid);
    start_.push_back(size_);
  }
  ++size_;
}

std::vector<int64_t> RowidList::Slice(size_t begin, size_t end) const {
  std::vector<int64_t> rowids;
  rowids.reserve(end - begin);
  if (begin == end) return rowids;
  for (size_t run = RunOf(begin); rowids.size() < end - begin; ++run) {
    const size_t run_end = run + 1 < start_.size() ? start_[run + 1] : size_;
    for (size_t p = std::max(begin, start_[run]); p < std::min(end, run_end); ++p) {
      rowids.push_back(first_[run] + static_cast<int64_t>(p - start_[run]));
    }
  }
  return rowids;
}

}  // namespace engine
