/*
 * Puts one request file at the top of the engine folder, then polls for an answer file carrying
 * the same id. A request already standing there ends the call before anything is written, and
 * running out of time gives no answer.
 */
#include "desktop/pelorin_desktop/pin_request/request_ask.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "desktop/pelorin_desktop/pin_request/request_files.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::pin_request {
namespace fs = std::filesystem;

Asked ask(const Engine& engine, TimePoint now, double wait, double step, const AskClocks& clocks) {
  const fs::path& root = engine.root();
  std::error_code ec;
  // The link itself is looked at, not its target, so even a link that leads nowhere counts as a
  // waiting request.
  if (fs::exists(fs::symlink_status(root / REQUEST, ec))) return {true, std::nullopt};
  const std::string id = new_id();
  write_atomic(engine, REQUEST, REQUEST_TMP, {{"asked_at", utc_seconds_text(now)}, {"id", id}, {"v", 1}});
  const auto monotonic = clocks.monotonic ? clocks.monotonic : [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const double deadline = monotonic() + wait;
  while (true) {
    if (const std::optional<nlohmann::json> found = read_small(root / ANSWER)) {
      const auto v = found->find("v");
      const auto found_id = found->find("id");
      const auto answer = found->find("answer");
      if (v != found->end() && v->is_number_integer() && *v == 1 && found_id != found->end() && *found_id == id &&
          answer != found->end() && answer->is_object())
        return {false, *answer};
    }
    // Tested after the look, so a wait of 0 still looks once; with wait 1 and step 0.4 the looks
    // fall near 0, 0.4, 0.8 and 1.2 seconds.
    if (monotonic() >= deadline) return {false, std::nullopt};
    if (clocks.pause)
      clocks.pause(step);
    else
      std::this_thread::sleep_for(std::chrono::duration<double>(step));
  }
}

}  // namespace desktop::pin_request
