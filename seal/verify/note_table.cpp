#include "seal/verify/note_table.h"

#include <algorithm>
#include <cstring>

#include "seal/ledger/plain_row.h"

namespace seal {
namespace {
// The first block of path text; each later one twice the one before, so a table of n notes
// makes about log2 of their text's length in blocks.
constexpr std::size_t FIRST_BLOCK = 4096;
}  // namespace

NoteTable::NoteTable(const NoteTable& other) { *this = other; }

NoteTable& NoteTable::operator=(const NoteTable& other) {
  if (this == &other) return *this;
  blocks_.clear();
  block_size_ = 0;
  block_left_ = 0;
  block_at_ = nullptr;
  entries_ = other.entries_;
  places_ = other.places_;
  for (Entry& e : entries_) e.path = keep(e.path);
  return *this;
}

std::uint64_t NoteTable::hash_of(std::string_view path) { return path_hash(path); }

const NoteMarks* NoteTable::find_hashed(std::string_view path, std::uint64_t hash) const {
  if (places_.empty()) return nullptr;
  const std::size_t mask = places_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const std::uint32_t p = places_[at];
    if (p == 0) return nullptr;
    const Entry& e = entries_[p - 1];
    if (e.hash == hash && e.path == path) return &e.marks;
  }
}

NoteMarks& NoteTable::at(std::string_view path, std::uint64_t hash) {
  if (const NoteMarks* found = find_hashed(path, hash)) return const_cast<NoteMarks&>(*found);
  entries_.push_back(Entry{keep(path), hash, NoteMarks{}});
  if (2 * entries_.size() > places_.size())
    grow();
  else
    place(static_cast<std::uint32_t>(entries_.size()));
  return entries_.back().marks;
}

std::string_view NoteTable::keep(std::string_view path) {
  if (path.size() > block_left_) {
    block_size_ = std::max(block_size_ == 0 ? FIRST_BLOCK : 2 * block_size_, path.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_at_ = blocks_.back().get();
    block_left_ = block_size_;
  }
  if (!path.empty()) std::memcpy(block_at_, path.data(), path.size());
  const std::string_view kept(block_at_, path.size());
  block_at_ += path.size();
  block_left_ -= path.size();
  return kept;
}

void NoteTable::grow() {
  places_.assign(places_.empty() ? 64 : places_.size() * 2, 0);
  for (std::uint32_t p = 1; p <= entries_.size(); ++p) place(p);
}

void NoteTable::place(std::uint32_t entry) {
  const std::size_t mask = places_.size() - 1;
  std::size_t at = static_cast<std::size_t>(entries_[entry - 1].hash) & mask;
  while (places_[at] != 0) at = (at + 1) & mask;
  places_[at] = entry;
}

}  // namespace seal
