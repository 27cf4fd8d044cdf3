// Any bytes as the outside-reads log: reading never fails, every entry read is an object with
// a text event, and the open sessions are named within their limit, each once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"

using namespace desktop::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = parse_log(bytes);
  if (!entries) return 0;
  for (const nlohmann::json& entry : *entries) {
    if (!entry.is_object() || !entry.contains("event") || !entry["event"].is_string()) std::abort();
    if (entry["event"] == "clear") named(entry);
  }
  std::set<std::string> ids;
  for (const OpenSession& session : open_sessions(*entries)) {
    if (session.id.empty() || char_count(session.id) > SESSION_MAX || !ids.insert(session.id).second) std::abort();
  }
  return 0;
}
