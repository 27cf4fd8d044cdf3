/*
 * Both tools here take the note's name, open the store, pass holding_verdict, call the engine and
 * copy its result into an ordered reply. The verdict that let the call through is kept and added
 * to that reply by add_verdict. record_packet also checks the file after writing it, and a failed
 * check turns the reply into a refusal while the file stays where it was written.
 */
#include "mcp_door/seal_door/tools/record_packet.h"

#include "desktop/pelorin_desktop/own_files/packet_refusal.h"
#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/platform/door_files.h"
#include "mcp_door/seal_door/tools/export_place.h"
#include "mcp_door/seal_door/tools/packet_check.h"
#include "mcp_door/seal_door/verdict/refusals.h"
#include "mcp_door/seal_door/verdict/verdict.h"

namespace door {
namespace {

// The two overloads let an absent number or text appear as an explicit null, so the field is still
// present in the reply.
nlohmann::ordered_json packet_or_null(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json packet_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A missing namespace is passed on as null, which leaves it to note_name to judge.
std::string note_of(const nlohmann::json& arguments) {
  return note_name(arguments.contains("namespace") ? arguments["namespace"] : nlohmann::json());
}

// The store's verdict, which must hold before a packet or a stamp is made; the refusal names
// what it is made for and carries the verdict's fields.
Verdict holding_verdict(const Door& door, seal::Store& store, const std::string& start, const std::string& what) {
  // Returned to the caller rather than taken twice, so the reply reports the same verdict that
  // opened the gate.
  Verdict verdict = take_verdict(door, store);
  if (holds(verdict)) return verdict;
  // The refusal carries the verdict's fields as data, so a caller can read the problems without
  // parsing the sentence.
  nlohmann::ordered_json fields;
  fields["verdict"] = verdict.word;
  fields["problems"] = problems_json(verdict.problems);
  fields["pins_age_seconds"] = packet_or_null(verdict.pins_age_seconds);
  fields["outside_copy"] = verdict.outside_copy;
  throw Refusal(start + ": the verdict is " + verdict.word + ", and " + what +
                    ", so it is made only from a store that passes its check and agrees with every pin kept (" +
                    verdict.line.value_or("record_verify names what changed") + ")",
                fields);
}

void add_verdict(nlohmann::ordered_json& out, const Verdict& verdict) {
  out["verdict"] = verdict.word;
  out["pins_age_seconds"] = packet_or_null(verdict.pins_age_seconds);
  out["outside_copy"] = verdict.outside_copy;
}

}  // namespace

nlohmann::ordered_json record_packet(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_packet", [&] {
    const std::string note = note_of(arguments);
    // On the app's own store the desktop's packet rule is asked first, so a note it refuses is
    // turned away before the store is opened.
    if (door.is_app_store())
      if (const auto refusal = desktop::packet_refusal(note)) throw Refusal(*refusal);
    seal::Store store = door.open_store();
    const Verdict verdict =
        holding_verdict(door, store, "no packet was made", "a packet is handed to a stranger as proof");
    std::optional<std::filesystem::path> pins;
    // Pins are handed over only when the folder is there; otherwise the option stays empty and the
    // packet is made without them.
    if (files::folder_at(door.pins_folder())) pins = door.pins_folder();
    const std::filesystem::path file = export_place(door, "packet", ".zip");
    const seal::PacketWritten written =
        seal::write_packet(note, file, seal::PacketOptions{.pins = pins}, seal::StoreRoot(store));
    // The check is given the file's path, not the result in memory, so it judges what was written
    // to disk.
    const seal::PacketChecked checked = seal::check_packet_file(file);

    const PacketCheck packet = packet_check(checked);
    const nlohmann::ordered_json& check = packet.record;
    if (packet.failed) {
      std::string lines;
      for (const seal::Problem& problem : checked.problems) lines += (lines.empty() ? "" : "; ") + problem.line();
      // failed with an empty problem list can only come from manifest_ok being false, so this
      // sentence stands in for the missing lines.
      if (lines.empty()) lines = "the packet's manifest does not match its files";
      nlohmann::ordered_json fields;
      fields["packet"] = file.string();
      fields["check"] = check;
      throw Refusal("the packet was written to " + file.string() + ", but it does not check out: " + lines +
                        "; do not hand it to anyone",
                    fields);
    }
    const seal::PacketSummary& summary = written.summary;
    const auto exhibit = checked.facts.find("exhibit");
    nlohmann::ordered_json head;
    // The head the packet's proof leads to. current_head below is read separately after the write,
    // so the two can differ if the store grew in between.
    head["size"] = summary.n;
    head["root"] = summary.root;

    nlohmann::ordered_json out;
    out["packet"] = file.string();
    out["check_with"] = door.seal_lines().check_line("verify-proof", file);
    // The name the check found in the packet is preferred; the writer's own is used when the check
    // gives none or gives something that is not text.
    out["exhibit"] =
        exhibit != checked.facts.end() && exhibit->is_string() ? exhibit->get<std::string>() : written.exhibit;
    out["check"] = check;
    out["row_id"] = summary.index;
    out["head"] = head;
    // Receipts alone are not enough: with receipts present but direct false, the reply says false.
    out["witnessed"] = !summary.receipts.empty() && summary.direct;
    out["pins"] = summary.pins;
    out["current_head"] = seal::head(seal::StoreRoot(store)).as_dict();
    out["note"] = note;
    add_verdict(out, verdict);
    out["line"] = "a court packet of " + shown(note) + ", ledger row " + std::to_string(summary.index) +
                  ", with its proof to the head of " + std::to_string(summary.n) +
                  " rows; it holds this one note and never the rest of the store";
    return out;
  });
}

// Takes the same gate as record_packet but neither chooses an export place nor checks a file,
// since the stamp is returned as fields in the reply.
nlohmann::ordered_json record_stamp(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_stamp", [&] {
    const std::string note = note_of(arguments);
    seal::Store store = door.open_store();
    const Verdict verdict =
        holding_verdict(door, store, "no stamp was made", "a stamp says the record has not changed");
    const EnginePins pins = engine_pins(door);
    seal::StampOptions options;
    // Both tests are needed: engine_pins may name no folder, and a named folder may not exist. In
    // either case the stamp is made without the pins option, and any line about the pins is still
    // passed on as pins_note.
    if (pins.folder && files::folder_at(*pins.folder)) options.pins = pins.folder;
    const seal::Stamp stamp = seal::make_stamp(note, options, seal::StoreRoot(store));

    nlohmann::ordered_json out;
    out["sentence"] = stamp.sentence;
    out["limit"] = stamp.limit;
    out["what"] = stamp.what;
    out["code"] = stamp.code;
    out["details"] = stamp.details;
    out["card"] = stamp.card;
    out["fingerprint"] = stamp.fingerprint;
    out["recorded_at"] = stamp.recorded_at;
    out["witnessed_at"] = packet_or_null(stamp.witnessed_at);
    out["checked_at"] = stamp.checked_at;
    out["pins_checked"] = stamp.pins_checked;
    out["row_id"] = stamp.row;
    out["note"] = note;
    out["notice"] = stamp.notice;
    out["seal"] = "shown on the PDF the Pelorin app makes; this reply is text only";
    add_verdict(out, verdict);
    if (pins.line) out["pins_note"] = *pins.line;
    return out;
  });
}

}  // namespace door
