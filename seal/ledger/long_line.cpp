/*
 * Builds the short text that stands for a line too long to be a row. LongLineStart gathers it
 * while the line streams past in parts; line_or_stand_in fetches only the line's start and its
 * tail through read. Both work out where the text before the closing CRs ends and leave the final
 * shape to long_line_stand_in.
 */
#include "seal/ledger/long_line.h"

#include <algorithm>

namespace seal {

std::string long_line_stand_in(std::string_view start, std::int64_t text_length, bool carriage_return) {
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(text_length, LONG_LINE_KEPT));
  std::string out(start.substr(0, std::min(kept, start.size())));
  if (out.size() > MAX_ROW_BYTES && out.back() == '\r') out.back() = ' ';  // never cut back to a row's length
  if (carriage_return) out.push_back('\r');
  return out;
}

void LongLineStart::take(std::string_view part) {
  if (kept_.size() < LONG_LINE_KEPT) kept_.append(part.substr(0, LONG_LINE_KEPT - kept_.size()));
  // CRs count as text only once another byte follows them, even in a later part: "ab\r" and then
  // "\rc" move text_length_ from 2 to 5.
  if (const std::size_t last = part.find_last_not_of('\r'); last != std::string_view::npos)
    text_length_ = length_ + static_cast<std::int64_t>(last) + 1;
  length_ += static_cast<std::int64_t>(part.size());
}

std::string LongLineStart::stand_in() const { return long_line_stand_in(kept_, text_length_, text_length_ < length_); }

std::string line_or_stand_in(std::int64_t length,
                             const std::function<std::string(std::int64_t at, std::size_t size)>& read) {
  constexpr auto KEPT = static_cast<std::int64_t>(LONG_LINE_KEPT);
  if (length <= KEPT) return read(0, static_cast<std::size_t>(length));
  const std::string start = read(0, LONG_LINE_KEPT);
  if (start.size() < LONG_LINE_KEPT) return start;  // the file ends sooner now: what there is
  // Back from the end over the CRs, a piece at a time.
  constexpr std::int64_t PIECE = 65536;
  std::int64_t text_end = length;
  while (text_end > KEPT) {
    const std::int64_t take = std::min(text_end - KEPT, PIECE);
    const std::string piece = read(text_end - take, static_cast<std::size_t>(take));
    if (static_cast<std::int64_t>(piece.size()) < take) break;  // cut back meanwhile: its text runs to here
    if (const std::size_t last = piece.find_last_not_of('\r'); last != std::string::npos) {
      text_end = text_end - take + static_cast<std::int64_t>(last) + 1;
      break;
    }
    text_end -= take;
  }
  // text_end comes down to KEPT only when everything past the kept start was CRs, so the search
  // goes on inside start; a line of nothing but CRs has a text length of 0.
  if (text_end == KEPT) {
    const std::size_t last = start.find_last_not_of('\r');
    text_end = last == std::string::npos ? 0 : static_cast<std::int64_t>(last) + 1;
  }
  return long_line_stand_in(start, text_end, text_end < length);
}

}  // namespace seal
