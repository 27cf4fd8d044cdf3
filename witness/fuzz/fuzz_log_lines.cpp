// The witness log's line readers on arbitrary bytes: the whole-log check, the one-line
// check and the row value type must never crash, and what they hand out must agree with
// the bytes. Seeds: witness/fuzz/corpus/log_lines (pass the folder as an argument).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "witness/lib/core/canonical_json.h"
#include "witness/lib/rows/log_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace witness::log;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const LogState state = verify_log(bytes);
  if (state.size != bytes.size() || state.rows.size() != state.ends.size()) std::abort();
  for (std::size_t i = 0; i < state.rows.size(); ++i) {
    const Row& row = state.rows[i];
    const std::size_t start = i == 0 ? 0 : state.ends[i - 1];
    if (bytes.substr(start, state.ends[i] - start) != row.line() + "\n") std::abort();
    if (row.seq() != static_cast<std::int64_t>(i) + 1) std::abort();
  }
  if (!state.broken && !bytes.empty() && state.ends.back() != bytes.size()) std::abort();

  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  const auto problem = check_line(first, 1, ZERO_CHAIN, Before{}, std::nullopt);
  if (auto row = Row::read(first)) {
    if (row->line() != first) std::abort();
    if (witness::dumps(row->json()) != first) std::abort();
    if (row->line_bytes() != first.size() + 1) std::abort();
  }
  NamespaceState ns_state;
  ns_state.next_seq = 2;
  (void)check_state("fuzz", &ns_state, first, first);
  (void)parse_lift(first);
  (void)parse_fork(first);
  (void)problem;
  return 0;
}
