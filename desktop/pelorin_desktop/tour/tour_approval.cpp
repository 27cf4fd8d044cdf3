/*
 * Approves the tour's own change to the practice file by sealing it, and answers with the approved
 * path and the sealed row's sequence number.
 */
#include "desktop/pelorin_desktop/tour/tour_approval.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/tour/practice_note.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"

namespace desktop::tour {

nlohmann::json approve_practice(Engine& engine) {
  // The view is taken afresh, so an edit to anything but the two versions is refused before
  // sealing.
  if (!tours_own_change(practice_view(engine))) refuse(std::string(NOT_OURS));
  const SealAnswer sealed =
      seal_now(engine, std::string(PRACTICE), std::nullopt, std::string(BY_TOUR),
               {{"approved", true}, {"note", std::string(TOUR_APPROVED)}, {std::string(SAMPLE), true}});
  nlohmann::json answer = {{"approved", nlohmann::json::array({std::string(PRACTICE)})}};
  // A row without "seq" gives null, so the key is present either way.
  answer["seq"] = sealed.row.contains("seq") ? sealed.row["seq"] : nlohmann::json();
  return answer;
}

}  // namespace desktop::tour
