#pragma once
// verify: where a ledger head stands among every pin one witness holds for a namespace,
// judged from what was read and checked again here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "witness/lib/core/json_value.h"

namespace witness::client {

inline constexpr const char* AGREES = "AGREES";
inline constexpr const char* REWRITTEN = "REWRITTEN AFTER THE FACT";
inline constexpr const char* COULD_NOT_LOOK = "COULD NOT LOOK";
inline constexpr const char* PENDING = "PENDING";
inline constexpr std::int64_t STALE_AFTER = 3600;
inline constexpr std::size_t KEY_ID_PREFIX = 16;

struct Comparison {
  std::string verdict;
  std::optional<std::size_t> row;  // index into the rows of the row the verdict rests on
  std::optional<std::string> reason;
  std::optional<std::string> replay;  // the replay table row
};

// Where a head stands among rows oldest first, of which the first `covered` are signed for.
Comparison compare(const witness::Json& head, const std::vector<witness::Json>& rows, std::size_t covered);

// A non-negative duration in words: "less than a minute", or its first two non-zero
// parts of days, hours and minutes ("1 day 1 minute").
std::string age_words(std::int64_t seconds);

}  // namespace witness::client
