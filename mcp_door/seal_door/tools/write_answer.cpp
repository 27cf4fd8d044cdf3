/*
 * Checks a tool's text argument and lays out the answer for a row the caller has already sealed.
 * The head is read from the store while the answer is built, so it can cover rows sealed after
 * this one.
 */
#include "mcp_door/seal_door/tools/write_answer.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/frame/note_rule.h"

namespace door {

std::string text_argument(const nlohmann::json& arguments, const char* name) {
  const auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_string()) throw Refusal(std::string(name) + " must be text");
  return found->get<std::string>();
}

nlohmann::ordered_json head_now(const Door& door) {
  const seal::Head head = door.open_store().head();
  nlohmann::ordered_json out;
  out["size"] = head.size();
  out["root"] = head.root();
  return out;
}

nlohmann::ordered_json sealed_answer(const Door& door, const seal::Row& row, const std::string& note,
                                     const std::optional<nlohmann::ordered_json>& corrects_row) {
  nlohmann::ordered_json out;
  // A const JSON object must not be indexed by a missing key, so contains is asked first; a row
  // without seq answers null.
  out["row_id"] = row.contains("seq") ? row["seq"] : nlohmann::json(nullptr);
  if (corrects_row) out["corrects_row"] = *corrects_row;
  out["head"] = head_now(door);
  out["sealed_at"] = sealed_at(row);
  out["row"] = row;
  out["written"] = true;
  out["note"] = note;
  out["namespace"] = note;
  return out;
}

}  // namespace door
