#pragma once
// The strict reader of traveling objects: bytes in, one JSON value out, or a ContractError
// at the first thing it will not read.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "seal/contract/canonical.h"

namespace seal {

inline constexpr std::size_t MAX_OBJECT_BYTES = 4096;

// Reads bytes as strict JSON. `what` names the input in refusals; `limit` caps its length
// (std::nullopt for no cap, only where the size is bounded elsewhere). A key given twice
// in one object is refused naming that key, once the whole text has been read.
Json parse(std::string_view raw, const std::string& what = "object",
           std::optional<std::size_t> limit = MAX_OBJECT_BYTES);

// A receipt or witness statement file: this much is read, then parse's own cap applies.
inline constexpr std::size_t MAX_SIGNED_FILE_BYTES = 65536;

// The one reader of stored receipts and witness statements, so every check believes the
// same files: the file read only as a plain file with one name (at most
// MAX_SIGNED_FILE_BYTES + 1 bytes), parsed strictly, and required to be exactly its
// canonical bytes. ContractError with field `what`: "<path> cannot be read", "<path> is
// larger than 65536 bytes", parse's own refusals, or "<path> is not its canonical bytes".
Json read_canonical_file(const std::filesystem::path& path, const std::string& what);

}  // namespace seal
