/*
 * Lists the connected tools by name and collects what is wrong with the files of those no guard
 * covers. The record is read first and the list of guarded ids second, so a record refusal comes
 * before a guard failure, which is rethrown as GuardUnreadable. A record without a connections
 * object gives an empty state.
 */
#include "desktop/pelorin_desktop/connecting/connection_state.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/agent_tools/connect_plan.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/connecting/guard_unreadable.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"

namespace desktop::connecting {

ConnectionState connection_state(Engine& engine, const std::optional<std::filesystem::path>& home) {
  const nlohmann::ordered_json record = connect::read_record(engine, home);
  std::vector<std::string> guarded;
  try {
    guarded = guard::guarded(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw GuardUnreadable::from(e);
  }
  ConnectionState state;
  const auto connections = record.find("connections");
  if (connections == record.end() || !connections->is_object()) return state;
  // The record keeps its entries as written; the light lists them by id.
  std::map<std::string, const nlohmann::ordered_json*> by_id;
  // The map sorts by id and holds pointers into record, which stays alive and unchanged until the
  // function returns.
  for (const auto& [id, entry] : connections->items()) by_id[id] = &entry;
  for (const auto& [id, entry] : by_id) {
    const auto given = entry->find("name");
    const std::string name = given != entry->end() && given->is_string() ? given->get<std::string>() : id;
    state.names.push_back(name);
    // A guarded tool has already been added to the names; only its problems are skipped.
    if (std::find(guarded.begin(), guarded.end(), id) != guarded.end()) continue;
    for (const std::string& problem : connect::connected_problems(engine, *entry)) {
      state.problems.push_back(name + ": " + problem);
    }
  }
  return state;
}

}  // namespace desktop::connecting
