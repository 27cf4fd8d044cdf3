/*
 * Writes one of two export files and answers with its path and the command line that checks it.
 * record_export settles the note's name and the format before it opens the store, then hands over
 * to proof_export or bundle_export. Both choose a place, have the engine make the content, and
 * read the store's head last for the reply.
 */
#include "mcp_door/seal_door/tools/record_export.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/json_text.h"
#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/platform/door_files.h"
#include "mcp_door/seal_door/tools/export_place.h"
#include "mcp_door/seal_door/tools/note_rows.h"
#include "mcp_door/seal_door/verdict/refusals.h"

namespace door {
namespace {

std::string format_of(const nlohmann::json& arguments) {
  const auto given = arguments.find("format");
  // A missing format becomes null, so it is refused by the last throw below, which shows it as
  // 'null'; there is no default format.
  const nlohmann::json format = given == arguments.end() ? nlohmann::json() : *given;
  if (format.is_string()) {
    const std::string word = format.get<std::string>();
    if (word == "bundle" || word == "proof") return word;
    throw Refusal("format must be one of ['bundle', 'proof'], not '" + shown_cut(word) + "'");
  }
  throw Refusal("format must be one of ['bundle', 'proof'], not '" + shown_cut(format.dump()) + "'");
}

nlohmann::ordered_json proof_export(const Door& door, seal::Store& store, const std::string& note) {
  std::optional<std::int64_t> newest;
  // Rows come oldest first, so the last one with a number wins; a later line without a number does
  // not clear it.
  for (const NoteRow& row : note_rows(store, note))
    if (row.row_id) newest = row.row_id;
  if (!newest) throw Refusal(shown(note) + " has no rows, so there is nothing to prove");
  const nlohmann::ordered_json proof = seal::prove(*newest, seal::StoreRoot(store));
  const std::filesystem::path file = export_place(door, "proof-row-" + std::to_string(*newest), ".json");
  // Converting to plain json drops the insertion order and sorts the keys, so the file's text
  // depends on the proof's content and not on the order it was built in. The reply keeps the
  // engine's order.
  files::write_new(file, sorted_line(nlohmann::json(proof)) + "\n");
  nlohmann::ordered_json out;
  out["format"] = "proof";
  out["row_id"] = *newest;
  out["proof"] = proof;
  out["proof_file"] = file.string();
  out["check_with"] = door.seal_lines().check_line("verify-proof", file);
  out["head"] = seal::head(seal::StoreRoot(store)).as_dict();
  out["namespace"] = note;
  return out;
}

nlohmann::ordered_json bundle_export(const Door& door, seal::Store& store, const std::string& note) {
  const std::filesystem::path file = export_place(door, "bundle", ".zip");
  const EnginePins pins = engine_pins(door);
  // The pins folder named by engine_pins comes first; without one, the store's own pins folder is
  // passed to the export.
  const std::filesystem::path folder = pins.folder ? *pins.folder : door.store_folder() / "pins";
  const nlohmann::ordered_json summary = seal::export_store(file, folder, seal::StoreRoot(store));
  nlohmann::ordered_json out;
  out["format"] = "bundle";
  out["bundle"] = file.string();
  out["check_with"] = door.seal_lines().check_line("verify-bundle", file);
  out["summary"] = summary;
  out["head"] = seal::head(seal::StoreRoot(store)).as_dict();
  // The note's name is only echoed here; it does not narrow what the bundle holds.
  out["namespace"] = note;
  out["note"] = "the bundle covers the whole store and holds the notes' text";
  if (pins.line) out["pins_note"] = *pins.line;
  return out;
}

}  // namespace

nlohmann::ordered_json record_export(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_export", [&] {
    const std::string note = note_name(arguments.contains("namespace") ? arguments["namespace"] : nlohmann::json());
    const std::string format = format_of(arguments);
    seal::Store store = door.open_store();
    return format == "proof" ? proof_export(door, store, note) : bundle_export(door, store, note);
  });
}

}  // namespace door
