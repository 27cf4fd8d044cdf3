/*
 * Finds a note by hashing its path to a place and stepping forward until the path or an empty
 * place turns up. Places hold entry numbers, so growing rebuilds them from the hash each entry
 * keeps, without reading a path again. A new note is added as an entry first and given a place
 * after, since placing reads its hash back by number.
 */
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
  entries_.clear();
  count_ = 0;
  blocks_.clear();
  block_size_ = 0;
  block_left_ = 0;
  block_at_ = nullptr;
  for (std::uint32_t k = 0; k < other.count_; ++k) {
    const Entry& from = other.entry(k);
    add(std::string_view(from.path, from.length), from.hash).marks = from.marks;
  }
  // Entries were added in the same order and so have the same numbers, which lets the places be
  // copied as they are.
  places_ = other.places_;
  return *this;
}

std::uint64_t NoteTable::hash_of(std::string_view path) { return path_hash(path); }

const NoteMarks* NoteTable::find_hashed(std::string_view path, std::uint64_t hash) const {
  if (places_.empty()) return nullptr;
  const auto low = static_cast<std::uint32_t>(hash);
  const std::size_t mask = places_.size() - 1;
  // Ends because at least half the places are empty; the mask wraps the last place to the first.
  for (std::size_t at = low & mask;; at = (at + 1) & mask) {
    const std::uint32_t p = places_[at];
    if (p == 0) return nullptr;
    const Entry& e = entry(p - 1);
    if (e.hash == low && e.length == path.size() && std::memcmp(e.path, path.data(), path.size()) == 0) return &e.marks;
  }
}

NoteMarks& NoteTable::at(std::string_view path, std::uint64_t hash) {
  if (const NoteMarks* found = find_hashed(path, hash)) return const_cast<NoteMarks&>(*found);
  Entry& made = add(path, static_cast<std::uint32_t>(hash));
  // The new note is already counted: the first gives 2 > 0 and makes 64 places, the 33rd gives 66
  // > 64 and makes 128. grow places the new entry too, so calling place as well would enter it
  // twice.
  if (2 * static_cast<std::size_t>(count_) > places_.size())
    grow();
  else
    place(count_);
  return made.marks;
}

NoteTable::Entry& NoteTable::add(std::string_view path, std::uint32_t hash) {
  if (count_ % ENTRIES_PER_BLOCK == 0) entries_.push_back(std::make_unique_for_overwrite<Entry[]>(ENTRIES_PER_BLOCK));
  Entry& e = entry(count_++);
  e = Entry{keep(path), static_cast<std::uint32_t>(path.size()), hash, NoteMarks{}};
  return e;
}

const char* NoteTable::keep(std::string_view path) {
  if (path.size() > block_left_) {
    // A path longer than the doubled size sets the block's size itself; what was left of the block
    // before stays unused.
    block_size_ = std::max(block_size_ == 0 ? FIRST_BLOCK : 2 * block_size_, path.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_at_ = blocks_.back().get();
    block_left_ = block_size_;
  }
  if (!path.empty()) std::memcpy(block_at_, path.data(), path.size());
  const char* kept = block_at_;
  block_at_ += path.size();
  block_left_ -= path.size();
  return kept;
}

void NoteTable::grow() {
  places_.assign(places_.empty() ? 64 : places_.size() * 2, 0);
  for (std::uint32_t p = 1; p <= count_; ++p) place(p);
}

void NoteTable::place(std::uint32_t number) {
  const std::size_t mask = places_.size() - 1;
  std::size_t at = entry(number - 1).hash & mask;
  while (places_[at] != 0) at = (at + 1) & mask;
  places_[at] = number;
}

}  // namespace seal
