#pragma once
// The daily fold row: one chained, signed summary a witness makes for each closed UTC day
// of every log row it received that day across all namespaces, with that day's usage.
// Once a day is folded no row can be added to it. Here are the row, its chain, its
// digest, the check of one fold line and the reading of a whole fold file.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/days.h"
#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"

namespace witness::folds {

inline constexpr std::string_view FOLD_DOMAIN = "cwdlglo-gvxy-z0\n";
inline constexpr std::string_view FOLD_FIELDS[] = {"day", "namespaces", "rows", "digest", "prev", "chain", "by", "sig"};
inline constexpr std::string_view FIRST_PREV = "00000000000000000000000000000000";  // 32 zeros

// One log row of the day folded.
struct DayEntry {
  std::string ns;
  std::int64_t seq = 0;
  std::string chain;
};

// A fold run that cannot go ahead, or a fold file that does not check out.
class FoldRefused : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

// The first 32 hex characters of SHA-256 over prev's ASCII bytes and the canonical JSON of
// the row without chain and sig; Refused when prev is not ASCII text.
std::string fold_chain(const Json& row);
// The SHA-256 of the canonical JSON list of the chains, in order.
std::string day_digest(const std::vector<std::string>& chains);
// The signed fold row of a day (entries in any order), following prev; usage (the day's
// map from namespace to counters) when given.
Json make_fold(const PrivateKey& key, std::string_view day, std::vector<DayEntry> entries, std::string_view prev,
               const std::optional<Json>& usage = std::nullopt);
using witness::parse_day;
// None when a fold row's usage value has its shape, else the problem.
std::optional<std::string> check_usage_shape(const Json& usage);

struct FoldProblem {
  std::string field;
  std::string reason;
  bool operator==(const FoldProblem&) const = default;
};
struct FoldLine {
  std::optional<Json> row;             // the row when the line checks out
  std::optional<FoldProblem> problem;  // else the first problem
};
// One fold line's bytes (without newline) checked as line number `line` of the file.
// Each of expected_prev, day_before and witness is checked only when given.
FoldLine check_fold_line(std::string_view bytes, std::int64_t line, std::optional<std::string_view> expected_prev,
                         std::optional<std::string_view> day_before, std::optional<std::string_view> witness,
                         bool earlier_usage);
// Every line of a fold file checked in turn; the first problem raises FoldRefused. With no
// witness given, the first row's by is the one every later row must name.
std::vector<Json> read_folds(std::string_view bytes, std::optional<std::string_view> witness = std::nullopt);

}  // namespace witness::folds
