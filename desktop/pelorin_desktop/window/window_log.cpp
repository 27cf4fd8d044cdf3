/*
 * Appends lines to the window log: line puts the UTC time in front and hands over to raw, which
 * drops any failure to write.
 */
#include "desktop/pelorin_desktop/window/window_log.h"

#include <string>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/append_open.h"
#include "seal/platform/link_safety.h"

namespace desktop::window {

void WindowLog::line(std::string_view text) const { raw(utc_seconds_text(clock_.now()) + " " + std::string(text)); }

void WindowLog::raw(std::string_view text) const {
  if (!jobs_) return;
  try {
    std::filesystem::create_directories(*jobs_);
    const seal::UniqueFd log = seal::open_to_append(*jobs_ / WINDOW_LOG);
    std::string whole(text);
    // Joined before writing, so the text and its line end go out in one write_all call.
    whole += '\n';
    seal::write_all(log.get(), whole);
  } catch (...) {
    caught_expected();
  }
}

}  // namespace desktop::window
