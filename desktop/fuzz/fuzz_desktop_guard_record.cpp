// Any bytes as a sealed guard record, earlier layouts included: reading its env blocks, its
// program words and its differences never fails, and a record differs from itself in nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/env_settings.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/text/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json record;
  try {
    record = desktop::strict_json(bytes);
  } catch (const desktop::Error&) {
    return 0;
  }
  if (!desktop::guard::guard_changes(record, record).empty()) std::abort();
  desktop::guard::program_words(record);
  if (record.is_object() && record.contains("files") && record["files"].is_array()) {
    for (const auto& item : record["files"]) {
      const auto block = desktop::guard::env_recorded(item);
      const auto none = desktop::guard::env_changes("p", block, block);
      if (!none.empty()) std::abort();
      desktop::guard::env_changes("p", block, std::nullopt);
    }
  }
  const std::string text = desktop::guard::record_text(record);
  if (desktop::strict_json(text) != record) std::abort();
  return 0;
}
