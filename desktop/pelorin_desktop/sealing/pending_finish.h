#pragma once
// Finishing a seal that stopped partway, as its plan says, under the store's lock.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/pending_plan.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"

namespace desktop {

// The plan for the marker in the engine folder, read now; the caller holds the store's lock
// and knows a marker is there.
PendingPlan plan_for_marker(Engine& engine, LedgerAccess& ledger);

struct Finished {
  std::optional<nlohmann::json> row;
  std::optional<std::string> problem;
};

// Carries out the plan; the plan word carried out is appended to said when given.
Finished finish_pending(Engine& engine, std::vector<std::string>* said = nullptr);

}  // namespace desktop
