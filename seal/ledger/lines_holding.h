#pragma once
// Reading a ledger file for the few lines a reader wants, those that hold a given text or
// those at given indexes: the pieces are searched as a whole and lines are only counted,
// never split out one by one, so such a scan costs little more than reading the file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/ledger/ledger_copy.h"

namespace seal {

// A run of whole lines handed on by for_each_run_of_lines: whole is the lines, each with its LF,
// and bytes their length in the file, which is whole's size except for a line longer than any
// row, handed on alone as its stand-in (long_line.h) and its LF.
struct LinesRun {
  std::int64_t offset = 0;  // where the run starts in the file
  std::string_view whole;
  std::int64_t bytes = 0;
};
// The cut-off last line (no LF) as for_each_run_of_lines gives it: its text (a stand-in when
// it is longer than any row) and its length in the file.
struct CutOffLine {
  std::string_view text;
  std::int64_t bytes = 0;
};

// Reads fd from byte `from` (the start of a line) to its end in pieces of at most a mebibyte
// (PieceSize) into buffer and hands each run of whole lines to each, in order. A line longer
// than any row is passed over to its LF and never held whole. Returns the cut-off last line
// (empty when the file ends in an LF), its text a view into buffer, or none when each returned
// false. A failed read is thrown as std::system_error naming file.
std::optional<CutOffLine> for_each_run_of_lines(int fd, const std::filesystem::path& file, std::string& buffer,
                                                const std::function<bool(const LinesRun& run)>& each,
                                                std::int64_t from = 0);

// Calls each(index, line) for every line of the file that holds needle (not empty, no LF), in
// order, exactly as for_each_line would for those lines: the same index, the line without its
// LF, a cut-off last line too. each returns false to stop. A missing file gives no lines; a
// link or anything but a plain file at the name is refused (open_ledger_to_read); other read
// failures are thrown as std::system_error.
void for_each_line_holding(const std::filesystem::path& file, std::string_view needle,
                           const std::function<bool(std::int64_t index, std::string_view line)>& each);

// Where needle first occurs in text at or after from, or npos.
std::size_t find_text(std::string_view text, std::size_t from, std::string_view needle);

// Calls each(index, line) for the lines at the indexes wanted (sorted, no repeats), in order,
// as for_each_line would give them, and returns how many lines the file has (a cut-off last
// line counts). Missing files and failures as above.
std::int64_t for_each_line_at(const std::filesystem::path& file, const std::vector<std::int64_t>& wanted,
                              const std::function<void(std::int64_t index, std::string_view line)>& each);

// The two reads above through what a copy holds (reading the ledger again only when it
// changed), with the same answers and refusals as reading the file itself; a needle the copy
// does not keep lines for is searched in the file.
void for_each_line_holding(LedgerCopy& copy, std::string_view needle,
                           const std::function<bool(std::int64_t index, std::string_view line)>& each);
std::int64_t for_each_line_at(LedgerCopy& copy, const std::vector<std::int64_t>& wanted,
                              const std::function<void(std::int64_t index, std::string_view line)>& each);

}  // namespace seal
