// The fold file readers on arbitrary bytes: the one-line check and the whole-file read
// must never crash, and a line that checks out must be its own canonical bytes.
// Seeds: witness/fuzz/corpus/fold_lines (pass the folder as an argument).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "witness/lib/core/canonical_json.h"
#include "witness/lib/folds/folds.h"
#include "witness/lib/rows/log_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace witness::folds;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto rows = read_folds(bytes);
    if (rows.empty() != bytes.empty()) std::abort();
  } catch (const FoldRefused&) {
  }
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  const FoldLine line = check_fold_line(first, 1, std::nullopt, std::nullopt, std::nullopt, false);
  if (line.row.has_value() == line.problem.has_value()) std::abort();
  if (line.row && witness::dumps(*line.row) != first) std::abort();
  try {
    const witness::Json last = witness::log::parse_fold_line(first);
    (void)witness::log::sealed_day_of(&last);
  } catch (const witness::Refused&) {
  }
  return 0;
}
