/*
 * Runs the library's pin comparison for one folder and packs pins and problems into one set, with
 * a failed run becoming a problem so that callers read both outcomes the same way.
 */
#include "mcp_door/seal_door/verdict/pin_sets.h"

#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/scope/scope_lines.h"

namespace door {

PinSet compare_with(seal::Store& store, const std::filesystem::path& folder, seal::Moment now,
                    std::optional<double> greatest_age) {
  PinSet set;
  try {
    seal::PinsCompared compared = seal::compare_pins(
        store, folder, [](std::string_view name) { return scope::is_pin_name(name); }, now, greatest_age);
    set.any = !compared.pins.empty();
    set.pins = std::move(compared.pins);
    set.problems = door_problems(compared.problems);
  } catch (const seal::Error& e) {
    if (e.kind() == seal::ErrorKind::lock_timeout) throw;
    // Nothing was listed, yet the folder counts as holding pins, so the verdict does not report it
    // as having none.
    set.any = true;
    const std::string text =
        "the store could not be compared with the pins in " + folder.string() + ": " + engine_sentence(e);
    set.problems.push_back(
        DoorProblem{.code = std::nullopt, .row = row_named(text), .path = std::nullopt, .text = text});
  }
  return set;
}

const seal::PinFileRead* newest_naming_rows(const PinSet& set) {
  // Pins are ordered oldest first, so the walk starts at the back. The pointer is valid only while
  // the set lives.
  for (auto it = set.pins.rbegin(); it != set.pins.rend(); ++it)
    if (it->pin && it->pin->n >= 1) return &*it;
  return nullptr;
}

}  // namespace door
