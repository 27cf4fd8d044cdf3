#include <set>

#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"
#include "desktop/pelorin_desktop/system_scheduler/task_definition.h"

namespace desktop {

namespace {

// The first field of each row of CSV text as python's csv reader splits it: a field in
// double quotes may hold commas, line breaks and doubled quotes; a row ends at a line break
// outside quotes. Empty rows are left out.
std::vector<std::string> first_fields(std::string_view csv) {
  std::vector<std::string> firsts;
  std::size_t i = 0;
  while (i < csv.size()) {
    std::string field;
    bool any = false;
    bool quoted = false;
    // The first field.
    while (i < csv.size()) {
      char c = csv[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          quoted = false;
          ++i;
          continue;
        }
        field += c;
        ++i;
        continue;
      }
      if (c == '"' && !any) {
        quoted = true;
        any = true;
        ++i;
        continue;
      }
      if (c == ',' || c == '\n' || c == '\r') break;
      field += c;
      any = true;
      ++i;
    }
    bool row_has_more = i < csv.size() && csv[i] == ',';
    // The rest of the row, its quoted fields skipped whole.
    bool in_quotes = false;
    while (i < csv.size()) {
      char c = csv[i];
      if (c == '"') in_quotes = !in_quotes;
      if (!in_quotes && (c == '\n' || c == '\r')) break;
      ++i;
    }
    while (i < csv.size() && (csv[i] == '\n' || csv[i] == '\r')) ++i;
    if (any || row_has_more) firsts.push_back(std::move(field));
  }
  return firsts;
}

}  // namespace

std::vector<std::string> listed_jobs(std::string_view csv) {
  std::set<std::string> names;
  for (const std::string& first : first_fields(csv)) {
    auto start = first.find_first_not_of('\\');
    if (start == std::string::npos) continue;
    std::string_view task = std::string_view(first).substr(start);
    if (!task.starts_with(TASK_PREFIX)) continue;
    std::string_view job = task.substr(TASK_PREFIX.size());
    if (is_job_name(job)) names.emplace(job);
  }
  return {names.begin(), names.end()};
}

}  // namespace desktop
