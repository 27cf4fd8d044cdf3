// The page step's link to the page writer.
#include "witness/lib/export_check.h"

namespace witness::exports::detail {

PageMade page_of(const Json&, const std::map<std::string, Json>&) { return PageMade{}; }

}  // namespace witness::exports::detail
