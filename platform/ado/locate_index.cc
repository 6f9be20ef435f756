#include "platform/ado/locate_index.h"

#include <functional>
#include <stdexcept>

#include "engine/equality.h"

namespace platform {

LocateIndex::Mark LocateIndex::MarkOf(std::string_view key) {
  if (std::optional<uint64_t> packed = engine::PackedEqualityKey(key)) return *packed;
  return (static_cast<uint64_t>(std::hash<std::string_view>{}(key)) << 8) | kHashed;
}

void LocateIndex::Reserve(size_t positions) {
  // Half as many buckets as positions: chains of two on average, read from memory. The
  // buckets are laid out before the first position is added, so as not to grow soon.
  if (count_ != 0) return;
  size_t buckets = 16;
  while (buckets < positions / 2) buckets *= 2;
  if (buckets > heads_.size()) {
    heads_.assign(buckets, kEnd);
    mask_ = buckets - 1;
  }
}

void LocateIndex::Add(Mark mark, size_t position) {
  if (position >= kAbsent) throw std::length_error("a cursor of too many rows to index");
  if (position >= links_.size()) {
    links_.Extend(position + 1, kAbsent);
    marks_.Extend(position + 1, 0);
  }
  if (count_ + 1 > 2 * heads_.size()) Grow();
  marks_[position] = mark;
  Link(static_cast<uint32_t>(position));
  ++count_;
}

void LocateIndex::Remove(Mark mark, size_t position) {
  if (position >= links_.size() || links_[position] == kAbsent || count_ == 0) return;
  for (uint32_t* p = &heads_[Bucket(mark)]; *p != kEnd; p = &links_[*p]) {
    if (*p == position) {
      *p = links_[position];
      links_[position] = kAbsent;
      --count_;
      return;
    }
  }
}

void LocateIndex::Link(uint32_t position) {
  uint32_t& head = heads_[Bucket(marks_[position])];
  links_[position] = head;
  head = position;
}

// Doubles the buckets and moves every chain's positions into the new ones.
void LocateIndex::Grow() {
  std::vector<uint32_t> old = std::move(heads_);
  heads_.assign(old.empty() ? 16 : old.size() * 2, kEnd);
  mask_ = heads_.size() - 1;
  for (uint32_t first : old) {
    for (uint32_t p = first; p != kEnd;) {
      const uint32_t next = links_[p];
      Link(p);
      p = next;
    }
  }
}

}  // namespace platform
