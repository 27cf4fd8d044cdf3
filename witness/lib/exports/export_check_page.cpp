// The page step's link to the page writer: the namespace files as loaded, each a list.
#include "witness/lib/exports/export_check.h"
#include "witness/lib/exports/export_page.h"

namespace witness::exports::detail {

PageMade page_of(const Json& index, const std::map<std::string, Json>& logs) {
  NamespaceRows rows;
  for (const auto& [ns, value] : logs) {
    if (value.is_array()) rows.emplace(ns, value.as_array());
  }
  try {
    return PageMade{true, render_page(index, rows)};
  } catch (const std::exception&) {
    return PageMade{true, std::nullopt};
  }
}

}  // namespace witness::exports::detail
