#include "desktop/pelorin_desktop/scope/engine_scope.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "mcp_door/seal_door/scope/seal_pins.h"

namespace desktop::scope {

// The lines as last rendered. The renderer depends on its inputs alone, so the same rows (the
// row cache hands out the same rows only for the same ledger bytes, every byte compared) and
// the same pins give the same text: the window asks for it every minute, and rendering walks
// every row.
struct ScopeCache {
  std::mutex lock;
  // Weak, so the kept text never holds an old ledger's rows in memory; while the weak pointer
  // stands, the rows' place is never handed to other rows.
  std::weak_ptr<const std::vector<LedgerRow>> rows;
  std::vector<door::scope::Pin> pins;
  std::string text;
};

namespace {

// The rows as the renderer reads them, with only what it looks at: a note row's path and kind,
// and the newest row whole (its time). Every other row stands as null, which the renderer counts
// as a row that is no note, as it counts a row without a text path or with a kind that is not
// text.
std::vector<nlohmann::json> rendered_rows(const std::vector<LedgerRow>& rows) {
  std::vector<nlohmann::json> trees(rows.size());
  if (rows.empty()) return trees;
  for (std::size_t at = 0; at + 1 < rows.size(); ++at) {
    const LedgerRow& row = rows[at];
    const std::optional<std::string_view> path = row.path();
    if (!path) continue;
    const std::optional<std::string_view> kind = row.kind();
    if (row.has(RowField::kind) && !kind) continue;
    nlohmann::json& tree = trees[at];
    tree["path"] = std::string(*path);
    if (kind) tree["kind"] = std::string(*kind);
  }
  trees.back() = rows.back().json();
  return trees;
}

}  // namespace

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
    std::vector<door::scope::Pin> pins = door::scope::read_pins(engine.root() / "pins", pin_reader);
    ScopeCache& cache = engine.kept().scope_lines.get();
    {
      const std::lock_guard hold(cache.lock);
      if (cache.rows.lock() == rows && cache.pins == pins) return cache.text;
    }
    std::string lines = door::scope::text(rendered_rows(*rows), pins);
    const std::lock_guard hold(cache.lock);
    cache.rows = rows;
    cache.pins = std::move(pins);
    cache.text = lines;
    return lines;
  } catch (...) {
    // The pin reader is the door's, handed in: whatever it or the read throws, the scope says
    // the record cannot be read rather than stop the door.
    return door::scope::cannot_read_text();
  }
}

std::string text(Engine& engine) { return text(engine, door::scope::seal_pin_reader()); }

}  // namespace desktop::scope
