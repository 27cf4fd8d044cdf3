#pragma once
// The pending-seal marker, seal_pending.json at the top of the engine folder: every seal of
// an engine file writes it before it touches the store and removes it as its last step, so a
// seal cut off partway is known to be the program's own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop {

struct PendingMarker {
  std::string by;                   // the seal's writer word
  std::optional<std::string> kind;  // "removed" on a removal, else none
  std::string path;                 // the note path
  std::int64_t rows = 0;            // rows the ledger held when the seal began
  std::string sha256;               // of the bytes sealed; "" for a removal
  std::int64_t size = 0;            // of the bytes sealed; 0 for a removal
  bool operator==(const PendingMarker&) const = default;
};

// The marker's exact bytes: one JSON object, keys sorted, ", " and ": " between, then a line
// feed.
std::string pending_text(const PendingMarker& marker);

// The marker read from its bytes; refuses with one sentence ("seal_pending.json is not
// readable JSON: ...", "seal_pending.json: field v is not 1", "seal_pending.json: field
// <key> is missing or of the wrong kind"), in that order.
PendingMarker parse_pending(std::string_view bytes);

// The marker in the engine folder, or none when no file is there (no seal is unfinished).
std::optional<PendingMarker> read_pending(Engine& engine);

// Writes the marker through seal_pending.json.tmp (never through a link there), synced,
// then moved over seal_pending.json. The caller holds the process write lock and the
// store's lock.
void write_pending(Engine& engine, const PendingMarker& marker);

}  // namespace desktop
