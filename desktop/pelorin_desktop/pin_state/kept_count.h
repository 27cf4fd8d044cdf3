#pragma once
// pinning_high.json: the highest receipt number the app kept, sealed as a guard over the
// receipts folder, which lies outside the seal. A count is believed only as Pin now or the
// person sealed it, and only while the live file is its sealed copy.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::pins {

inline constexpr std::string_view HIGH_NOTE = "the highest receipt number kept";
inline constexpr std::string_view HIGH_NOT_OURS =
    "pinning_high.json is not the app's own record of the highest receipt kept";

// The count for the name in the live file, and as last sealed (from the sealed copy, so a live
// file deleted or rewritten since can never lower it): 0 when there is no file or it is for
// another name. Refused (desktop::Error) when it cannot be read or is not the app's own record.
std::int64_t read_high(Engine& engine, const std::string& name);
std::int64_t sealed_high(Engine& engine, const std::string& name);
// The same reading of the file's bytes.
std::int64_t high_in(std::string_view bytes, const std::string& name);

// Why the count may not be believed, or none.
std::optional<std::string> high_trusted(Engine& engine, const std::vector<LedgerRow>& rows);

// The file's bytes: keys sorted, ", " and ": ", ASCII, one newline.
std::string high_bytes(const std::string& name, std::int64_t number);

// Writes and seals the count as the writer's ("pin" or "person"); the caller holds the app's
// lock. The seal's refusal leaves the file as it was.
void save_high(Engine& engine, const std::string& name, std::int64_t number, const std::string& writer);

}  // namespace desktop::pins
