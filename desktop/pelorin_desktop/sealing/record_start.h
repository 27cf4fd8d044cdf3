#pragma once
// The first-row gate asked under the store's lock, and the judgements of an empty or wiped
// record that read the saved head and the pending marker.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"

namespace desktop {

// The fields the next row must carry: none on a ledger with rows; refused ("nothing was
// sealed: ...") where no row may start the record. The caller holds the store's lock.
nlohmann::json record_start(Engine& engine, LedgerAccess& ledger);
// The same for a caller that has mended the tail and read the ledger's row count under the
// hold it still holds, so the ledger is not read again.
nlohmann::json record_start(Engine& engine, std::int64_t rows_now);

// No saved head and no whole ledger row.
bool record_empty(Engine& engine);
// The path a first seal's marker names when that seal left exactly one unheaded row.
std::optional<std::string> unheaded_first_seal(Engine& engine);
// Why the folder shows a wipe, ending with how to go on, or none.
std::optional<std::string> wipe_seen(Engine& engine);

}  // namespace desktop
