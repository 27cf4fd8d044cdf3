#pragma once
// What the ring says to the person: each row in plain words, the wait for the first session
// start after a connect, and Home's card "Your agent's checks".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop {

inline constexpr std::string_view CARD_TITLE = "Your agent's checks";
inline constexpr std::string_view HELLO = "Open your agent and say hello.";
inline constexpr std::string_view HELLO_DETAIL =
    "It is connected. The first time it starts a session, that shows here.";
inline constexpr std::string_view NEW = "No session start has been recorded yet.";
inline constexpr std::string_view NEW_DETAIL =
    "This note began with this version of Pelorin, so it holds nothing from before. The next time your agent "
    "starts a session, that shows here.";
inline constexpr std::string_view LATE_DETAIL =
    "It was connected more than a day ago, and no session start has been recorded since. If you have opened it "
    "since then, connect it again.";
inline constexpr std::string_view NOT_CONNECTED = "No agent is connected, so there is nothing to show yet.";
inline constexpr std::chrono::hours NO_WAKE_AFTER{24};
inline constexpr std::string_view NO_WAKE = "no session start has been recorded since you connected your agent";
inline constexpr std::string_view NO_WAKE_HEADLINE = "No session start recorded since you connected your agent.";
inline constexpr std::size_t CARD_SHOWN = 6;

// The time of the newest "start" row the ring gives, or none.
std::optional<TimePoint> last_wake(Engine* engine, std::optional<TimePoint> now = std::nullopt);
// The time of the newest "connect" row among the rows, or none.
std::optional<TimePoint> connected_since(const std::vector<RingRow>& rows);
// The newest connect row's time while no start row is recorded at or after it; none when there
// is one, and none when the ring holds no connect row.
std::optional<TimePoint> waiting_since(Engine* engine, std::optional<TimePoint> now = std::nullopt);

// One row in plain words, its time said against now; agent: the agent's name from setup, or
// "Your agent" when none.
std::string line(const RingRow& row, TimePoint now, const std::optional<std::string>& agent,
                 const ZoneOffset& zone = local_zone());

// The rows (oldest first) as the card's lines: newest first, runs of allowed checks gathered
// into one line, at most CARD_SHOWN.
std::vector<std::string> grouped_lines(const std::vector<RingRow>& rows, TimePoint now,
                                       const std::optional<std::string>& agent, const ZoneOffset& zone = local_zone());

struct Card {
  bool ok = true;
  std::string title{CARD_TITLE};
  std::string headline;
  std::string detail;
  std::vector<std::string> lines;
  // "none", "woke", "new", "hello" or "late".
  std::string state;
};

// Home's card. connected: whether the connection record holds a connected tool.
Card card(Engine* engine, bool connected, TimePoint now, const std::optional<std::string>& agent,
          const ZoneOffset& zone = local_zone());

}  // namespace desktop
