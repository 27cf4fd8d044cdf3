#pragma once
// Restore in place: the engine files put back as they were at one backup point, in the live
// engine folder, as the owner's own sealed writes, and one row that says so. Only the owner's
// hand reaches it (the window, after the person confirmed); the ledger is never rewritten.
#include <cstdint>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

struct RestoreResult {
  bool ok = false;
  std::uint64_t point = 0;
  // The restore row's sequence number.
  std::int64_t row = 0;
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t changed = 0;
};

// Refused (desktop::Error, refused) without the owner's confirmation; BackupError when the store
// does not check out, the point is not vouched for or a copy is missing, all before anything is
// written; the memory lock's time-out. A restore that stops part way seals its partial row and
// raises BackupError with the message; running it again finishes it.
RestoreResult restore(Engine& engine, std::string_view name, bool owner_confirmed, TimePoint now);

}  // namespace desktop::backup
