/*
 * Words a setup run's record as lines for display, paths first and notes after them.
 */
#include "desktop/pelorin_desktop/setup/setup_report.h"

#include "desktop/pelorin_desktop/text/shown_text.h"

namespace desktop {

std::vector<std::string> SetupReport::lines() const {
  std::vector<std::string> out;
  out.push_back("engine folder: " + shown_text(root.string()));
  for (const std::string& path : created) out.push_back("created " + path);
  for (const std::string& path : kept) out.push_back("kept " + path + ", already there");
  out.insert(out.end(), notes.begin(), notes.end());
  // Looks at created alone, so a run that only kept paths or added notes ends with this line too.
  if (created.empty()) out.emplace_back("nothing was missing");
  return out;
}

}  // namespace desktop
