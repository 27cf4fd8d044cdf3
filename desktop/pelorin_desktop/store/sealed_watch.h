#pragma once
// Within a process that verifies the same engine store again and again (the watcher): the
// system's reports of every change to the folders and files under sealed/notes/, so a verify
// looks again only at the notes whose newest rows moved and at the files anything but this
// process's own reads touched since the last verify that found the store clean. The rows are
// verified by every check as before.
//
// Anything the reports cannot account for (reports lost or unreadable, an object never
// marked, a folder made, moved or removed, sealed/ or its notes/ no longer the folders
// marked, a ledger byte read before that changed) makes the next verify a full one; a file
// someone else opened, or may hold open for writing, is looked at again on every check until
// nobody does. Nothing is trusted to a file's size or times, and every VERIFY_FULL_SECONDS
// the whole store is verified and marked again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/verify_cache.h"
#include "seal/public/seal.h"

namespace desktop {

// Whether a note's file may be left unopened: its path and its newest row's index.
using Vouch = std::function<bool(const std::string& path, std::int64_t row)>;

// The kept store a watch verifies, and the caller's hold of the store's lock when it has one.
struct WatchedStore {
  seal::Store& store;
  const seal::Store::Hold* held = nullptr;
};

// The seal's verify of the store, without the pins, at the engine's heartbeat cadence, under
// the caller's hold when it has one; handed the vouching and, unless it is a full one, every
// path under notes/ where an entry was made, removed or moved since the last verify.
seal::Problems seal_verify(const WatchedStore& store, const Vouch& vouched = {},
                           const std::optional<std::set<std::string>>& entries = std::nullopt);

// What the watch of one store folder did so far: a test seam.
struct WatchCounts {
  std::int64_t full = 0;     // verifies that opened every file, the folder marked again
  std::int64_t vouched = 0;  // notes left unopened
  std::int64_t looked = 0;   // notes opened again in a verify that left others unopened
};

// The problems of the engine's store folder, verified through its watch; none when this system
// gives no reports for it (the caller verifies as before). The caller holds the process verify
// lock.
std::optional<seal::Problems> watched_verify(Engine& engine, const WatchedStore& store, MonotonicTime now);

WatchCounts watch_counts(Engine& engine);

// The turn of the last verify through the watch of the engine's store folder (how many it has
// run) when that verify found the store clean and the reports taken now show nothing under
// notes/ made, changed, moved, removed or held open for writing since, by anyone but this
// process's own reads; none otherwise, and always where this system gives no reports. Reports
// taken here stay for the next verify, and any that cannot be accounted for make it a full
// one. The caller holds the process verify lock.
std::optional<std::uint64_t> quiet_since_clean(Engine& engine, MonotonicTime now);

}  // namespace desktop
