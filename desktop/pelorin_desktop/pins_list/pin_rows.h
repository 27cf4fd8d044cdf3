#pragma once
// The witness's list of this computer's pins, checked again here: every receipt under the
// witness key the person sealed, every pin under this computer's own key. One entry that fails
// withholds the whole list.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::pins_list {

struct PinRow {
  std::string ns;
  std::int64_t seq = 0;
  bool checked = false;  // false for a row stored before receipts
  std::string line;
};

struct CheckedEntries {
  std::vector<PinRow> rows;
  std::size_t before_receipts = 0;
};

// PinsRefused naming the field at the first entry that fails.
CheckedEntries check_entries(const nlohmann::json& entries, const std::string& witness_public_key,
                             const std::string& witness_key_id, const std::string& my_public_key,
                             const ZoneOffset& zone = local_zone());

// "<N> pin<s> in <M> namespace<s>, every receipt checked." and, with rows before receipts,
// " <K> row<s> stored before receipts, shown without a receipt."
std::string summary(const CheckedEntries& checked);

// A service time ("%Y-%m-%dT%H:%M:%SZ") in the person's local time ("Oct 18, 2026, 2:14 PM");
// any other text unchanged.
std::string service_local_time(const std::string& text, const ZoneOffset& zone = local_zone());

}  // namespace desktop::pins_list
