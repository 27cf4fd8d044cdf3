#pragma once
// Reading the ledger's end without reading the ledger: the tip (the last row), the next
// sequence number, and the size check every row passes before anything reaches the disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_value.h"

namespace seal {

// Exactly size bytes of the open file from offset; std::system_error when they cannot be
// read (the file ended early, or the read failed).
std::string read_exactly(int fd, std::int64_t offset, std::size_t size);
// The same into a buffer the caller keeps.
void read_into(int fd, std::int64_t offset, char* out, std::size_t size);

// The last row of the ledger open at fd, read backwards in 4096-byte blocks; none for an
// empty file. Refused for an end that cannot be a row.
std::optional<RowValue> tip_of(int fd);

// The line tip_of reads (without its line ending), with the same refusals of an end that
// cannot be a row, but not read as a row; none for an empty file.
std::optional<std::string> tip_line_of(int fd);
// That line read as tip_of reads it: any one JSON object, or Refused.
RowValue tip_value(std::string_view line);
// The same read as JSON, for the readers that judge the whole row as found.
Row tip_row(std::string_view line);
// A line read as the end of the ledger is read: any one JSON object, nested however deep,
// without the limit on nesting that makes such a row unreadable to a reader of the whole
// ledger; none for anything else. Kept in the store text form, so a value nested deeper than
// that form holds (256 levels) is kept only as a shallow value of the same type that is empty
// exactly when it was: the fields the store reads of a tip are text, numbers and marks, and
// no answer about them changes.
std::optional<RowValue> read_row_at_any_depth(std::string_view line);

// The ledger's last line as a reader of the whole ledger splits it: a final LF is the last
// line's own ending, not the start of an empty line after it.
struct LastLine {
  std::string bytes;      // without its LF (or CR LF)
  bool too_long = false;  // longer than MAX_ROW_BYTES; bytes is then empty
};

// The last line of the file open at fd, read backwards in 4096-byte blocks and never more
// than MAX_ROW_BYTES + 2 bytes of it; none for an empty file. Unlike tip_of it judges
// nothing: an empty or unreadable line is the caller's to read.
std::optional<LastLine> last_line_of(int fd);

// The "seq" the next row takes: the tip's plus one, or the count of lines.
std::int64_t next_seq(int fd, const std::optional<RowValue>& tip);

// The number of lines of the file open at fd, as a reader of the whole ledger splits it: a
// final LF ends the last line, and a last line without one counts too. Reads the file in
// 1 MiB pieces into one buffer and reads nothing as a row.
std::int64_t count_lines(int fd);

}  // namespace seal
