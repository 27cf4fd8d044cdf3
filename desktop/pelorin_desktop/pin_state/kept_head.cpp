/*
 * Keeps the last head the witness took and tells whether the present record still grows from it.
 * sealed_head reads it back through head_in, whose checks let older_than_witnessed take n and
 * chain without testing them again. head_kept_problem judges the seal and the files, while
 * kept_head_ahead judges the record against the head; both answer with a sentence, empty when
 * nothing is wrong.
 */
#include "desktop/pelorin_desktop/pin_state/kept_head.h"

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins {

std::optional<nlohmann::json> head_in(std::string_view bytes, const std::string& name) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (const Error& e) {
    refuse("pinning_head.json cannot be read: " + std::string(e.what()));
  }
  // Gives null both for a value that is not an object and for an absent key, so the nested lookups
  // need no tests of their own. The pointers lead into value and hold only while it is left
  // unchanged.
  const auto member = [&](const nlohmann::json& object, const char* key) -> const nlohmann::json* {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  };
  const nlohmann::json* v = member(value, "v");
  const nlohmann::json* ns = member(value, "namespace");
  const nlohmann::json* head = member(value, "head");
  const nlohmann::json* n = head ? member(*head, "n") : nullptr;
  const nlohmann::json* chain = head ? member(*head, "chain") : nullptr;
  // Each null test must stay ahead of the use of its pointer. The range test on n keeps its later
  // reading as int64 from overflowing.
  if (!v || !v->is_number_integer() || v->get<std::int64_t>() != 1 || !ns || !ns->is_string() || !head ||
      !head->is_object() || !n || !whole_from_zero(*n) || !chain || !chain->is_string())
    refuse(std::string(HEAD_NOT_OURS));
  if (ns->get_ref<const std::string&>() != name) return std::nullopt;
  return *head;
}

std::optional<nlohmann::json> sealed_head(Engine& engine, const std::string& name) {
  const std::optional<std::string> bytes = pin_file_bytes(sealed_copy(engine, KEPT_HEAD_FILE), KEPT_HEAD_FILE);
  if (!bytes) return std::nullopt;
  return head_in(*bytes, name);
}

std::string head_bytes(const std::string& name, const nlohmann::json& head, const std::optional<RefusedHead>& refused) {
  nlohmann::json record = {{"head", head}, {"namespace", name}, {"v", 1}};
  // The refused head goes beside the kept one, not in its place: head_in passes over this field
  // and still returns head.
  if (refused) record["refused"] = {{"at", utc_seconds_text(refused->at)}, {"head", refused->head}};
  return dump_json(record, SORTED_LINE) + "\n";
}

void save_head(Engine& engine, const std::string& name, const nlohmann::json& head, const std::string& writer,
               const std::optional<RefusedHead>& refused, const std::string& note) {
  seal_now(engine, std::string(KEPT_HEAD_FILE), head_bytes(name, head, refused), writer, {{"note", note}});
}

std::string older_than_witnessed(const std::vector<LedgerRow>& rows, const std::optional<nlohmann::json>& head) {
  if (!head) return "";
  const std::int64_t n = head->at("n").get<std::int64_t>();
  const auto count = static_cast<std::int64_t>(rows.size());
  // With n at 5, a record of 4 rows stops here, while one of 5 or more goes on to have its fifth
  // row compared. This also keeps the index n - 1 below within the rows.
  if (count < n)
    return "your record has " + std::to_string(count) + " rows, fewer than the " + std::to_string(n) +
           " the witness already took: it is older than the last pin";
  try {
    // Works out the head as it stands after row n, to compare its chain with the kept one. Rows
    // count from 1 and the vector from 0, so n of 5 reads rows[4]; n of 0 has no last row and
    // hands over an empty line. Later rows are not looked at, since growth is allowed.
    const nlohmann::json after =
        seal::pin_evidence::head_after(n, n == 0 ? std::string_view() : rows[static_cast<std::size_t>(n - 1)].line());
    if (after.at("chain") == head->at("chain")) return "";
  } catch (const seal::Error&) {
  }
  // Reached when the chains differ and also when no head can be worked out from the row: a failure
  // there counts as a mismatch, not as a pass.
  return "row " + std::to_string(n) +
         " of your record is not the row the witness took last: your record does not "
         "grow from the last pin";
}

std::string head_kept_problem(Engine& engine, const std::vector<LedgerRow>& rows, bool receipts_kept) {
  const KeptLook look = look_at_kept(engine, rows, KEPT_HEAD_FILE);
  if (look.newest == nullptr) {
    if (look.live_there) return "pinning_head.json is there but was never sealed by the app";
    // Kept receipts show that pins were taken before, so a missing head is no longer the plain
    // state of a first start.
    if (receipts_kept)
      return "the last head the witness took is not kept on this computer (pinning_head.json is missing), so an "
             "older record could be pinned unnoticed; press Pin now to keep it";
    return "";
  }
  if (!by_pin_or_person(*look.newest))
    return "pinning_head.json was last sealed by " + writer_of(*look.newest) + ", not by the app's Pin now or by you";
  // A deleted live file ends here even when the sealed copy is sound, although sealed_head could
  // still read that copy.
  if (!look.both_read)
    return "the last head the witness took is not kept as the app sealed it (pinning_head.json is missing or cannot "
           "be read)";
  if (!look.equal) return "pinning_head.json changed outside the app and is not approved";
  return "";
}

std::string kept_head_ahead(Engine& engine, const std::vector<LedgerRow>& rows, const std::string& name) {
  std::optional<nlohmann::json> head;
  try {
    // Goes by the sealed copy, so deleting or editing the live file does not silence the warning.
    head = sealed_head(engine, name);
  } catch (const Error& e) {
    return std::string(e.what()) + "; Pin now will refuse until it can be read";
  }
  // With no head kept for this name the text is empty, so a first pin raises no warning.
  const std::string older = older_than_witnessed(rows, head);
  if (older.empty()) return "";
  return "Pin now will refuse: " + older +
         ". If you restored an older copy of your record on purpose, or approved a change to pinning_head.json you "
         "did not mean to, save the Witness card again in Settings";
}

}  // namespace desktop::pins
