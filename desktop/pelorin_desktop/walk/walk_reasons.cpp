/*
 * Builds the walk reasons that are put together at run time, from a fixed opening or a size bound.
 */
#include "desktop/pelorin_desktop/walk/walk_reasons.h"

#include "seal/platform/link_safety.h"

namespace desktop {

std::string hard_linked_reason() {
  std::string reason(HARD_LINKED_OPENING);
  reason += seal::HARD_LINK_NEXT_STEP;
  return reason;
}

std::string too_large_reason(std::size_t most) { return "is larger than " + std::to_string(most) + " bytes"; }

}  // namespace desktop
