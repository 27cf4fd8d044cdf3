/*
 * Runs a tool body and turns the refusals it throws into ordinary JSON results, so a caller tells
 * them from success by the "refused" key.
 */
#include "mcp_door/seal_door/frame/run_frame.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/shown_text.h"

namespace door {

std::string engine_sentence(const seal::Error& e) { return shown(e.sentence()); }

nlohmann::ordered_json refusal_object(std::string_view tool, const std::string& reason,
                                      const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json out;
  out["refused"] = true;
  out["status"] = "refused";
  out["tool"] = std::string(tool);
  out["reason"] = reason;
  // The four keys set above win over fields of the same name, so a refusal's own fields cannot
  // change its status or reason.
  for (const auto& [key, value] : fields.items())
    if (key != "refused" && key != "status" && key != "tool" && key != "reason") out[key] = value;
  return out;
}

nlohmann::ordered_json run_tool(std::string_view tool, const std::function<nlohmann::ordered_json()>& body) {
  try {
    return body();
  } catch (const Refusal& refusal) {
    return refusal_object(tool, refusal.sentence(), refusal.fields());
  } catch (const seal::Error& e) {
    if (e.kind() == seal::ErrorKind::refused) return refusal_object(tool, "the engine refused: " + engine_sentence(e));
    if (e.kind() == seal::ErrorKind::lock_timeout)
      return refusal_object(tool, "the store's lock stayed held: " + engine_sentence(e));
    // Other kinds of store error leave with their original type, for the caller to handle.
    throw;
  }
}

}  // namespace door
