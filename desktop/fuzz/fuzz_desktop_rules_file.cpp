// Any bytes as a sealed rules file: the shape check gives rules that each have a filled id,
// text and reason and an "on" that is missing or true or false, or refuses with CannotCheck,
// never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/rules/rules_file.h"

using namespace desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<rules::Rule> rules;
  try {
    rules = rules::rules_of(bytes);
  } catch (const rules::CannotCheck&) {
    return 0;
  }
  std::set<std::string> ids;
  for (const rules::Rule& rule : rules) {
    for (const char* field : {"id", "text", "reason"}) {
      if (!rule.contains(field) || !rule[field].is_string() || rules::blank(rule[field].get<std::string>())) {
        std::abort();
      }
    }
    if (!ids.insert(rule["id"].get<std::string>()).second) std::abort();
    if (rule.contains("on") && !rule["on"].is_boolean()) std::abort();
  }
  return 0;
}
