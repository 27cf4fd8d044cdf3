// Any bytes as the ring of agent checks: every row read counts (a known hook and result, a
// number in range, a rule in range or none), and a row read back from its own slot bytes is the
// same row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/times.h"

using namespace desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& [slot, row] : parse_ring(bytes)) {
    if (slot >= RING_SLOTS || row.n < 1 || row.n > RING_N_MAX) std::abort();
    if (row.rule && (*row.rule < 1 || *row.rule > RING_RULE_MAX)) std::abort();
    nlohmann::json value{{"n", row.n}, {"at", utc_seconds_text(row.at)}, {"hook", row.hook}, {"result", row.result}};
    if (row.rule) value["rule"] = *row.rule;
    std::string text = dump_json(value, COMPACT_SORTED);
    if (text.size() >= RING_ROW) std::abort();
    text.resize(RING_ROW - 1, ' ');
    text += '\n';
    const auto again = parse_slot(text);
    if (!again || !(*again == row)) std::abort();
  }
  return 0;
}
