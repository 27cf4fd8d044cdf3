#pragma once
// A ledger line longer than any row is never held whole: a short stand-in takes its place
// that every reader of a line takes exactly as it takes the whole line.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "seal/ledger/ledger_row.h"

namespace seal {

// The bytes of a line that are kept once it is known to be longer than any row.
inline constexpr std::size_t LONG_LINE_KEPT = MAX_ROW_BYTES + 1;

// The stand-in for a line of which start (at least its first LONG_LINE_KEPT bytes, or all of
// it when shorter) was kept: the text when it is short enough to be a row after all (followed
// only by CRs), else its start, which no reader takes for a row; a CR at the end when the line
// ends with one. text_length: the line's bytes before the CRs that end it.
std::string long_line_stand_in(std::string_view start, std::int64_t text_length, bool carriage_return);

// A line longer than any row, taken a part at a time, its LF never among them: its first
// LONG_LINE_KEPT bytes, its length and where its text ends.
class LongLineStart {
 public:
  explicit LongLineStart(std::string_view begun) { take(begun); }
  void take(std::string_view part);
  std::int64_t length() const { return length_; }
  std::string stand_in() const;

 private:
  std::string kept_;
  std::int64_t length_ = 0;
  std::int64_t text_length_ = 0;
};

// A line (without its LF) of length bytes in a file, read through read(offset in the line,
// size), which gives those bytes, or fewer where the file ends: the line itself when it could
// be a row, else its stand-in, read as its start and the CRs at its end, so that the line is
// never held whole.
std::string line_or_stand_in(std::int64_t length,
                             const std::function<std::string(std::int64_t at, std::size_t size)>& read);

}  // namespace seal
