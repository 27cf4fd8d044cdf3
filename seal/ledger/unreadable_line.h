#pragma once
// A ledger line that does not read as a row. It is reported beside the rows, never as one:
// a reader asks a line whether it is unreadable from how it was read, not from what its
// fields are called, so a row that happens to carry a field named "_unreadable" stays a row.
//
// The line still has its index and a leaf: the leaf of the stand-in row {"_unreadable":
// <the line's text>}, which is also how the store gives the line to a caller of its rows.
#include <string>
#include <string_view>

#include "seal/ledger/text_form.h"

namespace seal {

// The key of the stand-in row's only member.
inline constexpr const char* UNREADABLE_KEY = "_unreadable";

struct UnreadableLine {
  // The line's bytes (CR and LF at its end taken off) read as UTF-8, every byte that is
  // not valid UTF-8 replaced by U+FFFD.
  std::string text;

  static UnreadableLine of(std::string_view line_bytes);
  // The stand-in row and its text form (what its leaf covers).
  Json stand_in() const;
  std::string stand_in_text() const;
};

// Whether a row handed over as JSON is the stand-in of an unreadable line: an object whose
// only member is "_unreadable", holding text. Only for callers that are handed rows as JSON
// and nothing beside them; a reader of the ledger knows it from how the line was read.
bool is_stand_in(const Json& row);

}  // namespace seal
