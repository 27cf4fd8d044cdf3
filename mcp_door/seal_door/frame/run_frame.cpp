#include "mcp_door/seal_door/frame/run_frame.h"

#include "mcp_door/seal_door/core/errors.h"
#include "seal/public/values/errors.h"

namespace door {

nlohmann::ordered_json refusal_object(std::string_view tool, const std::string& reason,
                                      const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json out;
  out["refused"] = true;
  out["status"] = "refused";
  out["tool"] = std::string(tool);
  out["reason"] = reason;
  for (const auto& [key, value] : fields.items())
    if (key != "refused" && key != "status" && key != "tool" && key != "reason") out[key] = value;
  return out;
}

nlohmann::ordered_json run_tool(std::string_view tool, const std::function<nlohmann::ordered_json()>& body) {
  try {
    return body();
  } catch (const Refusal& refusal) {
    return refusal_object(tool, refusal.what(), refusal.fields());
  } catch (const seal::Error& e) {
    if (e.kind() == seal::ErrorKind::refused)
      return refusal_object(tool, std::string("the engine refused: ") + e.what());
    if (e.kind() == seal::ErrorKind::lock_timeout)
      return refusal_object(tool, std::string("the store's lock stayed held: ") + e.what());
    throw;
  }
}

}  // namespace door
