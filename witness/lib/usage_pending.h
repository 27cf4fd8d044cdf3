#pragma once
// Stand-in for the usage counting rule while it is written on another branch; removed at
// the merge.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "witness/lib/log_rows.h"
#include "witness/lib/verdict.h"

namespace witness {
struct Plans {};
inline std::optional<Verdict> check_limits(const Plans*, std::string_view, const std::vector<log::Row>&,
                                           const log::Row&, std::optional<std::string_view>) {
  return std::nullopt;
}
inline std::int64_t place_in_day(const std::vector<log::Row>& rows, const log::Row& row,
                                 std::optional<std::string_view> witness) {
  const bool kind = row.bound_to(witness);
  std::int64_t place = 0;
  for (const log::Row& r : rows) {
    if (r.seq() <= row.seq() && r.day() == row.day() && r.bound_to(witness) == kind) ++place;
  }
  return place;
}
}  // namespace witness
