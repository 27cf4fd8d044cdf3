/*
 * Turns one ledger row into the words and the group that pages show for it. Each answer is worked
 * out from the row alone, with no state kept between calls. A row can fit several descriptions,
 * and the first test that matches wins, so the order of the tests is part of the result.
 */
#include "desktop/pelorin_desktop/pages/row_words.h"

#include <array>
#include <optional>
#include <utility>

namespace desktop::pages {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> WRITERS{{
    {"person", "You"},
    {"agent", "Your agent, through the pelorin command"},
    {"setup", "Pelorin, at setup"},
    {"heartbeat", "Pelorin, the heartbeat job"},
    {"lifecycle", "Pelorin, when a session compacted or ended"},
    {"handoff", "Your agent, its handoff"},
    {"tour", "Pelorin, the first run tour"},
    {"backup", "Pelorin, the backup"},
    {"restore-drill", "Pelorin, the restore drill"},
    {"watcher", "Found on disk (your agent or another program)"},
    // Rows Pin now seals (the count of receipts kept, the head the witness took).
    {"pin", "Pelorin, Pin now"},
}};

constexpr std::array<std::string_view, 4> PIN_FILES{"pinning.json", "pinning_high.json", "pinning_head.json",
                                                    "witness_verified.json"};

// Compared with a true optional, so a row that lacks the value does not count as approved.
bool approved(const LedgerRow& row) { return row.boolean("approved") == std::optional<bool>(true); }

// The row's kind; a row without one is a write.
std::string_view kind_of(const LedgerRow& row) { return row.kind().value_or("write"); }

bool pin_path(std::string_view path) {
  for (std::string_view name : PIN_FILES) {
    if (path == name) return true;
  }
  // With no slash, find gives npos and first is the whole path, so the next line rejects it:
  // "pins/a.json" passes, a bare "pins" does not.
  const std::string_view first = path.substr(0, path.find('/'));
  return first != path && (first == "pins" || first == "receipts");
}

}  // namespace

// Being written by the tour is not enough; without a true sample value the row reads as the tour's
// ordinary work.
bool is_practice(const LedgerRow& row) {
  return row.readable() && row.by() == std::optional<std::string_view>("tour") &&
         row.boolean("sample") == std::optional<bool>(true);
}

std::string who_wrote(const LedgerRow& row) {
  if (is_practice(row)) return "Pelorin, the first run tour (practice, not your record)";
  const std::optional<std::string_view> by = row.by();
  // A missing writer and an unusable one read differently: no by field gives "Not recorded", while
  // a by of 7 gives "Unknown (7)".
  if (!by)
    return row.has(RowField::by) ? "Unknown (" + row.json().value("by", nlohmann::json()).dump() + ")" : "Not recorded";
  // Must come before the table, where the same writer would match as plain "You".
  if (*by == "person" && approved(row)) return "You, approved: I Approve";
  for (const auto& [word, words] : WRITERS) {
    if (*by == word) return std::string(words);
  }
  return "Unknown (" + std::string(*by) + ")";
}

std::string what_it_did(const LedgerRow& row) {
  std::string what;
  const std::optional<std::string> note = row.text("note");
  // A note wins over the kind, so the note that remove_fact writes is shown as it stands, in place
  // of the general words for a write.
  if (note && !note->empty()) {
    what = *note;
  } else {
    const std::string_view kind = kind_of(row);
    const std::string reason = row.text("reason").value_or("");
    if (kind == "write") {
      what = "a new version sealed";
    } else if (kind == "correction") {
      what = "a correction: " + reason;
    } else if (kind == "pause") {
      what = "sealing paused: " + reason;
    } else if (kind == "resume") {
      what = "sealing resumed";
    } else if (kind == "heartbeat") {
      what = "heartbeat";
    } else if (kind == "removed") {
      what = "removed: " + reason;
    } else {
      what = "a row of kind " + std::string(kind);
    }
  }
  return is_practice(row) ? "Practice: " + what : what;
}

// The order settles rows that fit more than one group: a correction to "pins/a.json" is a
// correction and not a pin, and a heartbeat row written by pin is a pin and not system. A kind
// that no test names ends as a write.
std::string_view group_of(const LedgerRow& row) {
  if (approved(row)) return "approval";
  if (row.by() == std::optional<std::string_view>("watcher")) return "outside";
  const std::string_view kind = kind_of(row);
  if (kind == "correction" || kind == "synced") return "correction";
  if (kind == "removed") return "removal";
  if (row.by() == std::optional<std::string_view>("pin") || pin_path(row.path().value_or(""))) return "pin";
  if (kind == "pause" || kind == "resume" || kind == "heartbeat") return "system";
  return "write";
}

}  // namespace desktop::pages
