// folds.jsonl comes from disk and may hold anything: reading it and every fold check must
// answer with records and problems, never fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "seal/verify/fold_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto folds = seal::parse_folds(bytes);
  seal::Days days;
  days.add(0, "2025-01-01", "c0");
  days.add(1, "2025-01-02", "");
  (void)seal::fold_problems(folds, days);
  (void)seal::fold_odd_lines_of(bytes);
  return 0;
}
