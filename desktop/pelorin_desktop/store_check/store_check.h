#pragma once
// Whether the engine folder's seal store checks out against the head saved outside it, and if
// not, why, in one sentence: the one answer every caller that must not act on a bad engine
// store asks.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// None when the store checks out, else one sentence. Raises StoreBusy when the store's lock
// is held past this process's wait, and raises when the store cannot be read at all. quick
// only from the watcher's minute.
std::optional<std::string> store_problem(Engine& engine, bool quick = false);

// As store_problem, for a pass that seals right after it: in a process that keeps verify
// answers, a clean answer given under the store's lock lends what it read of the ledger to this
// process's next seal, which goes on from it while the ledger keeps the identity it had from
// before that read until after it (lend_to_write). Takes the process write lock to lend, once
// the verify lock is let go.
std::optional<std::string> store_problem_before_seal(Engine& engine);

}  // namespace desktop
