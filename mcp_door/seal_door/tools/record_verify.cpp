/*
 * Combines the store's verdict with an optional check of one note in a single reply. The verdict's
 * own object is the base, and the note's fields, any red guidance and the scope text are added to
 * it. The note problems gathered with the verdict feed the note's check, so take_verdict must run
 * first.
 */
#include "mcp_door/seal_door/tools/record_verify.h"

#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/scope/scope_lines.h"
#include "mcp_door/seal_door/verdict/guidance.h"
#include "mcp_door/seal_door/verdict/verdict.h"

namespace door {

nlohmann::ordered_json record_verify(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_verify", [&] {
    // Stays empty for a missing or null namespace, which means the whole store only.
    std::optional<std::string> note;
    if (const auto given = arguments.find("namespace"); given != arguments.end() && !given->is_null())
      note = note_name(*given);
    seal::Store store = door.open_store();
    const Verdict verdict = take_verdict(door, store, note);
    nlohmann::ordered_json out = verdict.object();
    std::optional<NoteVerdict> own;
    if (note) {
      own = note_verdict(store, *note, verdict.note_problems);
      out["note_verdict"] = own->word;
      out["note_problems"] = problems_json(own->problems);
      out["note_line"] = own->line;
    }
    // EMPTY is excused for the store alone: if a named note's own word is not OK, an EMPTY store
    // still gets red_line.
    if ((verdict.word != "OK" && verdict.word != "EMPTY") || (own && own->word != "OK")) {
      DoorProblems problems = verdict.problems;
      if (own) add_new(problems, own->problems);
      const Guidance guidance = red_guidance(door, store, note, problems, verdict.word, &verdict);
      out["red_line"] = guidance.red_line;
      if (guidance.person_steps) out["person_steps"] = *guidance.person_steps;
    }
    out["namespace"] = note ? nlohmann::ordered_json(*note) : nlohmann::ordered_json(nullptr);
    const bool outside = !door.inside_store(door.pins_folder());
    out["scope"] = scope::of_store(door.store_folder(), door.pins_folder(), outside);
    return out;
  });
}

}  // namespace door
