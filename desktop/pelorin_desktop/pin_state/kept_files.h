#pragma once
// What the kept pin state files share: their names, the writers whose seal of them is believed,
// and the one reading of a file beside its sealed copy.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::pins {

inline constexpr std::string_view HIGH_FILE = "pinning_high.json";
inline constexpr std::string_view KEPT_HEAD_FILE = "pinning_head.json";
inline constexpr std::string_view VERIFIED_FILE = "witness_verified.json";
inline constexpr std::string_view RECEIPTS_DIR = "receipts";
inline constexpr std::string_view PINS_DIR = "pins";

// A whole number of the files' own range: not a boolean, not a fraction, 0 or more.
bool whole_from_zero(const nlohmann::json& value);

// The newest sealed row for the file and its bytes live and sealed, as the trust rules read
// them.
struct KeptLook {
  const LedgerRow* newest = nullptr;  // valid while the rows are held
  bool live_there = false;            // something stands at the live file's name
  bool both_read = false;             // the live file and its sealed copy were both read
  bool equal = false;                 // and hold the same bytes
};
KeptLook look_at_kept(Engine& engine, const std::vector<LedgerRow>& rows, std::string_view rel);

// The writer a row names, as a sentence shows it.
std::string writer_of(const LedgerRow& row);

// Whether the row was written by the app's Pin now or by the person.
bool by_pin_or_person(const LedgerRow& row);

}  // namespace desktop::pins
