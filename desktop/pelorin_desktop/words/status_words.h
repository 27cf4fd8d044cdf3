#pragma once
// The status card's words for one status: the headline and the line under it, the main button,
// whether I Approve is offered, what to do, and the line that says when the record was last
// checked and pinned. Pure: no file, no lock, no state.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::words {

inline constexpr std::string_view PINNED_PROOF =
    "Proves your agents' record was not changed after it was pinned. Since the last pin it is checked on this "
    "computer only. It cannot prove what an agent wrote was true.";
inline constexpr std::string_view UNPINNED_PROOF =
    "Checked on this computer only. No record of it is kept anywhere else yet. It cannot prove what an agent wrote "
    "was true.";
inline constexpr std::string_view NOT_PINNED = "Not pinned outside this computer yet.";
inline constexpr std::string_view WATCHING_STARTS =
    "Pelorin starts watching your memory folder the moment it is built, and watches whenever the app is running, with "
    "or without an agent connected.";
inline constexpr std::string_view UNREADABLE_DETAIL =
    "{names} is open in another program, or cannot be read. Close that program, then press Check now.";
inline constexpr std::string_view PROGRAM_HEADLINE = "Your agent's program changed.";
inline constexpr std::string_view PROGRAM_DETAIL =
    "The program file of {names} changed, as it does when it updates, and nothing else about your agent's setup did. "
    "Approve the update to seal the new version.";
inline constexpr std::string_view CONNECT_HEADLINE = "Connect your agent to turn this green.";
inline constexpr std::string_view PAUSED_START = "the app was paused until ";

struct Button {
  std::string_view label;
  std::string_view action;
  bool operator==(const Button&) const = default;
};

// The main buttons: by state, and the others a card may offer.
struct MainButtons {
  Button check{"Check now", "check"};
  Button changes{"See what changed", "changes"};
  Button start{"Start checking", "start"};
  Button resume{"Resume", "resume"};
  Button pin{"Pin now", "pin"};
  Button connect{"Connect your agent", "connect"};
  Button backup{"Open Backup", "backup"};
  Button approve_update{"Approve the update", "approve_update"};
  Button by_state(State state) const;
};
inline constexpr MainButtons MAIN{};

// One change that waits for the person.
struct Held {
  std::string path;
  // A local clock time.
  std::string changed;
  // The memory path a set-aside file came from; none for any other change.
  std::optional<std::string> set_aside_from{};
};

struct WordsInput {
  std::vector<Held> held{};
  std::optional<TimePoint> checked{};
  std::optional<TimePoint> pinned{};
  TimePoint now{};
  // Whether a witness is set up.
  bool pinning = false;
  const ZoneOffset* zone = nullptr;
};

struct Words {
  std::string word;
  std::string times;
  std::string proves;
  bool approve = false;
  std::string todo;
  Button main;
  std::string headline;
  std::string detail;
  bool program_update = false;
  std::optional<std::string> approve_label{};
  std::optional<std::string> line{};
  // The record's keys: program_update, approve_label and line only where they are set.
  nlohmann::ordered_json json() const;
};

Words words(const Status& status, const WordsInput& input = {});

// "Not checked yet." or "Last checked {when}, {ago}.", then the pin's line.
std::string times_line(const std::optional<TimePoint>& checked, const std::optional<TimePoint>& pinned, TimePoint now,
                       bool pinning = false, const ZoneOffset& zone = local_zone());
// The Witness card's line: NOT_PINNED, or "Last pinned {when}, {ago}."
std::string last_pinned_line(const std::optional<TimePoint>& pinned, TimePoint now,
                             const ZoneOffset& zone = local_zone());

}  // namespace desktop::words
