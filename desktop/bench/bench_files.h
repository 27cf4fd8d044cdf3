#pragma once
// The bare file writes the sealing benchmarks measure their floors with.
#include <filesystem>
#include <string>

namespace desktop_bench {

// Writes bytes to a new "{target}.tmp", syncs it and moves it over target: the least any crash-safe
// replace of one file costs.
void write_renamed(const std::filesystem::path& target, const std::string& bytes);

}  // namespace desktop_bench
