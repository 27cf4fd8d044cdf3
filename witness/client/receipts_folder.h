#pragma once
// The receipts folder and the files the pin command reads: where the folder may lie (never
// inside a witness's data), its witness record `witness.json`, the names and order of its
// receipt files, the receipts kept there, the head file and a pack's pin key file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/client/http.h"
#include "witness/lib/core/json_value.h"

namespace witness::client {

inline constexpr const char* WITNESS_RECORD = "witness.json";
inline constexpr std::array<std::string_view, 6> DATA_MARKERS = {"_statement.jsonl", "_folds.jsonl", "_folds.lock",
                                                                 "_frozen.lines",    "_lifts.lines", "_forks.lines"};

// A receipt file's name read: the namespace (none for a receipt kept before receipts
// named it) and the seq.
struct ReceiptName {
  std::optional<std::string> ns;
  std::uint64_t seq = 0;
};

// "<namespace>.<seq>.json".
std::string receipt_file_name(std::string_view ns, std::uint64_t seq);
// The namespace and seq of "<namespace>.<seq>.json" or "<seq>.json"; nothing for any
// other name.
std::optional<ReceiptName> read_receipt_name(std::string_view name);
// The receipt name order: receipt names first (by namespace, none first, then seq as a
// number, then the whole name), every other name after them by name.
bool receipt_name_before(const std::string& a, const std::string& b);
// The names in a folder in that order; none when it cannot be listed.
std::vector<std::string> names_in_order(const std::filesystem::path& folder);

// The head a head file holds: its canonical bytes and at most one line end. Refusals name
// `field`, or a field under it ("head.n").
witness::Json read_head_file(const std::filesystem::path& path, const std::string& field = "head");

// The --receipts value once its place is checked: a folder (or nothing yet) lying in no
// witness data folder. Refused at receipts.
std::string receipts_dir(const std::string& value);
// The name of a witness database directly in the folder, or none.
std::optional<std::string> witness_database_in(const std::filesystem::path& folder);
// Makes the folder (and those above it) when missing; Refused at receipts when it cannot
// be made or written in.
void make_receipts_dir(const std::filesystem::path& folder);

// The witness a receipts folder is bound to.
struct PinnedWitness {
  WitnessKey key;
  std::string url;
};
// The folder's witness record, or none when there is none.
std::optional<PinnedWitness> load_pinned_witness(const std::filesystem::path& folder);
// The record's line: canonical JSON {id, key_id, public_key, url, v 2} and a newline.
std::string witness_record_line(const WitnessKey& key, const std::string& url);

// A pack's 43-character pin key, from its file only. Refused at pin-key-file.
std::string read_pin_key(const std::filesystem::path& path);

struct KeptReceipt {
  std::string name;
  witness::Json receipt;
};
// Every good contract receipt of this witness kept in the folder (for the namespace,
// when one is given), in the receipt name order. Anything else is passed over.
std::vector<KeptReceipt> kept_receipts(const std::filesystem::path& folder, const WitnessKey& witness,
                                       const std::optional<std::string>& ns);
// The seq of every good older-shape receipt of this witness for the namespace.
std::vector<std::int64_t> kept_old_seqs(const std::filesystem::path& folder, const WitnessKey& witness,
                                        const std::string& ns);

}  // namespace witness::client
