#pragma once
// The signed answer a witness gives for the rows it holds for a namespace. A stored row
// carries only its pinner's signature and the witness's chain, so the witness signs its
// answer twice over when it serves it: each row (no row can be swapped or altered) and the
// answer as a whole (no row can be dropped or added, the newest cannot be hidden). Both
// are written in the contract's style but are this witness's own answer form.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"

namespace witness::answers {

inline constexpr std::string_view ROW_KIND = "witness_row";
inline constexpr std::string_view ANSWER_KIND = "witness_rows";
inline constexpr std::string_view ROW_FIELDS[] = {"key_id", "kind", "namespace", "row_digest", "seq", "sig", "v"};
inline constexpr std::string_view ENVELOPE_FIELDS[] = {"chain", "key_id",    "kind", "namespace",
                                                       "rows",  "served_at", "sig",  "v"};
inline constexpr std::string_view ANSWER_FIELDS[] = {"envelope", "rows", "sigs"};
// A genuine answer served longer ago than this is noted by its reader, never failed.
inline constexpr std::chrono::seconds STALE_AFTER{3600};

// A fault in an answer: the field, the reason and, for a fault in one row, that row's seq
// as it was served (none when the fault lies in the answer or its envelope).
class AnswerError : public FieldRefused {
 public:
  AnswerError(std::string field, std::string reason, std::optional<Json> seq = std::nullopt)
      : FieldRefused(std::move(field), std::move(reason)), seq_(std::move(seq)) {}
  const std::optional<Json>& seq() const { return seq_; }

 private:
  std::optional<Json> seq_;
};

// The lower-case hex SHA-256 of a row's canonical bytes (the line the log keeps); a row
// with no canonical form raises CanonError.
std::string row_digest(const Json& row);

// The witness's signature of one row.
Json sign_row(const PrivateKey& key, std::string_view ns, const Json& row);
// The witness's signature of the answer as a whole: rows newest first, at least one.
Json make_envelope(const PrivateKey& key, std::string_view ns, const std::vector<Json>& rows,
                   std::string_view served_at);
// The answer: the envelope, the rows as given and one row signature per row.
Json make_answer(const PrivateKey& key, std::string_view ns, const std::vector<Json>& rows, std::string_view served_at);

struct CheckedAnswer {
  std::vector<Json> rows;  // newest first
  Json envelope;
};

// Every row's signature, then the envelope, checked under the witness's 32-byte public
// key for the namespace asked for; the first fault raises AnswerError. The age of
// served_at is the caller's to note.
CheckedAnswer check_answer(const Json& answer, ByteView public_key, std::string_view ns);

}  // namespace witness::answers
