#pragma once
// A note's rows as the door shows them: the seal library's plain history of the note, one line
// per row oldest first, each with the ledger row number it starts with ("row N, ...").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/public/seal.h"

namespace door {

struct NoteRow {
  std::optional<std::int64_t> row_id;  // none when the line does not start "row N,"
  std::string line;
};

std::vector<NoteRow> note_rows(seal::Store& store, const std::string& note);

// The number after "row " at the very start of a history line, or none.
std::optional<std::int64_t> leading_row(std::string_view line);
// The number in "replaces row N" in a history line, or none.
std::optional<std::int64_t> replaced_row(std::string_view line);

}  // namespace door
