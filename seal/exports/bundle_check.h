#pragma once
// The check of an export bundle away from the store it came from: the manifest check, then
// the same verify as the store's own on a private copy, then the head, the index, the
// witness receipts, the timestamp tokens and, when asked, an expected witness, a witness's
// export and a hosted witness's saved answers. It never reads or writes a live store.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"

namespace seal {

struct BundleCheckOptions {
  std::optional<std::filesystem::path> pins{};
  std::optional<std::int64_t> cadence{};
  std::optional<double> max_pin_age{};
  Clock clock{};
  std::optional<std::filesystem::path> witness_export{};
  std::optional<std::string> ns{};
  std::optional<std::string> witness_key_id{};
  std::vector<std::filesystem::path> hosted{};
  std::vector<std::filesystem::path> hosted_keys{};
  std::vector<std::string> hosted_key_ids{};
  // The PEM bytes of the time-stamping authority roots trusted.
  std::optional<std::string> tsa_roots{};
};

// Checked, what a bundle check found, is a public value type (seal/public/values/bundle_answer.h).

// BundleRefused (a value error) for inputs of the caller that contradict each other, and
// the hosted keys' own refusals; the system's not-found error for a bundle that is not there.
Checked verify_bundle(const std::filesystem::path& bundle, const BundleCheckOptions& options = {});

// The line on the unsigned spec, when receipts came in the archive.
std::optional<std::string> spec_lines(const std::filesystem::path& receipt_copies);

// Equal as JSON values, a number's kind included: 3 and 3.0 are not the same size.
bool same_value(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);
// JSON on one line with ", " and ": ", keys in their own order; "null" for none.
std::string as_line(const std::optional<nlohmann::ordered_json>& value);

// A contract object read from a file strictly and whole: ContractError naming the object,
// "cannot be read" or "is not its canonical bytes: ...".
Json read_contract_object(const std::filesystem::path& path, const std::string& what);

}  // namespace seal
