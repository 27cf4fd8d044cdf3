/*
 * Answers a read request for one note in a fixed order: arguments, store verdict, the note's own
 * check, then rows and text if they may be given. The reply is filled as the checks proceed, so a
 * withheld reply still carries the verdicts, problems and guidance. One flag, fine, decides both
 * whether content goes out without rely_on_red and whether it is marked as flagged. The query and
 * since filters run last and touch the rows alone.
 */
#include "mcp_door/seal_door/tools/record_read.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/tools/note_rows.h"
#include "mcp_door/seal_door/tools/note_text.h"
#include "mcp_door/seal_door/verdict/guidance.h"
#include "mcp_door/seal_door/verdict/verdict.h"

namespace door {
namespace {

// Treats a missing argument and an explicit JSON null alike. The pointer leads into arguments, so
// it must not outlive them.
const nlohmann::json* given(const nlohmann::json& arguments, const char* name) {
  const auto found = arguments.find(name);
  return found == arguments.end() || found->is_null() ? nullptr : &*found;
}

nlohmann::ordered_json or_null(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json record_read(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_read", [&] {
    // operator[] on const JSON must not be used for a missing key, so contains is asked first and
    // absence becomes null.
    const std::string note = note_name(arguments.contains("namespace") ? arguments["namespace"] : nlohmann::json());
    bool rely_on_red = false;
    if (const auto* rely = given(arguments, "rely_on_red")) {
      if (!rely->is_boolean()) throw Refusal("rely_on_red must be true or false");
      rely_on_red = rely->get<bool>();
    }
    seal::Store store = door.open_store();
    const Verdict verdict = take_verdict(door, store, note);
    const NoteVerdict own = note_verdict(store, note, verdict.note_problems);

    nlohmann::ordered_json out;
    out["verdict"] = verdict.word;
    out["note_verdict"] = own.word;
    out["note_line"] = own.line;
    out["problems"] = problems_json(verdict.problems);
    out["note_problems"] = problems_json(own.problems);
    out["pins"] = verdict.pins;
    out["pins_age_seconds"] = or_null(verdict.pins_age_seconds);
    out["outside_copy"] = verdict.outside_copy;
    // Set before the early return, so a withheld reply has an empty list and a null text;
    // ordered_json keeps their place when they are filled later.
    out["rows"] = nlohmann::ordered_json::array();
    out["text"] = nullptr;
    if (verdict.line) out["line"] = *verdict.line;

    const bool fine = holds(verdict) && own.word == "OK";
    // Wider than the test for withholding: a verdict that holds under a word other than OK gets
    // red_line here, yet its rows go out unflagged.
    if (verdict.word != "OK" || own.word != "OK") {
      DoorProblems problems = verdict.problems;
      add_new(problems, own.problems);
      const Guidance guidance = red_guidance(door, store, note, problems, verdict.word, &verdict);
      out["red_line"] = guidance.red_line;
      if (guidance.person_steps) out["person_steps"] = *guidance.person_steps;
    }
    if (!fine && !rely_on_red) {
      out["withheld"] =
          "rows and text withheld because the verdict is not OK; pass rely_on_red=true to read them flagged";
      out["text_withheld"] =
          "the verdict is not OK; pass rely_on_red=true to get the note's bytes flagged, and see red_line for why and "
          "whose step is next";
      return out;
    }

    std::vector<NoteRow> rows = note_rows(store, note);
    // Taken before the filters, so query and since cannot change which last row the text step
    // receives.
    const std::optional<std::string> last_line = rows.empty() ? std::nullopt : std::optional(rows.back().line);
    add_note_text(out, door, store, note, last_line, fine);

    if (const auto* query = given(arguments, "query")) {
      if (!query->is_string()) throw Refusal("query must be text");
      const std::string wanted = query->get<std::string>();
      std::erase_if(rows, [&](const NoteRow& row) { return row.line.find(wanted) == std::string::npos; });
    }
    if (const auto* since = given(arguments, "since")) {
      if (!since->is_number_integer() ||
          (since->is_number_integer() && !since->is_number_unsigned() && since->get<std::int64_t>() < 0))
        throw Refusal("since must be a ledger row number, 0 or more");
      // A larger unsigned value would turn negative as int64 and match every numbered row, so
      // 9223372036854775808 is treated as 9223372036854775807.
      const auto from = since->is_number_unsigned() && since->get<std::uint64_t>() > INT64_MAX
                            ? INT64_MAX
                            : since->get<std::int64_t>();
      // Rows with no ledger number are dropped too, even for since 0; since 5 keeps rows 5 and 6
      // but not 4.
      std::erase_if(rows, [&](const NoteRow& row) { return !row.row_id || *row.row_id < from; });
    }
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const NoteRow& row : rows) {
      nlohmann::ordered_json one;
      one["row_id"] = or_null(row.row_id);
      one["line"] = row.line;
      one["flagged"] = !fine;
      shown.push_back(std::move(one));
    }
    out["rows"] = std::move(shown);
    return out;
  });
}

}  // namespace door
