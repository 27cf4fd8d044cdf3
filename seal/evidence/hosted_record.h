#pragma once
// A hosted witness's saved answer to a pin: the record it wrote into a public record, read as
// an outside observation (never as a witness: the record is signed by no one), compared with
// a ledger or beside a proof, and the witness's receipt beside it, which counts only under a
// key whose key id the reader also gave separately. Nothing is fetched: the answer and the
// key document are files the reader saved.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/core/problem.h"
#include "seal/ledger/ledger_line.h"

namespace seal {

inline constexpr std::size_t MAX_ANSWER_BYTES = 1048576;

inline constexpr const char* HOSTED_OBSERVED = "AMBER HOSTED_OBSERVED";
inline constexpr const char* HOSTED_RECEIPT = "GREEN HOSTED_RECEIPT";
inline constexpr const char* HOSTED_UNTRUSTED = "AMBER HOSTED_RECEIPT_UNTRUSTED";
inline constexpr const char* HOSTED_UNCONFIRMED = "AMBER HOSTED_RECEIPT_UNCONFIRMED";
inline constexpr const char* HOSTED_NAMESPACE_UNKNOWN = "AMBER HOSTED_RECEIPT_NAMESPACE_UNKNOWN";
inline constexpr const char* HOSTED_CHECKED = "AMBER HOSTED_RECEIPT_CHECKED";
inline constexpr const char* NOT_A_WITNESS =
    "an outside observation, not a witness: the record is signed by no one and was written on a bearer key alone, so "
    "it never makes this verdict green";

// An answer or key document that cannot be read: "field <field>: <reason>".
class HostedError : public std::invalid_argument {
 public:
  HostedError(std::string field, std::string reason)
      : std::invalid_argument("field " + field + ": " + reason), field_(std::move(field)), reason_(std::move(reason)) {}
  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string field_;
  std::string reason_;
};

struct HostedRecord {
  std::string ns;
  std::int64_t rows = 0;
  std::string chain;  // lower-cased
  std::optional<std::int64_t> seq;
  std::string pinned_at;
  std::optional<std::string> commit;
  std::optional<std::string> public_record;
  std::optional<Json> receipt;
};

HostedRecord read_hosted_file(const std::filesystem::path& path);
HostedRecord read_answer(const Json& answer);

// The where-clause of a record's lines.
std::string where_of(const HostedRecord& record);

// One record against the ledger's rows, every one a readable row, with the namespace the
// bundle names or none: a line (possibly empty) and a problem or none.
std::pair<std::string, std::optional<Problem>> against_ledger(const HostedRecord& record, const std::vector<Json>& rows,
                                                              const std::optional<std::string>& ns);
// One record beside a proof of that size: a proof has a root, not a chain, so only sizes meet.
std::string against_proof(const HostedRecord& record, std::int64_t proof_size);

// A key document (or a witness statement): its key id and raw 32-byte key.
std::pair<std::string, std::string> read_key(const std::filesystem::path& path);

struct TrustedKey {
  std::string public_key;  // raw 32 bytes
  bool anchored = false;   // its key id was also given separately
};
using TrustedKeys = std::map<std::string, TrustedKey>;

// The trusted keys from the key files and key ids given beside the answers; Refused with the
// options' own sentences for a wrong combination, HostedError for a key file that does not read.
TrustedKeys trusted_keys(std::size_t answers_given, const std::vector<std::filesystem::path>& key_files,
                         const std::vector<std::string>& key_ids);

struct HostedLines {
  std::vector<std::string> lines;
  Problems problems;
};
HostedLines with_receipt_against_ledger(const HostedRecord& record, const std::vector<Json>& rows,
                                        const std::optional<std::string>& ns, const TrustedKeys& keys);
// The same over the ledger's lines as the store hands them out; an unreadable line gives no head.
HostedLines with_receipt_against_ledger(const HostedRecord& record, const std::vector<LedgerLine>& lines,
                                        const std::optional<std::string>& ns, const TrustedKeys& keys);
HostedLines with_receipt_beside_proof(const HostedRecord& record, std::int64_t proof_size, const TrustedKeys& keys);

}  // namespace seal
