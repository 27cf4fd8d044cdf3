// Any bytes as the kit's settings file: the reader gives a config or refuses with the kit's own
// error, never anything else; a config it reads, written out and read again, is the same
// config, and its written form reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/kit/kit_config.h"

using namespace desktop::kit;

namespace {

bool same_config(const KitConfig& a, const KitConfig& b) {
  return a.adapter == b.adapter && a.adopted_at == b.adopted_at && a.memory == b.memory && a.ns == b.ns &&
         a.rules == b.rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  KitConfig config;
  try {
    config = parse_config(bytes, ".pelorin/kit.json");
  } catch (const KitError&) {
    return 0;
  }
  const std::string text = config_text(config);
  const KitConfig again = parse_config(text, ".pelorin/kit.json");
  if (!same_config(config, again)) std::abort();
  if (config_text(again) != text) std::abort();
  // The standing set and the names it gives are computed for any config read.
  rules_set(config);
  for (const std::string& name : rules_names(config)) is_rules_path(name, rules_names(config));
  return 0;
}
