/*
 * Builds a fresh result from the app's answer, taking over only known keys and only where their
 * values are text.
 */
#include "mcp_door/seal_door/tools/app_answer.h"

#include <optional>
#include <string>

namespace door {

nlohmann::ordered_json map_app_answer(const nlohmann::json& answer,
                                      const std::function<nlohmann::ordered_json()>& head) {
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  // Only a boolean true pins: a missing ok, the number 1 or the text "true" all give false.
  const auto ok = answer.find("ok");
  const bool pinned = ok != answer.end() && ok->is_boolean() && ok->get<bool>();
  const std::optional<std::string> step = text("step");
  nlohmann::ordered_json out;
  out["pinned"] = pinned;
  out["witnessed"] = pinned && step == std::optional<std::string>("receipt");
  // The key is always present, null when the answer has no text step.
  out["step"] = step ? nlohmann::ordered_json(*step) : nlohmann::ordered_json();
  out["by"] = "the Pelorin app's Pin now";
  for (const char* key : {"line", "error", "receipt"})
    if (const std::optional<std::string> value = text(key); value && !value->empty()) out[key] = *value;
  // Unlike the three keys above, an empty text is kept here.
  if (const std::optional<std::string> refused = text("refused")) out["app_refused"] = *refused;
  if (pinned) out["head"] = head();
  return out;
}

}  // namespace door
