/*
 * Builds a finding's red sentence, and for a seen finding adds that it waits for the person's
 * approval.
 */
#include "desktop/pelorin_desktop/guard/finding.h"

namespace desktop::guard {

std::string Finding::reason() const {
  std::string sentence = std::string(REASON_START) + name + std::string(WAS_CHANGED) + what;
  if (seen) sentence += ", seen earlier and not yet looked at; it stays red until you press I Approve";
  return sentence;
}

}  // namespace desktop::guard
