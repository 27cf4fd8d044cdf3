#pragma once
// What each listed witness answered about this record, as the witness client's verify said it,
// and the answers read together into one colour and one line. An answer counts for its entry
// only when the key that signed it is the key the list names for that entry: a witness is its
// key, so an answer relayed or replayed at another witness's address counts for nobody else.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "desktop/pelorin_desktop/witnesses/listed.h"

namespace desktop::witnesses {

// The verdicts: the client's four, then those this check gives.
inline constexpr std::string_view AGREES = "AGREES";
inline constexpr std::string_view REWRITTEN = "REWRITTEN AFTER THE FACT";
inline constexpr std::string_view COULD_NOT_LOOK = "COULD NOT LOOK";
inline constexpr std::string_view PENDING = "PENDING";
inline constexpr std::string_view COULD_NOT_ASK = "COULD NOT ASK";
inline constexpr std::string_view OTHER_KEY = "ANSWERED WITH SOMEONE ELSE'S KEY";
inline constexpr std::string_view UNLISTED = "UNLISTED";
inline constexpr std::string_view STALE = "STALE";

// The contract's replay words.
inline constexpr std::string_view REPLAY_CURRENT = "current: may proceed";
inline constexpr std::string_view REPLAY_PAST = "the past: REFUSE as permission, keep as evidence";
inline constexpr std::string_view REPLAY_UNKNOWN = "unknown: REFUSE";

struct Answer {
  Listed witness;
  std::string verdict;
  std::string reason;
  std::optional<std::string> replay;     // the replay word for the head, or none
  std::optional<std::string> signed_by;  // the key id that signed the answer, or none
  // "<name> (<url>): <verdict>: <reason>"
  std::string line() const;
  bool operator==(const Answer&) const = default;
};

// The answers read together: the colour and its line, the record's head when one was read, and
// the answers in list order.
struct Report {
  Status status;
  std::optional<nlohmann::json> head;
  std::vector<Answer> answers;
};

// A witness that could not be asked: "COULD NOT ASK" with why.
Answer could_not_ask(const Listed& witness, std::string why);

// What the finished verify run of the client said for the witness, about the record's head
// (the contract head {chain, kind, n, v}) under its name. Never fails: output that cannot be
// read, or that speaks of another record, is "COULD NOT ASK".
Answer answer_of(const Listed& witness, const pins::ClientRun& run, const nlohmann::json& head, std::string_view name);

// The answers read together for a head of n rows. Red for a split view, a head rewritten after
// it was pinned, or pinned rows missing here; green only when every answer holds the head, by
// its own key, as the current one; amber otherwise, naming each answer that falls short.
Status read_together(const std::vector<Answer>& answers, std::int64_t n);

}  // namespace desktop::witnesses
