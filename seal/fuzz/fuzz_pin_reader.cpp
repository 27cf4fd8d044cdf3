// Feeds arbitrary bytes to the readers of pin and send files. They never throw for what a
// file holds; a pin they accept has a valid time and, read as a contract pin, gives the same
// normal form again after its canonical bytes are written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "seal/evidence/pin_record.h"
#include "seal/ledger/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  (void)seal::read_send_why(raw, "pin-20250314T092653589793Z.send.json");
  const auto value = seal::parse_pin_bytes(raw);
  if (!value) return 0;
  const auto pin = seal::normal(*value);
  if (!pin) return 0;
  if (!seal::valid_ts(std::string_view(pin->at)) || pin->n < 0) std::abort();
  if (value->is_object() && value->contains("kind")) {
    std::string bytes;
    try {
      bytes = seal::canonical_bytes(*value);
    } catch (const seal::ContractError&) {
      return 0;  // members the reader passes over may have no canonical bytes
    }
    const auto again = seal::parse_pin_bytes(bytes);
    if (!again || seal::normal(*again) != pin) std::abort();
  }
  return 0;
}
