#pragma once
// The light's history for as long as a run watches the folder: that the program opened, each
// status the board is given, and that it closed. No line lands after the closed one, even from
// a watcher thread that outlived its wait.
#include <memory>

#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

class LightHistory {
 public:
  // Writes the opened line and listens to the board.
  LightHistory(Controller& controller, Engine& engine);
  LightHistory(const LightHistory&) = delete;
  LightHistory& operator=(const LightHistory&) = delete;
  // Stops listening and writes the closed line; once.
  void close();

 private:
  struct Kept;
  std::shared_ptr<Kept> kept_;
};

}  // namespace desktop
