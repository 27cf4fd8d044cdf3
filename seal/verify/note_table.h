#pragma once
// What a read of the ledger for the notes alone keeps of each note: the index of its newest
// note row and the three marks the notes adapter asks of it. One flat table keyed by path,
// open addressing over one array; each path is copied once, when its note is first met, into
// blocks of text kept by the table, so a row of a note already met allocates nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace seal {

// A note's newest note row, as the adapter reads it.
struct NoteMarks {
  std::int64_t index = 0;
  bool unsealed = false;  // the row carries a true "unsealed"
  bool synced = false;    // its kind is "synced"
  bool removed = false;   // its kind is "removed"
};

class NoteTable {
 public:
  NoteTable() = default;
  // A copy has its own text blocks: the copy and the original may each go on alone.
  NoteTable(const NoteTable& other);
  NoteTable& operator=(const NoteTable& other);
  NoteTable(NoteTable&&) noexcept = default;
  NoteTable& operator=(NoteTable&&) noexcept = default;

  // The note's entry, or null.
  const NoteMarks* find(std::string_view path) const { return find_hashed(path, hash_of(path)); }
  const NoteMarks* find_hashed(std::string_view path, std::uint64_t hash) const;
  // The note's entry, made (zeroed) when the note is new; hash is hash_of(path). It stays
  // where it is as the table grows.
  NoteMarks& at(std::string_view path, std::uint64_t hash);
  static std::uint64_t hash_of(std::string_view path);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Each path and its entry, in the order the notes were first met; the paths stay valid as
  // long as the table.
  template <class Visit>
  void each(Visit&& visit) const {
    for (std::uint32_t k = 0; k < count_; ++k) {
      const Entry& e = entry(k);
      visit(std::string_view(e.path, e.length), e.marks);
    }
  }

 private:
  // Every page of the table is first touched as it fills, and in a process that reads the
  // ledger once and ends each such fault costs more than the look-ups: so the entries are
  // small, in blocks that are never moved or copied as more come, and the places hold only
  // their numbers.
  struct Entry {
    const char* path;
    std::uint32_t length;
    std::uint32_t hash;  // the low half of hash_of(path)
    NoteMarks marks;
  };
  static constexpr std::uint32_t ENTRIES_PER_BLOCK = 128;  // 4 KiB
  const Entry& entry(std::uint32_t k) const { return entries_[k / ENTRIES_PER_BLOCK][k % ENTRIES_PER_BLOCK]; }
  Entry& entry(std::uint32_t k) { return entries_[k / ENTRIES_PER_BLOCK][k % ENTRIES_PER_BLOCK]; }
  Entry& add(std::string_view path, std::uint32_t hash);
  const char* keep(std::string_view path);
  void grow();
  void place(std::uint32_t number);

  std::vector<std::unique_ptr<Entry[]>> entries_;
  std::uint32_t count_ = 0;
  // 1 + an entry's number, 0 for an empty place; a power of two long, at most half full.
  std::vector<std::uint32_t> places_;
  // The paths' text; a block is never moved once made, so the views into it hold.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;  // of the last block
  std::size_t block_left_ = 0;
  char* block_at_ = nullptr;
};

}  // namespace seal
