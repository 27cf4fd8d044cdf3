#pragma once
// Quick looks over the ledger's lines by the note name each row gives in its "path": the
// library's row view reads each line where it lies, with no JSON tree per row, so a look for one
// name on a large ledger costs one pass over its bytes instead of every row parsed whole. Only
// the few lines that name the note are read again as the library reads a row.
#include <filesystem>
#include <optional>
#include <string_view>

#include "seal/public/seal.h"

namespace door {

// False only when no line of the ledger names, in its "path", a name with the same case key
// as clean: then no note row of the store can be a spelling of it. True when one may, and
// also when the ledger cannot be read whole, so that the caller then makes its full look.
bool may_be_noted(const std::filesystem::path& ledger, std::string_view clean);

// The newest note row for exactly the clean path, as the library reads that line: none inside
// when the ledger holds no such row; none at all when the ledger cannot be read whole, so that
// the caller then reads every row.
std::optional<std::optional<seal::Row>> newest_note_row(const std::filesystem::path& ledger, std::string_view clean);

}  // namespace door
