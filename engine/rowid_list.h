// The rowids of a result's rows, in the result's order, kept as runs of consecutive
// numbers: a table read in its own order, whose rows were added one after another, is a
// few runs whatever its size, where a list of numbers would hold eight bytes a row. A
// list without such runs holds sixteen bytes per run, so at most twice the plain list.
#ifndef VANDREL_ENGINE_ROWID_LIST_H_
#define VANDREL_ENGINE_ROWID_LIST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class RowidList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The rowid at `position`. REQUIRES: position < size().
  int64_t operator[](size_t position) const;

  // Adds `rowid` after the last one; any number, in any order, also one already listed.
  void push_back(int64_t rowid);

  // The rowids at the positions [begin, end), in order. REQUIRES: begin <= end <= size().
  std::vector<int64_t> Slice(size_t begin, size_t end) const;

 private:
  // Run k holds the rowids first_[k], first_[k] + 1, ... at the positions from start_[k] up
  // to the next run's start (or size_).
  std::vector<int64_t> first_;
  std::vector<size_t> start_;
  size_t size_ = 0;

  // The run holding `position`. REQUIRES: position < size_.
  size_t RunOf(size_t position) const;
};

}  // namespace engine

#endif  // VANDREL_ENGINE_ROWID_LIST_H_
