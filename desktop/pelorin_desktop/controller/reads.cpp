// The pages' reads: the record's verdict found first, then the view with no lock held, and the
// light's history the Log's strip and days are read from.
#include <exception>
#include <string>
#include <typeinfo>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/history/light_views.h"
#include "desktop/pelorin_desktop/pages/change_view.h"
#include "desktop/pelorin_desktop/pages/memory_page.h"
#include "desktop/pelorin_desktop/pages/timeline.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"

namespace desktop {
namespace {

using Answer = Controller::Answer;

}  // namespace

Answer Controller::timeline() {
  return read_view([&](Engine& engine) { return pages::timeline(engine, clock_.now(), zone_); });
}

Answer Controller::memory() {
  return read_view([&](Engine& engine) { return pages::memory(engine, clock_.now(), zone_); });
}

Answer Controller::outside_clears() {
  return read_view([&](Engine& engine) { return pages::outside_clears(engine, zone_); });
}

// The type is tested inside the view, because the value comes from a page and get would throw a
// less readable error on anything but a string.
Answer Controller::change(const nlohmann::json& rel) {
  return read_view([&](Engine& engine) -> Answer {
    if (!rel.is_string()) refuse("no file was named to show");
    return pages::change_view(engine, rel.get<std::string>(), zone_);
  });
}

// Light changes not yet written are added to those on record, so the newest ones show too. The
// squares and the week's line share one moment and one set of pending lines, so the two cannot
// disagree about either.
Answer Controller::strip() {
  return read_view([&](Engine& engine) -> Answer {
    const std::vector<LightLine> pending = unwritten_light();
    const TimePoint now = clock_.now();
    Answer days = Answer::array();
    for (const DaySquare& square : desktop::strip(engine, now, std::nullopt, LIGHT_DAYS, pending))
      days.push_back({{"date", square.date}, {"state", square.state}, {"word", square.word}});
    return {{"days", std::move(days)}, {"week", week_line(week(engine, now, WEEK_DAYS, pending))}};
  });
}

Answer Controller::day(const nlohmann::json& which) {
  return read_view([&](Engine& engine) -> Answer {
    // Anything but a string is turned into its JSON text, so 5 becomes "5" and null becomes
    // "null", and the lookup runs with that.
    const std::string date = which.is_string() ? which.get<std::string>() : which.dump();
    const TimePoint now = clock_.now();
    Answer stretches = Answer::array();
    for (const DayStretch& one : desktop::day(engine, date, now, std::nullopt, unwritten_light())) {
      stretches.push_back({{"start", local_time(one.stretch.start, false, zone_)},
                           {"end", local_time(one.stretch.end, false, zone_)},
                           {"state", one.stretch.state},
                           {"word", one.word},
                           {"reason", one.stretch.reason}});
    }
    Answer rows = Answer::array();
    // With no readable ledger the rows stay an empty list, and the stretches are still answered.
    if (const LedgerRows ledger = sealed_rows(engine)) {
      for (const pages::TimelineRow& row : pages::timeline_rows(*ledger, zone_)) {
        // Days are compared as text after the rows were placed in zone_, so date must be written
        // just as the timeline writes its days.
        if (row.day == date) rows.push_back(row.json());
      }
    }
    return {{"date", date}, {"stretches", std::move(stretches)}, {"rows", std::move(rows)}};
  });
}

// Gives an empty list before history has started. The lock guards the pointer against
// start_history setting it meanwhile.
std::vector<LightLine> Controller::unwritten_light() const {
  const std::lock_guard held(history_lock_);
  return recorder_ ? recorder_->unwritten() : std::vector<LightLine>();
}

// Works once: a second call finds the recorder and leaves, so the board gets one listener. Opening
// and listening happen after the lock is let go, and opened comes first so that no status is heard
// before it. The listener keeps a bare pointer, so the recorder must live as long as the board may
// call it.
void Controller::start_history() {
  if (!engine_) return;
  Recorder* made = nullptr;
  {
    const std::lock_guard held(history_lock_);
    if (recorder_) return;
    recorder_ = std::make_unique<Recorder>(*engine_, clock_);
    made = recorder_.get();
  }
  made->opened();
  board_.listen([made](const Status& status) { made->heard(status); });
}

// The recorder is closed but not destroyed, because the board's listener still points to it.
void Controller::stop_history() {
  Recorder* made = nullptr;
  {
    const std::lock_guard held(history_lock_);
    made = recorder_.get();
  }
  if (made) made->closed();
}

}  // namespace desktop
