/*
 * Writes JSON in two fixed layouts, one for comparing and one for files, and reads integers
 * without letting large ones wrap.
 */
#include "desktop/pelorin_desktop/guard/guard_json.h"

#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::guard {
namespace {

constexpr JsonLayout CANONICAL{.sort_keys = true, .ensure_ascii = false, .item_separator = ",", .key_separator = ":"};

}  // namespace

std::string canonical(const nlohmann::json& value) { return dump_json(value, CANONICAL); }

std::string record_text(const nlohmann::json& record) { return dump_json(record, INDENTED_SORTED_RAW) + "\n"; }

std::optional<long long> whole_number(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // Past the signed maximum the conversion below would come out negative, so 9223372036854775808
    // gives none.
    if (value.is_number_unsigned() && value.get<unsigned long long>() > 9223372036854775807ULL) return std::nullopt;
    return value.get<long long>();
  }
  return std::nullopt;
}

}  // namespace desktop::guard
