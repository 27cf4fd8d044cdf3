#pragma once
// The tour's rows in the record: which rows are the tour's practice, which engine files are
// the tour's own (their removal is no alarm), and the seal of their removal by the tour.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"

namespace desktop::tour {

inline constexpr std::string_view GONE =
    "the first run tour's practice file was removed from the folder; it was a sample, not your record";

// A row by "tour" whose sample field is exactly true.
bool is_sample(const nlohmann::json& row);
bool is_sample(const LedgerRow& row);
// The engine files whose newest readable row is one of the tour's sample rows and not a removal.
PathSet own_files(Engine& engine);
// Seals, by the tour as sample rows, the removal of each of the tour's own files that is gone
// from the folder and was not removed by the person through the program; answers the paths.
// Nothing while an unfinished seal waits, sealed/ is missing, or the store does not check out.
// The caller holds the app lock.
std::vector<std::string> retire_removed(Engine& engine);
// The number of sealed copies in the store.
std::size_t sealed_count(Engine& engine);
// The tour's writer word joins those whose unfinished removal a later pass may finish. Called
// once per engine by the program's entry, before other threads start.
void load(Engine& engine);

}  // namespace desktop::tour
