/*
 * Checks a correction request in stages, then has the engine write the row. The arguments and the
 * note's own row numbers are tested first, so a wrong row gets a refusal that names the right
 * ones. Red problems are looked for before the engine is called and again if it refuses. The
 * answer is built from the row the engine returns, or says that nothing was written when it
 * returns none.
 */
#include "mcp_door/seal_door/tools/record_correct.h"

#include <algorithm>

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/frame/app_store.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/tools/note_rows.h"
#include "mcp_door/seal_door/tools/write_answer.h"
#include "mcp_door/seal_door/verdict/guidance.h"
#include "mcp_door/seal_door/verdict/refusals.h"
#include "seal/public/values/errors.h"

namespace door {
namespace {

std::string row_list(const std::vector<std::int64_t>& numbers) {
  std::string out = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? ", " : "") + std::to_string(numbers[i]);
  return out + "]";
}

bool blank(const std::string& text) {
  // The range from tab to carriage return also takes in newline, vertical tab and form feed. Empty
  // text counts as blank, because all_of is true on an empty range.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The spelling the note's rows are under, for the person's lines; the name itself when it
// cannot be cleaned.
std::string clean_or_given(const std::string& note) {
  try {
    return seal::clean_path(note);
  } catch (const seal::Error&) {
    return note;
  }
}

}  // namespace

nlohmann::ordered_json record_correct(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_correct", [&] {
    refuse_writes_on_app_store(door);
    const std::string note = note_name(arguments.contains("namespace") ? arguments["namespace"] : nlohmann::json());
    const auto corrects = arguments.find("corrects_row_id");
    // is_number_integer is also true for unsigned values, so one above INT64_MAX must be refused
    // here, before the conversion to a signed number would change it.
    if (corrects == arguments.end() || !corrects->is_number_integer() ||
        (corrects->is_number_unsigned() && corrects->get<std::uint64_t>() > INT64_MAX))
      throw Refusal("corrects_row_id must be a ledger row number");
    const std::int64_t wanted = corrects->get<std::int64_t>();
    const std::string text = text_argument(arguments, "text");

    seal::Store store = door.open_store();
    std::vector<std::int64_t> numbers;
    // Lines without a leading row number are skipped; the rest keep their oldest first order,
    // which the use of back() below relies on.
    for (const NoteRow& row : note_rows(store, note))
      if (row.row_id) numbers.push_back(*row.row_id);
    const std::string n = std::to_string(wanted);
    if (numbers.empty()) throw Refusal(shown(note) + " has no rows, so there is no ledger row " + n + " to correct");
    // With rows 3, 7 and 12, a request for 5 is refused here with the list [3, 7, 12], 7 is
    // refused below as an older row, and 12 goes on.
    if (std::find(numbers.begin(), numbers.end(), wanted) == numbers.end())
      throw Refusal(shown(note) + " has no ledger row " + n + "; its ledger rows are " + row_list(numbers));
    const std::int64_t last = numbers.back();
    if (wanted != last)
      throw Refusal("the engine's correct replaces only the note's latest row, ledger row " + std::to_string(last) +
                    "; ledger row " + n + " is an older row of " + shown(note));
    const auto reason = arguments.find("reason");
    if (reason == arguments.end() || reason->is_null())
      throw Refusal("the engine seals a correction with a reason; pass reason");
    if (!reason->is_string() || blank(reason->get<std::string>())) throw Refusal("reason must be non empty text");

    const std::string sealed = clean_or_given(note);
    if (const auto blocking = red_problems(store, note); blocking && !blocking->empty())
      throw red_refusal(door, store, sealed, note, last, *blocking, "corrected");
    std::optional<seal::Row> row;
    try {
      row = door.open_sealed().correct(note, text, reason->get<std::string>(), /*put_back=*/false);
    } catch (const seal::Error& e) {
      // Other kinds of engine error pass on unchanged; only a refusal is reworded for the caller.
      if (e.kind() != seal::ErrorKind::refused) throw;
      // Looked at again because the store may have changed since the first look; red problems
      // found now give the fuller refusal, with the engine's sentence added.
      if (const auto blocking = red_problems(store, note); blocking && !blocking->empty())
        throw red_refusal(door, store, sealed, note, last, *blocking, "corrected", engine_sentence(e));
      throw Refusal("the engine refused: " + engine_sentence(e), nlohmann::ordered_json{{"field", "namespace"}});
    }
    nlohmann::ordered_json out;
    // No row means the text equals what the latest row holds. The reply keeps its row fields as
    // null, so written set to false is what tells the caller.
    if (!row) {
      out["row_id"] = nullptr;
      out["corrects_row"] = nullptr;
      out["head"] = head_now(door);
      out["sealed_at"] = nullptr;
      out["row"] = nullptr;
      out["written"] = false;
      out["note"] = note;
      out["namespace"] = note;
      out["line"] = "the text is what ledger row " + std::to_string(last) + " of " + shown(note) +
                    " already holds, so no correction row was written";
      return out;
    }
    // The history is read again after the write, so its last line can name the row that was
    // replaced; if it names none, the answer carries null.
    const std::vector<NoteRow> after = note_rows(store, note);
    const auto replaced = after.empty() ? std::nullopt : replaced_row(after.back().line);
    return sealed_answer(door, *row, note,
                         replaced ? nlohmann::ordered_json(*replaced) : nlohmann::ordered_json(nullptr));
  });
}

}  // namespace door
