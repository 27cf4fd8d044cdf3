#pragma once
// A ledger line that does not read as a row. It is reported beside the rows, never as one:
// a reader asks a line whether it is unreadable from how it was read, not from what its
// fields are called, so a row that happens to carry a field named "_unreadable" stays a row.
//
// The line still has its index and a leaf: the leaf of its stand-in text, the one place the
// line is written out as if it were a row.
#include <string>
#include <string_view>

#include "seal/ledger/text_form.h"

namespace seal {

struct UnreadableLine {
  // The line's bytes (CR and LF at its end taken off) read as UTF-8, every byte that is
  // not valid UTF-8 replaced by U+FFFD.
  std::string text;

  static UnreadableLine of(std::string_view line_bytes);
  // The stand-in row and its text form (what its leaf covers): an object whose only member
  // holds the text. No reader tells a line by it.
  Json stand_in() const;
  std::string stand_in_text() const;
};

}  // namespace seal
