/*
 * Turns the sealed ledger rows into the JSON the Log shows. timeline() asks for the rows,
 * timeline_rows() first has packet_rows() choose indexes from the whole ledger, then walks the
 * same vector backwards filling one TimelineRow per row, and json() writes each one out. The
 * choice of packet rows relies on the vector running from oldest to newest, because a later row
 * for a path replaces an earlier one.
 */
#include "desktop/pelorin_desktop/pages/timeline.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "desktop/pelorin_desktop/own_files/packet_refusal.h"
#include "desktop/pelorin_desktop/pages/row_words.h"

namespace desktop::pages {
namespace {

constexpr std::string_view UNREADABLE_ROW = "a row that cannot be read";

bool seals_a_note(std::string_view kind) {
  return kind == "write" || kind == "correction" || kind == "adopted" || kind == "synced" || kind == "removed";
}

}  // namespace

nlohmann::ordered_json TimelineRow::json() const {
  nlohmann::ordered_json out;
  out["row"] = row;
  // An unreadable row gets no day, sample or packet key, so whoever reads the JSON cannot count on
  // those three.
  if (!readable) {
    out["when"] = "";
    out["ts"] = "";
    out["path"] = "";
    out["who"] = "";
    out["what"] = what;
    out["group"] = group;
    return out;
  }
  out["when"] = when;
  out["ts"] = ts;
  out["day"] = day;
  out["path"] = path;
  out["who"] = who;
  out["what"] = what;
  out["sample"] = sample;
  out["packet"] = packet;
  out["group"] = group;
  return out;
}

std::string local_day(std::string_view ts, const ZoneOffset& zone) {
  const std::optional<TimePoint> at = stored_time(ts);
  return at ? local_date_text(*at, zone) : std::string();
}

std::unordered_set<std::size_t> packet_rows(const std::vector<LedgerRow>& rows) {
  // The keys are views, not copies, so the rows must stay as they are while this map is in use.
  std::unordered_map<std::string_view, std::size_t> newest;
  // A row naming a fact under removes takes that fact away, as a removal row would.
  std::unordered_set<std::size_t> removing;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LedgerRow& row = rows[i];
    if (!row.readable()) continue;
    const std::optional<std::string_view> path = row.path();
    // A row without a kind counts as a write. Writes of one path at indexes 0 and 3 leave 3.
    if (path && seals_a_note(row.kind().value_or("write"))) newest[*path] = i;
    if (const std::optional<std::string_view> removes = row.text(RowField::removes)) {
      // One row can stand under two paths: a correction of b at index 5 that removes a sets both
      // to 5.
      newest[*removes] = i;
      removing.insert(i);
    }
  }
  std::unordered_set<std::size_t> kept;
  for (const auto& [path, index] : newest) {
    const LedgerRow& row = rows[index];
    // For a path taken away this way the row's own path differs from the key, so that path gets no
    // packet, while the row can still be kept under its own.
    if (removing.contains(index) && row.path() != std::optional<std::string_view>(path)) continue;
    // Tested only once the newest row is known, so a removal leaves its path without a packet
    // instead of letting an older row step in.
    if (row.kind() == std::optional<std::string_view>("removed") || row.has("unsealed") || is_practice(row)) continue;
    if (packet_refusal(path)) continue;
    kept.insert(index);
  }
  return kept;
}

std::vector<TimelineRow> timeline_rows(const std::vector<LedgerRow>& rows, const ZoneOffset& zone) {
  const std::unordered_set<std::size_t> packets = packet_rows(rows);
  std::vector<TimelineRow> out;
  out.reserve(rows.size());
  // The test comes before the decrement, so i runs from size - 1 down to 0 and an empty ledger is
  // passed over.
  for (std::size_t i = rows.size(); i-- > 0;) {
    const LedgerRow& row = rows[i];
    TimelineRow shown;
    shown.row = i + 1;
    if (!row.readable()) {
      shown.readable = false;
      shown.what = UNREADABLE_ROW;
      shown.group = "unreadable";
      out.push_back(std::move(shown));
      continue;
    }
    shown.ts = row.ts().value_or("");
    shown.when = shown.ts.empty() ? std::string() : local_time(shown.ts, true, zone);
    shown.day = local_day(shown.ts, zone);
    shown.path = row.path().value_or("");
    shown.who = who_wrote(row);
    shown.what = what_it_did(row);
    shown.sample = is_practice(row);
    shown.packet = packets.contains(i);
    shown.group = group_of(row);
    out.push_back(std::move(shown));
  }
  return out;
}

nlohmann::ordered_json timeline(Engine& engine, TimePoint now, const ZoneOffset& zone) {
  nlohmann::ordered_json shown = nlohmann::ordered_json::array();
  if (const LedgerRows rows = sealed_rows(engine)) {
    for (const TimelineRow& row : timeline_rows(*rows, zone)) shown.push_back(row.json());
  }
  return {{"rows", std::move(shown)}, {"today", local_date_text(now, zone)}};
}

}  // namespace desktop::pages
