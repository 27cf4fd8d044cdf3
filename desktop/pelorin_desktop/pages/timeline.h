#pragma once
// The Log's timeline: one row per ledger row, newest first, with who wrote it, what it did,
// its group, and the one row of each note a court packet can be made of.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::pages {

struct TimelineRow {
  std::size_t row = 0;  // the row's place in the ledger, from 1
  bool readable = true;
  std::string when;  // local time with the date
  std::string ts;    // the stored time, "" when absent
  std::string day;   // the local date, "" when the time does not parse
  std::string path;
  std::string who;
  std::string what;
  bool sample = false;
  bool packet = false;
  std::string_view group;
  nlohmann::ordered_json json() const;
};

// The local date of a stored time, "YYYY-MM-DD", or "" when it does not parse.
std::string local_day(std::string_view ts, const ZoneOffset& zone = local_zone());

// The ledger indexes (from 0) of the rows a court packet can be made of: each note's newest
// row that seals it, kept only when that row is no removal, was not written while sealing was
// paused, is not the tour's practice, and the path is one of the person's notes.
std::unordered_set<std::size_t> packet_rows(const std::vector<LedgerRow>& rows);

// The timeline rows of the ledger rows, newest first.
std::vector<TimelineRow> timeline_rows(const std::vector<LedgerRow>& rows, const ZoneOffset& zone = local_zone());

// The view: {rows, today}.
nlohmann::ordered_json timeline(Engine& engine, TimePoint now, const ZoneOffset& zone = local_zone());

}  // namespace desktop::pages
