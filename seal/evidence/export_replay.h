#pragma once
// Replay of a ledger's heads against a witness's public export: its index, its signed
// statement and its rows for one namespace, each row linked, recomputed and holding the
// owner's signed pin, with the witness's receipts tying the rows to the witness. One answer:
// AGREES, DISAGREES or COULD NOT CHECK.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/core/problem.h"

namespace seal {

class StoreCore;

inline constexpr const char* AGREES = "AGREES";
inline constexpr const char* DISAGREES = "DISAGREES";
inline constexpr const char* COULD_NOT_CHECK = "COULD NOT CHECK";
// One export file: at most this much is read, and the strict reader then sets no cap.
inline constexpr std::size_t MAX_EXPORT_FILE_BYTES = 67108864;

struct ExportAnswer {
  std::string answer;
  std::optional<std::string> field;
  std::optional<std::string> row;  // the replay-table text that applied
  std::string reason;
  std::vector<std::string> lines;
  std::string first;
  std::optional<Problem> problem;
};

// The rows of one namespace as the export holds them, checked.
struct ExportRows {
  std::vector<std::pair<std::int64_t, Json>> heads;  // (witness_seq, head of the row's pin)
  std::vector<Json> rows;                            // as held
};

// One export file, read whole up to the cap and required to be its canonical bytes;
// ContractError with field `what`.
Json read_export_file(const std::filesystem::path& path, const std::string& what);

// The 32 hex a witness row's chain must be: over its prev and the row without chain.
std::string row_chain(const Json& row);

// The witness's 32-byte public key from the export's statement.json, which must be the
// statement of the key id the index names; ContractError with a field beginning "statement".
std::string export_statement_key(const std::filesystem::path& folder, const std::string& key_id);

// The checked rows of pins/<namespace>.json; ContractError naming the field.
ExportRows rows_of(const std::filesystem::path& folder, const Json& index, const std::string& ns);

// The replay. `path` is the export folder or a file in it.
ExportAnswer against_export(const std::filesystem::path& path, const std::optional<std::string>& ns,
                            const std::optional<std::string>& witness_key_id, StoreCore& store,
                            const std::optional<std::filesystem::path>& receipts);

}  // namespace seal
