// Any bytes as the wake point's copy: the reader gives a point or a problem, exactly one, and
// never raises; the checks of the records against a point read from any bytes never raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/kit/wake_point.h"

using namespace desktop::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PointRead read = parse_point(bytes);
  if (read.point.has_value() == read.problem.has_value()) std::abort();
  if (!read.point) return 0;
  const std::vector<seal::Row> rows{nlohmann::json{{"chain", "a"}}, nlohmann::json::array(), nlohmann::json(3)};
  for (const char* record : {"memory", "rules"}) {
    for (std::size_t n = 0; n <= rows.size(); ++n) {
      moved_since(record, std::vector<seal::Row>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n)),
                  read.point);
    }
  }
  return 0;
}
