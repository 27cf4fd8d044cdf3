/*
 * Copies pins and receipts out of the store into folders that do not exist yet, and leaves a JSON
 * note about where they are. A first plan made without the lock ends the usual start early; a
 * second one, made under the store's lock, decides what is copied. Each planned part is filled in
 * a temporary folder and renamed into place, and the note follows once all parts are done. The
 * existence of a target folder is what stops a later run from copying that part again.
 */
#include "mcp_door/seal_door/frame/one_time_copy.h"

#include <regex>
#include <vector>

#include "mcp_door/seal_door/core/utc_text.h"
#include "mcp_door/seal_door/platform/door_files.h"
#include "mcp_door/seal_door/platform/own_process.h"
#include "mcp_door/seal_door/scope/scope_lines.h"

namespace door {
namespace {

// One part of the copy: the files of one folder inside the store, for one folder outside it.
struct Part {
  const char* key;   // "pins" or "receipts"
  const char* from;  // "pins/" or "receipts/"
  std::filesystem::path source;
  std::filesystem::path target;
  std::vector<std::string> names;
  int copied = 0;
  std::vector<std::string> skipped{};
};

std::vector<std::string> names_to_copy(const std::filesystem::path& source, bool (*wanted)(const std::string&)) {
  // A source folder that is itself a link yields no names, so files from wherever it leads are not
  // taken for the store's own.
  if (files::is_link(source)) return {};
  std::error_code ec;
  std::vector<std::string> out;
  for (std::string& name : files::names_in(source, ec))
    if (wanted(name)) out.push_back(std::move(name));
  // A listing that failed part way counts as empty: copying half of it would create the target
  // folder and so prevent the rest from being copied later.
  return ec ? std::vector<std::string>{} : out;
}

bool pin_file_name(const std::string& name) { return scope::is_pin_name(name); }

// The parts that have something to copy now: a target not inside the store with nothing at
// its path yet, and names to copy.
std::vector<Part> parts_now(const Door& door) {
  std::vector<Part> parts;
  const auto plan = [&](const char* key, const char* from, const std::filesystem::path& source,
                        const std::filesystem::path& target, bool (*wanted)(const std::string&)) {
    // A failed look also counts as something being there, so a doubtful target is left alone.
    if (door.inside_store(target) || files::anything_at(target)) return;
    Part part{.key = key, .from = from, .source = source, .target = target, .names = names_to_copy(source, wanted)};
    if (!part.names.empty()) parts.push_back(std::move(part));
  };
  plan("pins", "pins/", door.store_pins(), door.copied_pins_folder(), pin_file_name);
  plan("receipts", "receipts/", door.store_receipts(), door.receipts_folder(), is_receipt_name);
  return parts;
}

void fill(Part& part) {
  // The temporary folder shares the target's parent, which keeps the final rename within one
  // folder. The random ending keeps a leftover from an interrupted run out of the way of the next.
  const std::filesystem::path making =
      part.target.parent_path() / (part.target.filename().string() + ".copying-" + process::random_hex(8));
  files::make_private_folder(making);
  for (const std::string& name : part.names) {
    const auto bytes = files::read_plain(part.source / name, MAX_COPIED_BYTES);
    // The read asks for one byte past the cap, so a larger file shows itself by a result of
    // 1048577 bytes. It is listed as skipped rather than stored cut short, and the other files
    // still go on.
    if (!bytes || bytes->size() > MAX_COPIED_BYTES) {
      part.skipped.push_back(name);
      continue;
    }
    files::write_new(making / name, *bytes);
    ++part.copied;
  }
  // One rename gives the folder its name, so a copy cut short never looks like a whole one.
  files::rename_to_new_name(making, part.target);
}

nlohmann::json part_json(const std::string& from, const std::filesystem::path& to, int copied,
                         const std::vector<std::string>& skipped) {
  return nlohmann::json{{"from", from}, {"to", to.string()}, {"copied", copied}, {"skipped", skipped}};
}

// Writes outside_copy.json in the store: the line, then the sentence every such note ends with,
// and the parts.
void leave_note(const Door& door, const std::string& line, const nlohmann::json& parts) {
  nlohmann::json note{{"v", 1},
                      {"kind", "outside_copy"},
                      {"copied_at", utc_seconds_text(door.now())},
                      {"line", line + " The door reads this note for nothing: it works the folders out from the "
                                      "store's own path."}};
  // The parts are merged at the top level, so "pins" and "receipts" stand beside "line" and must
  // not share a name with the keys above.
  note.update(parts);
  files::write_atomic(door.store_folder(), OUTSIDE_COPY_NOTE, std::string(OUTSIDE_COPY_NOTE) + ".tmp", note);
}

}  // namespace

bool is_receipt_name(const std::string& name) {
  // "main.12.json" matches; "main.012.json" does not, for its leading zero, nor does
  // "Main.12.json", for its capital. The sequence number has at most 16 digits.
  static const std::regex RECEIPT(R"([a-z0-9][a-z0-9._-]{0,63}\.[1-9][0-9]{0,15}\.json)");
  return std::regex_match(name, RECEIPT);
}

std::optional<std::string> copy_out_once(const Door& door) {
  const std::filesystem::path& store = door.store_folder();
  if (door.is_app_store() || files::anything_at(store / "engine.json") || files::anything_at(store / "pinning.json"))
    return std::nullopt;
  // With the pins folder itself inside the store there is no outside to copy to, so receipts are
  // not copied either.
  if (door.inside_store(door.pins_folder())) return std::nullopt;
  if (parts_now(door).empty()) return std::nullopt;
  try {
    seal::Store opened = door.open_store();
    // Declared after the handle, the hold is released before the handle is destroyed. It covers
    // the second plan, the copying and the note.
    const seal::Store::Hold hold = opened.locked();
    // Planned afresh because another process may have made the copy between the first look and the
    // lock; then the list is empty and nothing below runs.
    std::vector<Part> parts = parts_now(door);
    int copied = 0;
    for (Part& part : parts) {
      fill(part);
      copied += part.copied;
    }
    // When every file was skipped, the target folders exist but no note is written.
    if (copied > 0) {
      nlohmann::json parts_copied = nlohmann::json::object();
      for (const Part& part : parts)
        parts_copied[part.key] = part_json(part.from, part.target, part.copied, part.skipped);
      leave_note(door,
                 "The pins and receipts that were inside this store were copied outside it once, when the door "
                 "started, and left where they were. The copied pins are kept apart from the pins made outside the "
                 "store: the store is compared with them, and they never count as an outside copy, since they were "
                 "inside the store until then. record_pin makes a pin outside the store, in " +
                     door.pins_folder().string() + ".",
                 parts_copied);
    }
  } catch (const std::exception& e) {
    // A failure becomes a line of text instead of an exception, so the caller can carry on. A part
    // already renamed into place keeps its folder, and the next start plans just the remaining
    // one.
    return "the one-time copy of the pins inside this store to " + door.copied_pins_folder().string() +
           " could not be made: " + e.what() + "; the door tries again the next time it starts";
  }
  return std::nullopt;
}

void note_the_outside(const Door& door) {
  try {
    // An existing note stays, since it may be the record of a real copy.
    if (files::anything_at(door.store_folder() / OUTSIDE_COPY_NOTE)) return;
    leave_note(door, "This store's pins and receipts are kept outside the store folder. Nothing was inside it to copy.",
               nlohmann::json{{"pins", part_json("pins/", door.pins_folder(), 0, {})}});
  } catch (const std::exception&) {
    // The note is for a person who looks in the store; a pin never fails for it.
  }
}

}  // namespace door
