#pragma once
// The engine store's ledger rows, parsed once per state of the ledger's bytes: the guard and
// the status read them every few seconds, and parsing every row each time grew with the
// history.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace desktop {

using LedgerRow = nlohmann::json;
using LedgerRows = std::shared_ptr<const std::vector<LedgerRow>>;

// Every row of sealed/ledger.jsonl, oldest first, a line that is not a row being an object
// with the single key "_unreadable" holding its text; none when the ledger is not a file.
// The rows are shared and never changed: a caller that wants to change one changes a copy.
// Reused while the ledger's bytes are exactly those parsed last (every byte compared).
LedgerRows sealed_rows(const std::filesystem::path& root);

// How many times this process parsed a ledger, for tests that must show a read was reused.
std::uint64_t ledger_parses();

}  // namespace desktop
