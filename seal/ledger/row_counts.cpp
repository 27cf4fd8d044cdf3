// How many rows a ledger holds, and whose: the line verify prints counts the witness runner's
// own rows apart from the person's.
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"

namespace seal {
namespace {

// Written while the clock was behind the row before: it keeps that row's time and claims an
// earlier one beside it.
bool claims_earlier_time(const Row& row) {
  auto flag = row.find("backdated");
  if (flag == row.end() || *flag != true) return false;
  auto claimed = row.find("claimed_ts");
  auto ts = row.find("ts");
  return claimed != row.end() && valid_ts(*claimed) && ts != row.end() && valid_ts(*ts) &&
         claimed->get_ref<const std::string&>() < ts->get_ref<const std::string&>();
}

}  // namespace

bool by_runner(const Row& row) {
  if (!row.is_object()) return false;
  if (kind_of(row) == KIND_HEARTBEAT) return true;
  auto by = row.find("by");
  return by != row.end() && *by == "runner";
}

nlohmann::ordered_json row_counts(const std::vector<Row>& rows) {
  std::int64_t runner = 0, backdated = 0;
  for (const Row& row : rows) {
    if (by_runner(row)) ++runner;
    if (row.is_object() && claims_earlier_time(row)) ++backdated;
  }
  const auto all = static_cast<std::int64_t>(rows.size());
  nlohmann::ordered_json out;
  out["rows"] = all;
  out["runner"] = runner;
  out["person"] = all - runner;
  out["backdated"] = backdated;
  return out;
}

}  // namespace seal
