/*
 * Builds the one sentence that connect and undo share for a file that changed under them, so both
 * word it alike.
 */
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"

namespace desktop::door_connect {

std::string changed_since_sentence(const std::string& config, const std::string& when) {
  return config + " changed since " + when +
         " (the app may be running and writing it), so it was not written. Quit the app, then look at what "
         "changes again.";
}

}  // namespace desktop::door_connect
