/*
 * Turns the ring's rows into sentences and into the state of one card. Each question asked of an
 * engine reads the ring afresh, and card reads it once and derives everything from that one list.
 * The newest connect row is the dividing point: a session start counts as an answer to it only
 * when dated at or after it. Newest is judged by number when looking for a hook's row, but by time
 * when the card picks its session start. The grouping relies on rows coming oldest first, as
 * read_ring returns them.
 */
#include "desktop/pelorin_desktop/checks/ring_card.h"

namespace desktop {
namespace {

std::string who_of(const std::optional<std::string>& agent) {
  return agent && !agent->empty() ? *agent : std::string("Your agent");
}

// The pointer returned leads into rows, so it holds only while that vector lives unchanged; it is
// null when the hook has no row.
const RingRow* newest_of(const std::vector<RingRow>& rows, std::string_view hook) {
  const RingRow* newest = nullptr;
  for (const RingRow& row : rows) {
    if (row.hook == hook && (newest == nullptr || row.n > newest->n)) newest = &row;
  }
  return newest;
}

bool allowed_check(const RingRow& row) { return row.hook == hooks::CHECK && row.result == RING_OK; }

}  // namespace

std::optional<TimePoint> last_wake(Engine* engine, std::optional<TimePoint> now) {
  const std::vector<RingRow> rows = read_ring(engine, now);
  const RingRow* wake = newest_of(rows, hooks::START);
  if (wake == nullptr) return std::nullopt;
  return wake->at;
}

std::optional<TimePoint> connected_since(const std::vector<RingRow>& rows) {
  const RingRow* connect = newest_of(rows, hooks::CONNECT);
  if (connect == nullptr) return std::nullopt;
  return connect->at;
}

std::optional<TimePoint> waiting_since(Engine* engine, std::optional<TimePoint> now) {
  const std::vector<RingRow> rows = read_ring(engine, now);
  const auto connected = connected_since(rows);
  if (!connected) return std::nullopt;
  for (const RingRow& row : rows) {
    // A start in the same second as the connect counts as having answered it, since rows are
    // stored with times to the second.
    if (row.hook == hooks::START && row.at >= *connected) return std::nullopt;
  }
  return connected;
}

std::string line(const RingRow& row, TimePoint now, const std::optional<std::string>& agent, const ZoneOffset& zone) {
  const std::string at = when_text(row.at, now, zone) + ": ";
  const std::string who = who_of(agent);
  const bool ok = row.result == RING_OK;
  if (row.hook == hooks::CONNECT) return at + "you connected your agent.";
  if (row.hook == hooks::START) return at + who + " started a session and asked Pelorin for its memory.";
  if (row.hook == hooks::COMPACT) {
    return at + who + "'s session was about to be shortened, and Pelorin " + (ok ? "kept" : "could not keep") +
           " its place.";
  }
  if (row.hook == hooks::END) {
    return at + who + (ok ? "'s session ended." : "'s session ended, and Pelorin's last check did not finish.");
  }
  if (row.hook == hooks::READ) {
    return at + who +
           (ok ? " read something from outside, and Pelorin noted it."
               : " may have read something from outside, and Pelorin could not note it.");
  }
  // What remains here is a check row, because the other five hooks have returned above and
  // parse_slot admits no others.
  if (row.result == RING_BLOCKED) {
    const std::string rule = row.rule ? "rule " + std::to_string(*row.rule) : std::string("one of your rules");
    return at + "a tool call was checked against your rules and stopped by " + rule + ".";
  }
  if (row.result == RING_CANNOT) return at + "a tool call could not be checked against your rules, so it was stopped.";
  return at + "a tool call was checked against your rules and allowed.";
}

std::vector<std::string> grouped_lines(const std::vector<RingRow>& rows, TimePoint now,
                                       const std::optional<std::string>& agent, const ZoneOffset& zone) {
  std::vector<std::string> out;
  std::size_t i = rows.size();
  // i is one past the newest row not yet told. For start, three allowed checks, then a blocked
  // one, i goes 5, 4, 1, 0 and gives three lines: the blocked call, one line for the three checks,
  // and the start. The limit counts lines, not rows, so a long run uses up just one.
  while (i > 0 && out.size() < CARD_SHOWN) {
    const RingRow& newest = rows[i - 1];
    if (!allowed_check(newest)) {
      out.push_back(line(newest, now, agent, zone));
      --i;
      continue;
    }
    std::size_t start = i - 1;
    while (start > 0 && allowed_check(rows[start - 1])) --start;
    const std::size_t count = i - start;
    if (count == 1) {
      out.push_back(line(newest, now, agent, zone));
    } else {
      out.push_back(when_text(rows[start].at, now, zone) + " to " + when_text(newest.at, now, zone) + ": " +
                    std::to_string(count) + " tool calls were checked against your rules and allowed.");
    }
    i = start;
  }
  return out;
}

Card card(Engine* engine, bool connected, TimePoint now, const std::optional<std::string>& agent,
          const ZoneOffset& zone) {
  Card out;
  if (!connected) {
    out.state = "none";
    out.detail = NOT_CONNECTED;
    return out;
  }
  const std::vector<RingRow> rows = read_ring(engine, now);
  const auto connect = connected_since(rows);
  const RingRow* wake = nullptr;
  for (const RingRow& row : rows) {
    // Without a connect row, which may have been overwritten or never written, every start row
    // counts.
    if (row.hook != hooks::START || (connect && row.at < *connect)) continue;
    // Rows come in number order, so on equal times the later-numbered start wins.
    if (wake == nullptr || row.at >= wake->at) wake = &row;
  }
  if (wake != nullptr) {
    out.state = "woke";
    out.headline = line(*wake, now, agent, zone);
    std::vector<RingRow> others;
    for (const RingRow& row : rows) {
      // Compares addresses, not contents, so exactly the headline's row is left out. Rows from
      // before the connect stay in this list, unlike in the waiting states below.
      if (&row != wake) others.push_back(row);
    }
    out.lines = grouped_lines(others, now, agent, zone);
    return out;
  }
  if (!connect) {
    out.state = "new";
    out.headline = NEW;
    out.detail = NEW_DETAIL;
    out.lines = grouped_lines(rows, now, agent, zone);
    return out;
  }
  // Exactly 24 hours is already late: a connect at 09:00 turns late at 09:00 the next day. A
  // connect dated slightly ahead of now gives a negative wait and stays "hello".
  const bool late = now - *connect >= NO_WAKE_AFTER;
  out.state = late ? "late" : "hello";
  out.headline = HELLO;
  out.detail = late ? LATE_DETAIL : HELLO_DETAIL;
  std::vector<RingRow> since;
  for (const RingRow& row : rows) {
    // The connect row meets its own bound, so it appears among the lines too.
    if (row.at >= *connect) since.push_back(row);
  }
  out.lines = grouped_lines(since, now, agent, zone);
  return out;
}

}  // namespace desktop
