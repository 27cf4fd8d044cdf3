#pragma once
// Reading a ledger file line by line in pieces of at most 1 MiB, without holding it whole in
// memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace seal {

// Calls each(index, line) for every line of the file (the line without its LF; a cut-off
// last line is given too; a line longer than any row as its stand-in, long_line.h, never
// held whole). each returns false to stop. A missing file gives no lines; a
// link or anything but a plain file at the name is refused (open_ledger_to_read); other
// read failures are thrown as std::system_error.
void for_each_line(const std::filesystem::path& file,
                   const std::function<bool(std::int64_t index, std::string_view line)>& each);

// The same, telling each line whether an LF ends it (false only for a cut-off last line).
void for_each_line(const std::filesystem::path& file,
                   const std::function<bool(std::int64_t index, std::string_view line, bool ended)>& each);

}  // namespace seal
