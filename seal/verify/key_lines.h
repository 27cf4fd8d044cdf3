#pragma once
// Finding the few ledger lines that hold a quoted switch key ("namespace" or "witnesses") in a
// long run of bytes, sixteen bytes at a time, counting every line on the way, so a verify that
// must find the switch rows before a checkpoint never splits or parses the other lines.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace seal {

struct KeyLine {
  std::int64_t index = 0;  // the line's place, counted from the first line of the bytes
  std::size_t start = 0;   // where the line starts in the bytes
  std::size_t end = 0;     // where its line feed is
};

// bytes: complete lines, each ending in a line feed. Gives each line holding "\"namespace\""
// or "\"witnesses\"", in order, and sets lines to the number of lines in the bytes.
std::vector<KeyLine> switch_key_lines(std::string_view bytes, std::int64_t& lines);

}  // namespace seal
