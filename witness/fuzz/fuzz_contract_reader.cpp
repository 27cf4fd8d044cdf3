// The witness side's strict reader and object readers on arbitrary bytes: nothing may
// crash, and any value that has canonical bytes must read back from them unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "witness/lib/contract/contract.h"

namespace {

template <typename Read>
void try_read(const witness::Json& value, Read read) {
  try {
    read(value);
  } catch (const witness::contract::ContractError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace witness::contract;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  witness::Json value;
  try {
    value = parse(raw, "object");
  } catch (const ContractError&) {
    return 0;
  }
  try_read(value, [](const witness::Json& v) { read_head(v); });
  try_read(value, [](const witness::Json& v) { read_pin(v); });
  try_read(value, [](const witness::Json& v) { read_receipt(v); });
  try_read(value, [](const witness::Json& v) { read_statement(v); });

  std::string bytes;
  try {
    bytes = canonical(value);
  } catch (const ContractError&) {
    if (is_canonical(value, raw)) std::abort();
    return 0;
  }
  if (is_canonical(value, raw) != (bytes == raw)) std::abort();
  if (bytes.size() <= MAX_OBJECT_BYTES) {
    witness::Json again = parse(bytes, "object");
    if (!(again == value) || canonical(again) != bytes) std::abort();
  }
  return 0;
}
