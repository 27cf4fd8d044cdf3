#pragma once
// The witness this build pins to when the person turns Pin to our witness on: its address and
// key id are settings of the build. A build that names no key id ships the switch hidden.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

namespace desktop::pins {

// The build's: an https address with a host and no path, and 64 lower-case hex characters or
// empty text.
extern const std::string_view WITNESS_URL;
extern const std::string_view WITNESS_KEY_ID;

// A built-in witness: the build's, or another handed in where a rule is tried against one.
struct BuiltInWitness {
  std::string url;
  std::string key_id;
};
BuiltInWitness built_in_witness();

// Whether the built-in witness's key id is a real one (64 lower-case hex), whatever the
// install's runtime setting says.
bool known(const BuiltInWitness& ours = built_in_witness());

// Whether the settings are the built-in witness's: known, settings present, no key service,
// the address equal to its address and the witness key id equal to its key id.
bool is_ours(const std::optional<Settings>& settings, const BuiltInWitness& ours = built_in_witness());

}  // namespace desktop::pins
