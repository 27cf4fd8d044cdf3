// Any JSON as the Pelorin app's answer to a pin request: the result says pinned only for ok
// exactly true, witnessed only when pinned, and carries the head only when pinned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/tools/app_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  bool head_asked = false;
  const nlohmann::ordered_json out = door::map_app_answer(answer, [&] {
    head_asked = true;
    return nlohmann::ordered_json{{"size", 1}, {"root", "r"}};
  });
  const bool ok = answer.is_object() && answer.contains("ok") && answer["ok"] == true;
  if (out["pinned"] != ok || head_asked != ok || out.contains("head") != ok) std::abort();
  if (out["witnessed"] == true && !ok) std::abort();
  if (out["by"] != "the Pelorin app's Pin now") std::abort();
  return 0;
}
