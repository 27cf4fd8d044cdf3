// Feeds arbitrary bytes to the strict reader and every object reader after it. Only a
// ContractError may come out; whatever is written must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "seal/contract/canonical.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/strict_reader.h"

namespace {

template <typename F>
void refusal_only(F&& f) {
  try {
    f();
  } catch (const seal::ContractError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  seal::Json value;
  try {
    value = seal::parse(raw, "object", std::nullopt);
  } catch (const seal::ContractError&) {
    return 0;
  }
  refusal_only([&] { seal::read_head(value); });
  refusal_only([&] { seal::read_receipt(value); });
  refusal_only([&] { seal::read_signed_pin(value); });
  refusal_only([&] { seal::read_statement(value); });
  refusal_only([&] { seal::read_export_index(value); });
  refusal_only([&] { seal::read_bundle_index(value); });
  refusal_only([&] { seal::head_after(3, value); });
  seal::signature_ok(value, std::string_view(reinterpret_cast<const char*>(data), size < 32 ? size : 32));

  std::string bytes;
  try {
    bytes = seal::canonical_bytes(value);
  } catch (const seal::ContractError&) {
    return 0;
  }
  const seal::Json again = seal::parse(bytes, "object", std::nullopt);
  if (seal::canonical_bytes(again) != bytes || !seal::is_canonical(again, bytes)) std::abort();
  return 0;
}
