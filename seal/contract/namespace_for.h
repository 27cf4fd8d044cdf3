#pragma once
// The namespace that pins and bundles name: the store's sealed one, or the name given when
// the store has sealed none.
#include <optional>
#include <string>

#include "seal/ledger/namespace_rule.h"

namespace seal {

inline constexpr const char* NAMESPACE_RULE =
    "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter or digit";

// Given what the store sealed (read from its ledger by the caller) and the name the caller
// was given, if any. Refuses with a plain Refused carrying the whole sentence.
std::string namespace_for(const std::optional<std::string>& sealed, const std::optional<std::string>& given);

}  // namespace seal
