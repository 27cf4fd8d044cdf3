// Any three ledgers (the wake record's, the memory record's and the rules record's, split by
// NUL bytes, one JSON value a line; lines that are not JSON left out) through the wake rows
// check: it never raises, and rows a wake itself sealed, in order, over records that still hold
// their heads, give no problem.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/kit/kit_names.h"
#include "desktop/pelorin_desktop/kit/kit_stores.h"
#include "desktop/pelorin_desktop/kit/wake_point.h"
#include "desktop/pelorin_desktop/text/json_read.h"

using namespace desktop::kit;

namespace {

std::vector<seal::Row> rows_of(std::string_view ledger) {
  std::vector<seal::Row> rows;
  while (!ledger.empty()) {
    const std::size_t end = ledger.find('\n');
    const std::string_view line = ledger.substr(0, end);
    try {
      rows.push_back(desktop::strict_json(line));
    } catch (const std::exception&) {
    }
    if (end == std::string_view::npos) break;
    ledger.remove_prefix(end + 1);
  }
  return rows;
}

seal::Row point_row(const std::vector<seal::Row>& memory, const std::vector<seal::Row>& rules) {
  return nlohmann::json{
      {"by", BY_WAKE}, {"path", POINT}, {"memory_head", head_of(memory)}, {"rules_head", head_of(rules)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<seal::Row>> ledgers;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = input.find('\0');
    ledgers.push_back(rows_of(input.substr(0, end)));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  wake_rows_problems(ledgers[0], ledgers[1], ledgers[2]);
  for (const char* record : {"memory", "rules"}) {
    for (const seal::Row& row : ledgers[0]) moved_since(record, ledgers[1], row);
  }
  // Points taken by wakes at every length of the records as they stand hold no problem.
  std::vector<seal::Row> wakes;
  const std::vector<seal::Row>& memory = ledgers[1];
  const std::vector<seal::Row>& rules = ledgers[2];
  for (std::size_t n = 0; n <= memory.size() && n < 8; ++n) {
    const std::vector<seal::Row> seen(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(n));
    const seal::Row row = point_row(seen, rules);
    if (is_point_row(row)) wakes.push_back(row);
  }
  // A head names its last row by the row's chain, so only rows that carry one can be found again.
  bool heads_readable = true;
  for (const auto* ledger : {&memory, &rules}) {
    for (const seal::Row& row : *ledger) {
      heads_readable = heads_readable && row.is_object() && row.contains("chain") && row["chain"].is_string();
    }
  }
  if (heads_readable && !wakes.empty() && !wake_rows_problems(wakes, memory, rules).empty()) std::abort();
  return 0;
}
