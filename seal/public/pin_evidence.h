#pragma once
// What a program that keeps a store's outside pins reads with the library: the contract's
// strict reader, heads and receipts with their canonical bytes and signatures, the contract
// head after a ledger row, the receipt files of a witness client's receipts folder, and the
// namespace a ledger sealed. The library's own rules, each declared here as a program uses it:
// a traveling object that cannot be read comes out as a ContractRefused naming its field, and
// everything else as a member of the one error family.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/public/values/errors.h"
#include "seal/public/values/rows.h"

namespace seal::pin_evidence {

// A traveling object refused: the first field at fault and why; what() is "<field>: <reason>".
class ContractRefused : public Refused {
 public:
  ContractRefused(std::string field, std::string reason)
      : Refused(field + ": " + reason), field_(std::move(field)), reason_(std::move(reason)) {}
  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string field_;
  std::string reason_;
};

// The contract reader's cap on one object's bytes.
inline constexpr std::size_t OBJECT_LIMIT = 4096;

// Strict JSON from bytes (no byte order mark, strict UTF-8, no NaN, no key given twice, at most
// limit bytes), what naming the input in refusals.
nlohmann::json parse(std::string_view raw, const std::string& what = "object", std::size_t limit = OBJECT_LIMIT);
// The contract's receipt reader: the object unchanged, or refused at its first fault.
nlohmann::json read_receipt(const nlohmann::json& object);
// The contract's signed pin reader, the same way.
nlohmann::json read_signed_pin(const nlohmann::json& object);
// The contract's canonical bytes of a value; refused for a value that has none.
std::string canonical_bytes(const nlohmann::json& value);
// Whether raw is exactly the canonical bytes of value; never throws.
bool is_canonical(const nlohmann::json& value, std::string_view raw) noexcept;
// Whether the object's sig is an Ed25519 signature under the raw 32-byte public key over its
// canonical bytes without sig, and its key_id names that key; never throws.
bool signature_ok(const nlohmann::json& object, std::string_view public_key) noexcept;
// The lower-case hex SHA-256 of raw public key bytes.
std::string key_id_of(std::string_view public_key);
// The bytes of lower-case or upper-case hex; none for anything else.
std::optional<std::string> hex_bytes(std::string_view hex);
// Same n and same chain; never throws.
bool same_head(const nlohmann::json& a, const nlohmann::json& b) noexcept;

// The contract head of a ledger of n rows whose last line (without its line feed) is given,
// not looked at when n is 0 (the head of 64 zeros). Refused at "row" for a line that is not a
// readable row, at "row.prev" for a row whose prev is not text, and at "row.chain" for a row
// whose chain is not the start of its own digest.
nlohmann::json head_after(std::int64_t n, std::string_view last_line);

// A receipt file's name: "<namespace>.<witness_seq>.json", witness_seq 1 to 16 digits with no
// leading zero, the namespace under the namespace rule.
struct ReceiptName {
  std::string ns;
  std::int64_t witness_seq = 0;
};
std::optional<ReceiptName> receipt_name(std::string_view file_name);

struct ReceiptFile {
  std::filesystem::path path;
  ReceiptName name;
};
// The receipt files of a folder by their names alone, in order of name; none when it is not a
// folder.
std::vector<ReceiptFile> receipt_files(const std::filesystem::path& folder);

// The namespace a ledger file sealed and the row that sealed it (or last moved to it); none
// when the file is missing or no row names one. Refused, naming the row, for a ledger that says
// two things about its name.
struct SealedName {
  std::string name;
  std::int64_t row = 0;
};
std::optional<SealedName> sealed_namespace(const std::filesystem::path& ledger);

}  // namespace seal::pin_evidence
