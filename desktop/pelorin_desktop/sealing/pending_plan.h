#pragma once
// What is to be done about a seal that stopped partway, decided from one moment of the folder
// read under the store's lock: append the row it did not reach ("row"), save the head it did
// not reach ("head"), forget a seal of which nothing landed ("clear"), set aside a first row
// setup's gate would not have written and start the record again ("restart", only inside
// setup's own run), or change nothing and say why ("stuck"). Nothing is ever finished on top
// of a ledger that does not match the marker.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

inline constexpr std::string_view PLAN_ROW = "row";
inline constexpr std::string_view PLAN_HEAD = "head";
inline constexpr std::string_view PLAN_CLEAR = "clear";
inline constexpr std::string_view PLAN_RESTART = "restart";
inline constexpr std::string_view PLAN_STUCK = "stuck";

// Added to every plan's sentence but a stuck one where a status shows it.
inline constexpr std::string_view NEXT_PASS_FINISHES = "; the app finishes it on its next pass";

struct PendingPlan {
  std::string word;
  std::string sentence;
  bool operator==(const PendingPlan&) const = default;
};

// The marker's fields as the planner uses them.
struct MarkerFacts {
  std::string path;
  std::string sha256;
  std::string by;
  std::int64_t size = 0;
  std::int64_t rows = 0;
  bool removal = false;
};

// A tree head as the planner compares it: rows covered and the root.
struct HeadFacts {
  std::int64_t size = 0;
  std::string root;
  bool operator==(const HeadFacts&) const = default;
};

// One moment of the folder. The questions that cost a read are asked only when a step needs
// them, so the facts carry them as functions.
struct PendingFacts {
  // The marker's or the saved head's reader refused: the plan is stuck with that sentence.
  std::optional<std::string> unreadable;
  MarkerFacts marker;
  // The saved head; none when there is none (a head of size 0 included).
  std::optional<HeadFacts> saved;
  // The ledger's head now.
  HeadFacts now;
  // The ledger's last row, when it has one.
  std::optional<nlohmann::json> tip;
  // Inside setup's own run on this thread.
  bool inside_setup = false;
  // The sealed copy the marker names is a plain file, no link, holding the marker's bytes.
  std::function<bool()> copy_matches;
  // Why no row may start an empty record here now, or none.
  std::function<std::optional<std::string>()> first_row_refused;
  // The fields the gate gives a first row now; raises the gate's refusal.
  std::function<nlohmann::json()> first_row_fields;
  // The removal at the tip is one the app may finish itself (own_removal below).
  std::function<bool()> own_removal;
};

PendingPlan plan_pending(const PendingFacts& facts);

// Whether the removal row at the end of rows counts as the app's own: its by is in the
// registry, at least two rows name the path, the one before the removal among them has the
// same by and is not a removal, and every field that is true on the removal is true on it.
bool own_removal(const std::vector<nlohmann::json>& rows, const std::string& path,
                 const std::set<std::string>& registry);

}  // namespace desktop
