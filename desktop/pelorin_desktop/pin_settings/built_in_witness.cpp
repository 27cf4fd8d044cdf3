/*
 * Holds the address and key id set at build time and compares saved settings with them.
 */
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"

namespace desktop::pins {

const std::string_view WITNESS_URL = PELORIN_BUILT_IN_WITNESS_URL;
const std::string_view WITNESS_KEY_ID = PELORIN_BUILT_IN_WITNESS_KEY_ID;

BuiltInWitness built_in_witness() { return {std::string(WITNESS_URL), std::string(WITNESS_KEY_ID)}; }

bool known(const BuiltInWitness& ours) { return lower_hex64(ours.key_id); }

// With an empty key id known() is false, so no settings match, whatever their address.
bool is_ours(const std::optional<Settings>& settings, const BuiltInWitness& ours) {
  return known(ours) && settings && !settings->uses_service() && settings->url == ours.url &&
         settings->witness_key_id == ours.key_id;
}

}  // namespace desktop::pins
