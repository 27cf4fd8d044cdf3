#include "desktop/pelorin_desktop/scope/engine_scope.h"

#include <system_error>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/sealing/sealed_rows.h"
#include "mcp_door/seal_door/scope/seal_pins.h"

namespace desktop::scope {

std::string text(Engine& engine, const door::scope::PinFileReader& pin_reader) {
  if (!pin_reader) return NOT_SHOWN;
  try {
    // No ledger yet is a record with no rows; anything else at its name that is not a plain
    // file is a record that cannot be read, never an empty one.
    std::error_code ec;
    auto kind = std::filesystem::symlink_status(engine.root() / std::filesystem::path(LEDGER), ec).type();
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
      return door::scope::cannot_read_text();
    }
    LedgerRows rows = sealed_rows(engine);
    if (!rows) return door::scope::cannot_read_text();
    // The scope lines read rows as JSON; shown on request, so the cost of a tree per row is paid
    // only here.
    std::vector<nlohmann::json> trees;
    trees.reserve(rows->size());
    for (const LedgerRow& row : *rows) trees.push_back(row.json());
    return door::scope::text(trees, door::scope::read_pins(engine.root() / "pins", pin_reader));
  } catch (...) {
    // The pin reader is the door's, handed in: whatever it or the read throws, the scope says
    // the record cannot be read rather than stop the door.
    return door::scope::cannot_read_text();
  }
}

std::string text(Engine& engine) { return text(engine, door::scope::seal_pin_reader()); }

}  // namespace desktop::scope
