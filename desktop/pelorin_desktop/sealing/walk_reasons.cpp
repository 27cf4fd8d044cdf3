/*
 * Joins a local opening and the seal's shared next step into one reason.
 */
#include "desktop/pelorin_desktop/sealing/walk_reasons.h"

#include "seal/platform/link_safety.h"

namespace desktop {

std::string hard_linked_reason() {
  std::string reason(HARD_LINKED_OPENING);
  reason += seal::HARD_LINK_NEXT_STEP;
  return reason;
}

}  // namespace desktop
