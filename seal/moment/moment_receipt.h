#pragma once
// Moment receipts: a person's words about something that just happened, sealed as a note of
// the store, and a receipt written outside the store that anyone can check later against
// the record with one word, GREEN, AMBER or RED.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_row.h"

namespace seal {

class StoreCore;

namespace moment {

inline constexpr const char* KIND = "moment-receipt";
inline constexpr int V = 1;
inline constexpr const char* FOLDER = "moments";
inline constexpr std::size_t CODE_LENGTH = 8;
inline constexpr std::size_t MAX_WORDS = 4000;
inline constexpr std::size_t MAX_RECEIPT_BYTES = 1000000;
inline constexpr const char* GREEN = "GREEN";
inline constexpr const char* AMBER = "AMBER";
inline constexpr const char* RED = "RED";
inline constexpr int GREEN_EXIT = 0, RED_EXIT = 1, AMBER_EXIT = 3;

inline constexpr const char* SAYS =
    "These words were sealed into this record at the time shown, by this computer's clock.";
inline constexpr const char* DOES_NOT_SHOW =
    "It does not show who typed the words, that they are true, or, until a witness signs for a head that holds the "
    "row, that the record and this receipt were not rewritten together.";
inline constexpr const char* GREEN_MEANING =
    "matches: the row is in the record as sealed, the words are the ones it sealed, the record verifies, and a "
    "receipt signed by the witness you named covers the row and agrees. It shows what was recorded, not whether it "
    "is true, and it is only as good as that witness's key being kept off this computer.";
inline constexpr const char* AMBER_MEANING =
    "matches this computer's record, but no witness's signature backs it yet; a pin alone is the record's own note.";
inline constexpr const char* RED_MEANING = "does not match: do not rely on this receipt.";
inline constexpr const char* SELF_PIN = "pinned by the record itself, not witnessed";
inline constexpr const char* ANCHOR_LINE =
    "anchor: none claimed; this build has no check for an anchor in a public chain, so no block is named";

// Text as the page and the check show it: a backslash doubled, and every control, format,
// line or paragraph separator character written as \uXXXX (or \UXXXXXXXX), so no shown text
// can start a line of its own.
std::string shown(std::string_view text);

// The twelve keys of a receipt, sorted.
const std::vector<std::string>& receipt_fields();

// The receipt for a row just sealed at index with these words.
Json receipt_of(const Row& row, std::int64_t index, const std::string& words);
// The receipt file's bytes: keys sorted, two spaces of indent, ASCII only, one line feed.
std::string receipt_file_bytes(const Json& receipt);
// The page a person reads.
std::string page(const Json& receipt);

// The receipt and the two files written.
struct SealedNotes {
  Json receipt;
  std::vector<std::filesystem::path> files;
};
// Seals the words as a new note and writes the receipt and its page into out_dir, outside
// the store. Refused as its sentences say.
SealedNotes seal_moment(StoreCore& store, const std::string& words, const std::filesystem::path& out_dir);

// The receipt in a file, or Refused.
Json read_receipt(const std::filesystem::path& path);

struct CheckRequest {
  std::filesystem::path pins;  // the pins folder to compare with
  std::optional<std::string> receipts, statement, witness_key_id;
  std::optional<std::filesystem::path> witness_export;
};

struct Result {
  std::string word;
  std::vector<std::string> lines;
  std::optional<Json> pin;  // the earliest pin covering the row
  int exit_code = RED_EXIT;
};

// The receipt checked against the store; writes nothing. Refused only when it cannot check.
Result check(StoreCore& store, const Json& receipt, const CheckRequest& request);

}  // namespace moment
}  // namespace seal
