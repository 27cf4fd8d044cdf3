#pragma once
// Whether the engine folder's seal store checks out against the head saved outside it, and if
// not, why, in one sentence: the one answer every caller that must not act on a bad engine
// store asks.
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

// None when the store checks out, else one sentence. Raises StoreBusy when the store's lock
// is held past this process's wait, and raises when the store cannot be read at all. quick
// only from the watcher's minute.
std::optional<std::string> store_problem(const std::filesystem::path& root, bool quick = false);

}  // namespace desktop
