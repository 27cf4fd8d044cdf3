/*
 * Turns one request into one new sealed row. Refusals over the store's kind, the label, the name
 * and the text come before the store is opened, and the red check comes before the write, so none
 * of them follows a write attempt. A refusal by the engine is turned into the door's own.
 */
#include "mcp_door/seal_door/tools/record_write.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/frame/app_store.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/tools/write_answer.h"
#include "mcp_door/seal_door/verdict/refusals.h"
#include "seal/public/values/errors.h"

namespace door {

nlohmann::ordered_json record_write(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_write", [&] {
    refuse_writes_on_app_store(door);
    // An explicit null counts as leaving kind out; any other value is refused.
    if (const auto kind = arguments.find("kind"); kind != arguments.end() && !kind->is_null())
      throw Refusal(
          "the engine's write(path, text) has no field for kind, so the label cannot be stored; leave kind out, or put "
          "the label in the text yourself");
    const std::string note = note_name(arguments.contains("namespace") ? arguments["namespace"] : nlohmann::json());
    const std::string text = text_argument(arguments, "text");
    seal::Store store = door.open_store();
    refuse_on_red(door, store, note);
    std::optional<seal::Row> row;
    try {
      row = door.open_sealed().write(note, text, /*new_only=*/true);
    } catch (const seal::Error& e) {
      // Only the engine's refusals become answers about the note; its other errors pass unchanged
      // to run_tool.
      if (e.kind() != seal::ErrorKind::refused) throw;
      throw write_refusal(door, store, note, engine_sentence(e));
    }
    // A new-only write either seals a row or refuses; nothing else leaves the library.
    if (!row) throw std::logic_error("the new-only write sealed no row and did not refuse");
    return sealed_answer(door, *row, note);
  });
}

}  // namespace door
