#pragma once
// Looking through the ledger for a row that carries "namespace", from a line boundary on.
#include <cstdint>
#include <filesystem>

namespace seal {

struct NamespaceLook {
  bool found = false;          // some readable row from there on carries "namespace"
  std::int64_t lines_end = 0;  // where the last complete line read ends
  bool short_file = false;     // the file ends before the place the look was to start
};

// Reads the ledger from byte `from` (the start of a line) to its end, the cut-off last line
// included, and stops at the first readable row that carries "namespace". Only lines holding
// the key's text are parsed. A missing ledger file holds no such row.
NamespaceLook look_for_namespace_row(const std::filesystem::path& ledger, std::int64_t from);

}  // namespace seal
