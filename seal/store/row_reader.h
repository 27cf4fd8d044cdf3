#pragma once
// Reads one ledger row again by its index, from where the store's leaf cache says its line
// starts, so a check that needs a few rows after a full read does not hold every row. The
// ledger is opened once, on the first row asked for.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_value.h"
#include "seal/platform/unique_fd.h"
#include "seal/store/leaf_cache.h"

namespace seal {

class RowReader {
 public:
  RowReader(std::filesystem::path ledger, std::shared_ptr<const LeafCache> cache)
      : ledger_(std::move(ledger)), cache_(std::move(cache)) {}

  // The line at index, a row or the unreadable line it is; the index one past the last
  // complete line gives the cut-off last line when there is one. Any other index:
  // std::out_of_range "there is no row <index>".
  LedgerLine operator()(std::int64_t index);
  // The same row as a value over its line.
  RowValue value(std::int64_t index);

 private:
  // The line of the row at index, without its LF; a line longer than any row as its stand-in.
  std::string line_at(std::int64_t index);
  std::filesystem::path ledger_;
  std::shared_ptr<const LeafCache> cache_;
  UniqueFd fd_;
};

}  // namespace seal
