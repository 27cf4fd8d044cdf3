/*
 * Runs the checks one by one, turns what a check throws into a line, and gives the outcome as 0 or
 * 1.
 */
#include "desktop/pelorin_desktop/self_test/self_test.h"

#include <typeinfo>

#include "desktop/pelorin_desktop/status/status.h"

namespace desktop {

int self_test(const LineSink& say, const std::vector<SelfCheck>& checks) {
  std::size_t failed = 0;
  for (const SelfCheck& check : checks) {
    try {
      // The check finishes before anything is said, so one that raises gives no ok line.
      const std::string line = check.run();
      say("ok: " + line);
    } catch (const std::exception& e) {
      ++failed;
      say("FAILED: " + check.name + ": " + kind_name(typeid(e)) + ": " + e.what());
    } catch (...) {
      ++failed;
      say("FAILED: " + check.name + ": an unknown failure: ");
    }
  }
  if (failed == 0) {
    say("self test passed");
    return 0;
  }
  say("self test failed: " + std::to_string(failed) + " of " + std::to_string(checks.size()) + " checks");
  return 1;
}

}  // namespace desktop
