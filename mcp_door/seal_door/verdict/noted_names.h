#pragma once
// A quick look over the ledger's lines for a note name that may already be sealed under some
// spelling: the library's row view reads each line where it lies, with no JSON tree per row,
// so a new name on a large ledger costs one pass over its bytes instead of every row parsed
// whole.
#include <filesystem>
#include <string_view>

namespace door {

// False only when no line of the ledger names, in its "path", a name with the same case key
// as clean: then no note row of the store can be a spelling of it. True when one may, and
// also when the ledger cannot be read whole, so that the caller makes its full look.
bool may_be_noted(const std::filesystem::path& ledger, std::string_view clean);

}  // namespace door
