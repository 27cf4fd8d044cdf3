/*
 * Records where the memory and rules records stood at the last wake, and later tests whether they
 * still hold that position. move_point stores it twice: as the point note, with both counts and
 * last rows, and as two heads inside the ledger row that seals the note. read_point verifies the
 * wake store before it trusts the note. Then moved_since compares the records with that newest
 * point, while wake_rows_problems goes through the wake store's rows and the heads they carry.
 * Problems come back as sentences for the caller to show, not as exceptions.
 */
#include "desktop/pelorin_desktop/kit/wake_point.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_names.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace fs = std::filesystem;

namespace desktop::kit {

// Keeps the whole last row of each record, not just its chain, so moved_since can compare every
// field. A record without rows gets count 0 and a null tip.
std::string point_text(const std::vector<seal::Row>& memory_rows, const std::vector<seal::Row>& rules_rows,
                       const std::optional<std::string>& accepted) {
  nlohmann::json point = nlohmann::json::object();
  if (accepted) point["accepted"] = *accepted;
  point["memory_rows"] = memory_rows.size();
  point["memory_tip"] = memory_rows.empty() ? nlohmann::json(nullptr) : memory_rows.back();
  point["rules_rows"] = rules_rows.size();
  point["rules_tip"] = rules_rows.empty() ? nlohmann::json(nullptr) : rules_rows.back();
  point["v"] = 1;
  return dump_json(point, SORTED_LINE) + "\n";
}

PointRead parse_point(std::string_view bytes) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {.problem = std::string("the wake point cannot be read: ") + e.what()};
  }
  const auto v = value.is_object() ? value.find("v") : value.end();
  if (!value.is_object() || v == value.end() || !v->is_number_integer() || *v != 1) {
    // read_point compares this sentence word for word to tell an unknown version from broken JSON,
    // so the two must change together.
    return {.problem = "the wake point is not one this version reads"};
  }
  return {.point = std::move(value)};
}

// The checks run from the outside in: the ledger exists, the store verifies, the copy can be read,
// the text parses. The first that fails gives the problem.
PointRead read_point(const fs::path& folder) {
  const fs::path store = store_dir(folder, WAKE_STORE);
  std::optional<std::vector<seal::Row>> rows;
  try {
    rows = store_rows(store);
  } catch (...) {
    // A ledger that fails to read leaves rows empty and is reported like a missing one.
    caught_expected();
  }
  if (!rows) return {.problem = "the wake record is missing (.pelorin/wake); the last wake point cannot be read"};
  try {
    seal::Store handle(store);
    const seal::Problems problems = handle.verify({.against_pins = false});
    if (!problems.empty()) return {.problem = "the wake record does not verify: " + problems.front().line()};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {.problem = std::string("the wake record does not verify: ") + e.what()};
  }
  std::optional<std::string> bytes;
  try {
    bytes = copy_bytes(store, std::string(POINT));
  } catch (...) {
    const std::exception& e = caught_expected();
    return {.problem = std::string("the wake point cannot be read: ") + e.what()};
  }
  if (!bytes) return {.problem = "the wake point is missing from the wake record"};
  PointRead read = parse_point(*bytes);
  // The time comes from the last wake row. It is filled in even for a point of an unknown version,
  // as the ledger has verified by then; broken JSON gets no time.
  if (read.point || read.problem == "the wake point is not one this version reads") {
    if (!rows->empty()) {
      const auto ts = rows->back().find("ts");
      if (ts != rows->back().end() && ts->is_string()) read.at = *ts;
    }
  }
  return read;
}

bool move_point(const fs::path& folder, const std::vector<seal::Row>& memory_rows,
                const std::vector<seal::Row>& rules_rows, const std::optional<std::string>& accepted,
                const KitSettings& settings) {
  // The note only holds the newest point, while the ledger rows pile up, so heads kept in the rows
  // let each earlier wake be checked too.
  nlohmann::json extra = {{"memory_head", head_of(memory_rows)}, {"rules_head", head_of(rules_rows)}};
  if (accepted) extra["accepted"] = *accepted;
  seal::Sealed sealed = sealed_by(store_dir(folder, WAKE_STORE), std::string(BY_WAKE), extra, settings);
  return sealed.write(POINT, point_text(memory_rows, rules_rows, accepted)).has_value();
}

// Tells a real move of the point from any other row in the wake store. The row must count as a
// write without having a "kind" field, carry the wake's word and the point's path, and hold both
// heads as objects.
bool is_point_row(const seal::Row& row) {
  if (!row.is_object()) return false;
  const auto by = row.find("by");
  const auto path = row.find("path");
  const auto mh = row.find("memory_head");
  const auto rh = row.find("rules_head");
  return by != row.end() && *by == BY_WAKE && seal::kind_of(row) == seal::KIND_WRITE && !row.contains("kind") &&
         path != row.end() && *path == POINT && mh != row.end() && mh->is_object() && rh != row.end() &&
         rh->is_object();
}

namespace {

bool carries_accepted(const seal::Row& row) { return is_point_row(row) && row.contains("accepted"); }

// A row whose kind cannot be told still needs a problem line, so the failure becomes a word here.
std::string row_kind(const seal::Row& row) {
  try {
    return seal::kind_of(row);
  } catch (...) {
    caught_expected();
    return "unreadable";
  }
}

}  // namespace

