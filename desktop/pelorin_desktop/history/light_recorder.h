#pragma once
// The recorder of the light's history: a line when the program opens, at every change of the
// light's colour or reason, about every ten minutes to say it is still open, and when it
// quits. The light never depends on it: a failed write keeps its line for the next one and
// changes nothing on the board.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/history/light_lines.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop {

class Recorder {
 public:
  Recorder(Engine& engine, const Clock& clock);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Trims lines older than 40 days, then writes an open line.
  void opened();
  // The board's listener: a colour line when the colour or the reason changed, else an alive
  // line when none was written yet or 600 seconds passed since the last one that landed.
  void heard(const Status& status);
  void closed();
  // The lines failed writes kept (at most 1000), for the views while the program runs.
  std::vector<LightLine> unwritten() const;

 private:
  void write(LightLine line);
  void flush();
  void trim();

  Engine& engine_;
  const Clock& clock_;
  mutable std::recursive_mutex lock_;
  std::vector<LightLine> pending_;
  bool open_written_ = false;
  std::optional<TimePoint> last_written_;
  std::optional<std::string> last_state_;
  std::optional<std::string> last_reason_;
};

}  // namespace desktop
