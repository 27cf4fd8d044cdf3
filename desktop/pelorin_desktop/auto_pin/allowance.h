#pragma once
// The free pins a key gets each UTC calendar month, counted from the receipts the witness client
// kept here for this record, and the decision whether to pin without the person pressing Pin
// now. Whatever acts on its own fails closed: what cannot be read or counted pins nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"

namespace desktop::auto_pin {

inline constexpr std::int64_t FREE_PINS_PER_KEY_PER_MONTH = 10;
inline constexpr std::int64_t ALLOWANCE = FREE_PINS_PER_KEY_PER_MONTH;
inline constexpr double WEEK = 7 * 24 * 3600;

inline constexpr std::string_view OFF = "Pin to our witness is off, so nothing was pinned.";
inline constexpr std::string_view AHEAD =
    "The last pin the witness took is dated ahead of this computer's clock, so the week cannot be counted and "
    "nothing was pinned on its own. Check this computer's date and time.";
inline constexpr std::string_view QUIET =
    "Skipped: the only new rows since the last pin are Pelorin's own check-in journal, so there is nothing new to "
    "pin.";
inline constexpr std::string_view NOTHING_SEALED = "Nothing is sealed yet, so there is nothing to pin.";
inline constexpr std::string_view LEFT_NOTE =
    "Counted from the receipts kept on this computer. A month's unused pins are gone at its end.";
inline constexpr std::string_view CARD_AFTER =
    "Pelorin pins once after each I Approve, while this is on and this month has free pins left.";
inline constexpr std::string_view CARD_WEEKLY =
    "It also pins on its own once a week. A week with nothing new but Pelorin's own check-in journal is skipped.";
inline constexpr std::string_view CARD_NO_WEEKLY =
    "The weekly pin is not on this computer's scheduler yet. Turn this switch off and on again, or run setup again, "
    "to add it.";
inline constexpr std::string_view UNDONE = "A change undone before the next pin cannot be seen.";
inline constexpr std::string_view ASKED_NO_ANSWER =
    "A pin was due and the running app was asked for it, but it did not answer in time; it takes the request when it "
    "next looks.";
inline constexpr std::string_view ALREADY_ASKED =
    "A pin was due, and a pin request is already waiting for the running app and has not been taken; nothing more "
    "was asked, and nothing is known to be pinned.";

std::string not_due(std::string_view age);
std::string none_left();
std::string cannot_count(std::string_view why);
std::string cannot_read(std::string_view why);

// Whether the switch is on and may be acted on: the built-in witness's settings, sending to it
// not refused in this install, and the settings trusted. Any failure to tell is off.
bool switch_on(Engine& engine, const pins::SwitchBuild& build);

// The times the witness took each kept pin of this record, oldest first. Refused
// (desktop::Error) when they cannot be counted for sure.
std::vector<TimePoint> taken(Engine& engine);

// Whether two moments fall in the same UTC calendar month.
bool same_month(TimePoint a, TimePoint b);
std::int64_t used_this_month(Engine& engine, TimePoint now);
std::int64_t left_this_month(Engine& engine, TimePoint now);

// The Witness card's lines on this month's pins. Never fails.
std::vector<std::string> left_lines(Engine& engine, TimePoint now, bool pack);

// The Witness card's lines on when the program pins on its own: the weekly line only where the
// system has a scheduler to run it. Never fails.
std::vector<std::string> card_lines(Engine& engine, bool scheduler_built);

// The number of rows in the record, and how many rows after the last head the witness took are
// a reason to pin. Refused when the record or the kept head cannot be read, or the record does
// not grow from it.
std::pair<std::int64_t, std::int64_t> new_rows(Engine& engine);

struct Decision {
  bool pin = false;
  std::string line;   // why or why not; empty when it pins
  bool look = false;  // something for a person to look at, never a pass
};

Decision decide(Engine& engine, TimePoint now, bool weekly, bool pack, const pins::SwitchBuild& build);

}  // namespace desktop::auto_pin
