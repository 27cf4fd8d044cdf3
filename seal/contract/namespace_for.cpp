/*
 * Settles which namespace a store goes by: a sealed name wins and a given one must equal it
 * exactly, while an unsealed store takes the given name if it passes the naming rule.
 */
#include "seal/contract/namespace_for.h"

#include "seal/core/quoted.h"
#include "seal/core/refused.h"

namespace seal {

std::string namespace_for(const std::optional<std::string>& sealed, const std::optional<std::string>& given) {
  if (sealed) {
    // Giving no name counts as agreement with the sealed one.
    if (given && *given != *sealed)
      throw Refused("namespace: the store sealed the namespace " + *sealed + ", and " + seal::quoted(*given) +
                    " was given; the sealed one is the store's until seal namespace --move changes it");
    return *sealed;
  }
  if (given) {
    if (is_namespace(std::string_view(*given))) return *given;
    throw Refused("the namespace " + seal::quoted(*given) + " " + NAMESPACE_RULE);
  }
  throw Refused(
      "namespace: the store has sealed no namespace, and none was given; its next write or pin seals one, or run seal "
      "namespace NAME");
}

}  // namespace seal
