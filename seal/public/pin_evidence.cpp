#include "seal/public/pin_evidence.h"

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/receipts_folder.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/sha256.h"
#include "seal/ledger/row_value.h"
#include "seal/public/front_door.h"
#include "seal/store/namespace_rows.h"

namespace seal::pin_evidence {
namespace {

// f, with a traveling object's refusal kept as one naming its field and anything else the
// library raises turned into the family.
template <class F>
auto naming_field(F&& f) {
  return guarded([&] {
    try {
      return f();
    } catch (const ContractError& e) {
      throw ContractRefused(e.field(), e.reason());
    }
  });
}

}  // namespace

nlohmann::json parse(std::string_view raw, const std::string& what, std::size_t limit) {
  return naming_field([&] { return seal::parse(raw, what, limit); });
}

nlohmann::json read_receipt(const nlohmann::json& object) {
  return naming_field([&] { return seal::read_receipt(object); });
}

nlohmann::json read_signed_pin(const nlohmann::json& object) {
  return naming_field([&] { return seal::read_signed_pin(object); });
}

std::string canonical_bytes(const nlohmann::json& value) {
  return naming_field([&] { return seal::canonical_bytes(value); });
}

bool is_canonical(const nlohmann::json& value, std::string_view raw) noexcept { return seal::is_canonical(value, raw); }

bool signature_ok(const nlohmann::json& object, std::string_view public_key) noexcept {
  return seal::signature_ok(object, public_key);
}

std::string key_id_of(std::string_view public_key) { return seal::key_id_of(public_key); }

std::optional<std::string> hex_bytes(std::string_view hex) {
  try {
    return from_hex(hex);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

bool same_head(const nlohmann::json& a, const nlohmann::json& b) noexcept { return seal::same_head(a, b); }

nlohmann::json head_after(std::int64_t n, std::string_view last_line) {
  return naming_field([&] {
    if (n == 0) return seal::head_after(0, nullptr);
    const RowValue row = RowValue::read(last_line);
    return seal::head_after(n, row.placeholder() ? nullptr : &row);
  });
}

std::optional<ReceiptName> receipt_name(std::string_view file_name) {
  const std::optional<seal::ReceiptName> name = seal::receipt_name(file_name);
  if (!name) return std::nullopt;
  return ReceiptName{name->ns, name->witness_seq};
}

std::vector<ReceiptFile> receipt_files(const std::filesystem::path& folder) {
  std::vector<ReceiptFile> files;
  for (const seal::ReceiptFile& file : seal::receipt_files(folder))
    files.push_back({file.path, {file.name.ns, file.name.witness_seq}});
  return files;
}

std::optional<SealedName> sealed_namespace(const std::filesystem::path& ledger) {
  return guarded([&]() -> std::optional<SealedName> {
    const std::optional<SealedNamespace> sealed = seal::sealed_namespace(ledger);
    if (!sealed) return std::nullopt;
    return SealedName{sealed->name, sealed->row};
  });
}

}  // namespace seal::pin_evidence
