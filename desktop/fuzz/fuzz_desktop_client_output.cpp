// Any bytes as what the witness client printed: each reader gives a reading or none and never
// raises, and a reading is only ever one the bytes hold (a verify line's object with a text
// verdict, a key id of 64 lower-case hex that the output itself carries).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/witness_client/client_output.h"

namespace {

bool lower_hex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view out(reinterpret_cast<const char*>(data), size);
  if (const auto line = desktop::pins::verify_line(out)) {
    if (!line->is_object() || !line->contains("verdict") || !(*line)["verdict"].is_string()) std::abort();
  }
  if (const auto id = desktop::pins::key_id_line(out)) {
    if (!lower_hex64(*id) || out.find(*id) == std::string_view::npos) std::abort();
  }
  if (const auto id = desktop::pins::keygen_key_id(out)) {
    if (!lower_hex64(*id) || out.find("key_id " + *id) == std::string_view::npos) std::abort();
  }
  return 0;
}
