#pragma once
// The small facts of a row that has nothing to say on its own: a note write, a correction
// with a reason, or a heartbeat in the fixed form, with every field its kind needs, of the right types, its chain as
// its bytes give it, a valid time, a whole seq and a clean path. Worked out where the line is read and hashed, so the
// verifier's ordered work on such a row only compares these facts with what it carries from the rows before, without
// reading the row again. A row that is not plain is judged by the full passes; being plain never changes an answer,
// only how cheaply it is found.
#include <cstdint>
#include <string_view>

#include "seal/ledger/row_view.h"
#include "seal/ledger/timestamp.h"

namespace seal {

struct PlainRow {
  bool plain = false;             // everything below holds; nothing else is set otherwise
  RowKind kind = RowKind::write;  // write, correction or heartbeat
  bool by_beats = false;          // a heartbeat whose "silence" is "heartbeats"
  std::int64_t seq = 0;
  std::int64_t at = 0;          // the moment "ts" names, in microseconds since the epoch
  const char* ts = nullptr;     // the 27 characters of "ts"
  std::string_view prev;        // the text of "prev", holding no escape
  const char* chain = nullptr;  // the 32 characters of "chain"
  // A write's note: its path (no escape), and path_hash(path).
  std::string_view path;
  std::uint64_t hash = 0;
  FieldView sha256, size;     // a write's or correction's, as found
  std::string_view corrects;  // a correction's "corrects", holding no escape
};

// A hash of a note path, the same wherever it is worked out.
inline std::uint64_t path_hash(std::string_view s) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    __builtin_memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  std::uint64_t w = 0;
  if (i < s.size()) __builtin_memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 29);
}

// No part empty, "." or "..", and no colon in the first: a path the note path rules keep as it
// is. Looked at in place, byte by byte, since every note row's path is asked.
bool already_clean(std::string_view path);

// A path in clean form with nothing to say about it, seen in one pass over its bytes: not
// empty, no part empty, "." or "..", no colon in the first part and no backslash. A path that
// is not plainly clean gets the full judgement.
bool plainly_clean_path(std::string_view path);

// The facts of row, read in the fixed form from its line; sound: the row's field types and
// chain were judged sound (ViewLine::sound_alone), with chain the chain its bytes give.
// out.plain is false for a row that is not plain.
void plain_row(const RowView& row, bool sound, PlainRow& out);

}  // namespace seal
