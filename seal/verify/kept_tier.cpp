/*
 * Turns pin and receipt files into reasons for keeping ledger rows. kept_by_witness has
 * witness_heads collect head sizes from the two folders through read_folder, then kept_by_heads
 * matches those sizes against the rows. The two halves share only the WitnessHeads map. A record
 * that cannot be parsed raises Unclear instead of being passed over, because a missed head would
 * let a wanted copy go.
 */
#include "seal/verify/kept_tier.h"

#include <algorithm>
#include <system_error>

#include "seal/evidence/pin_record.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/store.h"
#include "seal/verify/row_facts.h"

namespace seal {
namespace {

// Pins and receipts are small; anything larger cannot be one.
constexpr std::size_t HEAD_FILE_LIMIT = 65536;

std::optional<std::int64_t> whole_n(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto n = object.find("n");
  if (n == object.end() || !n->is_number_integer()) return std::nullopt;
  return n->get<std::int64_t>();
}

// The head size a pins or receipts file names, or none.
std::optional<std::int64_t> head_named(const Json& record) {
  // The pin form is tried first, then a record that is itself a head, then one that holds a head
  // object. Zero and negative sizes are not filtered here; read_folder drops them.
  if (auto pin = normal(record)) return pin->n;
  if (record.is_object()) {
    if (record.contains("kind") && record["kind"] == "head") return whole_n(record);
    if (record.contains("head")) return whole_n(record["head"]);
  }
  return std::nullopt;
}

void read_folder(const std::filesystem::path& folder, bool pins, WitnessHeads& heads) {
  const std::string what = pins ? "pins" : "receipts";
  std::error_code ec;
  std::vector<std::string> names = folder_entry_names(folder, ec);
  if (ec) throw Unclear("the " + what + " folder cannot be read (" + error_text(ec) + ")");
  // Sorted so that, with several bad files, the one named in the error does not depend on listing
  // order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!name.ends_with(".json")) continue;
    if (pins && name.ends_with(COMPLETE_SUFFIX)) continue;
    std::optional<Json> record;
    try {
      record = parse_pin_bytes(read_plain_file(folder / name, HEAD_FILE_LIMIT));
    } catch (const std::exception&) {
      record.reset();
    }
    if (!record)
      throw Unclear("the " + what + " file " + name + " cannot be read, so what it points at cannot be told");
    const std::optional<std::int64_t> n = head_named(*record);
    // A pin must name a head. A receipts file without one is an error only if it has a head field
    // or calls itself a receipt; other JSON there is ignored.
    if (!n) {
      if (pins) throw Unclear("the pin " + name + " names no head this can read, so what it points at cannot be told");
      if (record->is_object() &&
          (record->contains("head") || (record->contains("kind") && (*record)["kind"] == "receipt")))
        throw Unclear("the receipt " + name + " names no head this can read, so what it points at cannot be told");
      continue;
    }
    // Head n covers rows 0 to n - 1, so a head below 1 has no row to keep. Being a set, the
    // reasons hold one entry however many pins name the same head.
    if (*n >= 1) heads[*n].insert(pins ? KEPT_BY_PIN : KEPT_BY_RECEIPT);
  }
}

}  // namespace

WitnessHeads witness_heads(const std::optional<std::filesystem::path>& pins_dir,
                           const std::optional<std::filesystem::path>& receipts_dir, bool pinned,
                           std::vector<std::string>* lines) {
  auto there = [](const std::optional<std::filesystem::path>& folder) {
    return folder && !not_a_folder(*folder).has_value();
  };
  // One folder being there is enough to go on; the other is then handled by the loop below.
  if (pinned && !there(pins_dir) && !there(receipts_dir)) {
    std::string folders;
    for (const auto* folder : {&pins_dir, &receipts_dir})
      if (*folder) folders += (folders.empty() ? "" : " nor ") + (*folder)->string();
    if (folders.empty()) folders = "no folder named";
    throw Unclear("the record says it was pinned, but neither its pins nor its receipts are there (" + folders +
                  "), so what they keep cannot be told");
  }
  WitnessHeads heads;
  for (const bool pins : {true, false}) {
    const std::optional<std::filesystem::path>& folder = pins ? pins_dir : receipts_dir;
    if (!folder) continue;
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link is not reported as absent
    // but goes on to read_folder.
    if (!std::filesystem::exists(std::filesystem::symlink_status(*folder, ec))) {
      if (lines)
        lines->push_back(pins ? "the pins folder " + folder->string() + " is not there, so no pin in it keeps a version"
                              : "the receipts folder " + folder->string() +
                                    " is not there, so no receipt in it keeps a version");
      continue;
    }
    read_folder(*folder, pins, heads);
  }
  return heads;
}

KeptTier kept_by_heads(const std::vector<LedgerLine>& rows, const WitnessHeads& heads, const NotKept& not_kept) {
  // Each note's version and removal rows, in order.
  struct Step {
    std::int64_t index;
    bool removed;
  };
  std::map<std::string, std::vector<Step>> steps;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const VersionFacts facts = version_facts(rows[i]);
    if (!facts.readable || !facts.path) continue;
    const bool removed = facts.kind == KIND_REMOVED;
    if (!removed && std::find(VERSION_KINDS.begin(), VERSION_KINDS.end(), facts.kind) == VERSION_KINDS.end()) continue;
    // Removal rows are listed too, because they end the span of the version before them.
    steps[*facts.path].push_back(Step{static_cast<std::int64_t>(i), removed});
  }
  KeptTier tier;
  for (const auto& [path, list] : steps) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::int64_t i = list[k].index;
      // A row left out by not_kept still bounds its predecessor's span, so the older version does
      // not inherit its heads.
      if (list[k].removed || (not_kept && not_kept(i))) continue;
      // Row i is the newest for heads i + 1 to j. With a note's rows at 2 and 5, heads 3 to 5 keep
      // row 2 and head 6 keeps row 5; the last row's span has no upper end.
      const std::int64_t j = k + 1 < list.size() ? list[k + 1].index : INT64_MAX;
      std::set<std::string> reasons;
      for (auto it = heads.lower_bound(i + 1); it != heads.end() && it->first <= j; ++it)
        reasons.insert(it->second.begin(), it->second.end());
      if (!reasons.empty()) tier[i] = std::vector<std::string>(reasons.begin(), reasons.end());
    }
  }
  return tier;
}

KeptTier kept_by_witness(const std::vector<LedgerLine>& rows, const std::optional<std::filesystem::path>& pins_dir,
                         const std::optional<std::filesystem::path>& receipts_dir, const NotKept& not_kept, bool pinned,
                         std::vector<std::string>* lines) {
  return kept_by_heads(rows, witness_heads(pins_dir, receipts_dir, pinned, lines), not_kept);
}

}  // namespace seal
