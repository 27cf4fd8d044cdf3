#pragma once
// The weekly pin job: pins at most once a week counted from the newest receipt, only while the
// switch is on and the month has free pins (or a pack pays), and never beside a running program
// of the same engine folder: that program is asked through the pin request files instead.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/pin_request/request_ask.h"

namespace desktop::auto_pin {

inline constexpr double ASK_SECONDS = 60;
inline constexpr double ASK_STEP_SECONDS = 1;

struct WeeklyInputs {
  // What the job's own controller hands its Pin now, and the switch's facts for this run.
  PinInputs pin{};
  // The home folder and the guard's setting the job's controller is made with.
  std::optional<std::filesystem::path> home{};
  guard::GuardSetting guard{};
  // The program's own folder (or the mark of a run from source) whose files the job's light
  // checks, and whether the window library is here; none: no own-files check.
  std::optional<own_files::ProgramFolder> install{};
  bool window_library = false;
  // The wait for a running program's answer.
  pin_request::AskClocks ask{};
  double ask_seconds = ASK_SECONDS;
  double ask_step = ASK_STEP_SECONDS;
};

struct WeeklyPin {
  int code = 0;
  std::string result;
  std::string line;
};

// The job's exit code, result word and line. A pin request that cannot be written escapes.
WeeklyPin run_weekly(Engine& engine, TimePoint now, const WeeklyInputs& inputs = {});

}  // namespace desktop::auto_pin