// Makes two passes: the first looks for rows that no wake wrote, the second checks that the
// records still contain the heads the wakes noted.
std::vector<std::string> wake_rows_problems(const std::vector<seal::Row>& wake_rows,
                                            const std::vector<seal::Row>& memory_rows,
                                            const std::vector<seal::Row>& rules_rows) {
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < wake_rows.size(); ++i) {
    const seal::Row& row = wake_rows[i];
    // Only the first row may be the adoption of the point; the same row further down is reported.
    if (i == 0 && row.is_object() && row_kind(row) == seal::KIND_ADOPTED && row.value("path", "") == POINT) continue;
    if (is_point_row(row)) continue;
    // A row directly before an accepted move is excused, since a person has answered for it. If
    // row 5 is a reseal and row 6 an accepted point, row 5 passes; without row 6 it is reported.
    if (i + 1 < wake_rows.size() && carries_accepted(wake_rows[i + 1])) continue;
    std::string reason;
    if (row.is_object()) {
      const auto r = row.find("reason");
      if (r != row.end() && r->is_string()) reason = ", reason " + shown(r->get<std::string>());
    }
    problems.push_back("row " + std::to_string(i + 1) + " of the wake record was sealed outside a wake (" +
                       row_kind(row) + reason +
                       "): the wake point was resealed, not moved by a wake; a person who has looked moves it with "
                       "pelorin wake FOLDER --accept-record \"reason\"");
  }
  // Heads older than the last accepted move are not checked, because the person accepted the
  // records as they stood then. With accepted moves at rows 2 and 5 of 7, start is 4 and rows 5 to
  // 7 are checked; with none, all are.
  std::size_t start = 0;
  for (std::size_t i = 0; i < wake_rows.size(); ++i) {
    if (carries_accepted(wake_rows[i])) start = i;
  }
  for (std::size_t i = start; i < wake_rows.size(); ++i) {
    if (!is_point_row(wake_rows[i])) continue;
    for (const auto& [record, rows] :
         {std::pair<std::string, const std::vector<seal::Row>*>{"memory", &memory_rows}, {"rules", &rules_rows}}) {
      // The lookup on a const row needs the key to be there, which is_point_row has just made sure
      // of.
      const nlohmann::json& head = wake_rows[i][record + "_head"];
      const auto n = head.find("n");
      const auto chain = head.find("chain");
      if (n == head.end() || !n->is_number_integer() || n->get<std::int64_t>() < 0 || chain == head.end() ||
          !chain->is_string()) {
        problems.push_back("wake row " + std::to_string(i + 1) + " names a " + record +
                           " head this version cannot read");
        continue;
      }
      const auto count = n->get<std::int64_t>();
      const std::string want = chain->get<std::string>();
      // A record may grow but not lose or change what it had. For a head of 4 against 9 rows, the
      // row at index 3 must still carry the noted chain. A head of 0 holds for any record.
      bool holds = static_cast<std::int64_t>(rows->size()) >= count;
      if (holds && count > 0) {
        const seal::Row& at = (*rows)[static_cast<std::size_t>(count - 1)];
        const auto got = at.is_object() ? at.find("chain") : at.end();
        holds = at.is_object() && got != at.end() && got->is_string() && *got == want;
      }
      if (!holds) {
        problems.push_back("the " + record + " record no longer holds the head the wake point of wake row " +
                           std::to_string(i + 1) + " was taken at (row " + std::to_string(count) + ", chain " +
                           want.substr(0, 12) + "): the sealed rows were rewritten");
      }
    }
  }
  return problems;
}

// Gives none when the record still holds the point's position, and also when there is no point to
// compare with.
std::optional<std::string> moved_since(const std::string& record, const std::vector<seal::Row>& rows,
                                       const std::optional<nlohmann::json>& point) {
  if (!point) return std::nullopt;
  const auto n = point->find(record + "_rows");
  const auto tip = point->find(record + "_tip");
  if (n == point->end() || !n->is_number_integer() || n->get<std::int64_t>() < 0) {
    return "the wake point for the " + record + " record cannot be read";
  }
  const auto count = n->get<std::int64_t>();
  // A null tip is right only for a count of 0; with rows counted, there must be a row to compare
  // against.
  if (count > 0 && (tip == point->end() || !tip->is_object())) {
    return "the wake point for the " + record + " record cannot be read";
  }
  // Has to come before the comparison below, which would otherwise index past the end of rows.
  if (static_cast<std::int64_t>(rows.size()) < count) {
    return "the " + record + " record is shorter than at the last wake (" + std::to_string(rows.size()) +
           " rows, had " + std::to_string(count) + "): rows were cut";
  }
  // Rows added since are fine: with 5 rows at the last wake and 7 now, only the row at index 4 is
  // compared, and it must match in full.
  if (count > 0 && rows[static_cast<std::size_t>(count - 1)] != *tip) {
    return "row " + std::to_string(count) + " of the " + record +
           " record is not the row it was at the last wake: the sealed rows were rewritten";
  }
  return std::nullopt;
}

}  // namespace desktop::kit
