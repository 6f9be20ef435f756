#include "platform/ado/locate_index.h"

#include <functional>
#include <stdexcept>

namespace platform {

uint32_t LocateIndex::Hash(std::string_view key) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(key));
}

void LocateIndex::Reserve(size_t positions) {
  links_.reserve(positions);
  hashes_.reserve(positions);
  if (positions > heads_.size()) {
    size_t buckets = 16;
    while (buckets < positions) buckets *= 2;
    heads_.reserve(buckets);
  }
}

void LocateIndex::Add(uint32_t hash, size_t position) {
  if (position >= kAbsent) throw std::length_error("a cursor of too many rows to index");
  if (position >= links_.size()) {
    links_.resize(position + 1, kAbsent);
    hashes_.resize(position + 1, 0);
  }
  // The buckets stay at least as many as the positions, so that chains stay short.
  if (count_ + 1 > heads_.size()) Grow();
  hashes_[position] = hash;
  Link(static_cast<uint32_t>(position));
  ++count_;
}

void LocateIndex::Remove(uint32_t hash, size_t position) {
  if (position >= links_.size() || links_[position] == kAbsent || count_ == 0) return;
  for (uint32_t* p = &heads_[hash & mask_]; *p != kEnd; p = &links_[*p]) {
    if (*p == position) {
      *p = links_[position];
      links_[position] = kAbsent;
      --count_;
      return;
    }
  }
}

void LocateIndex::Link(uint32_t position) {
  uint32_t& head = heads_[hashes_[position] & mask_];
  links_[position] = head;
  head = position;
}

// Doubles the buckets and moves every chain's positions into the new ones.
void LocateIndex::Grow() {
  std::vector<uint32_t> old = std::move(heads_);
  heads_.assign(old.empty() ? 16 : old.size() * 2, kEnd);
  mask_ = static_cast<uint32_t>(heads_.size() - 1);
  for (uint32_t first : old) {
    for (uint32_t p = first; p != kEnd;) {
      const uint32_t next = links_[p];
      Link(p);
      p = next;
    }
  }
}

}  // namespace platform
