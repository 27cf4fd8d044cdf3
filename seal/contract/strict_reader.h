#pragma once
// The strict reader of traveling objects: bytes in, one JSON value out, or a ContractError
// at the first thing it will not read.
#include <cstddef>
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

}  // namespace seal
