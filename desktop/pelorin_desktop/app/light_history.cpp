#include "desktop/pelorin_desktop/app/light_history.h"

#include <atomic>

#include "desktop/pelorin_desktop/history/light_recorder.h"

namespace desktop {

struct LightHistory::Kept {
  Kept(Engine& engine, const Clock& clock) : recorder(engine, clock) {}
  Recorder recorder;
  std::atomic<bool> open{true};
};

LightHistory::LightHistory(Controller& controller, Engine& engine)
    : kept_(std::make_shared<Kept>(engine, controller.clock())) {
  kept_->recorder.opened();
  // The board keeps its listeners for as long as it lives: the listener holds what it writes to.
  controller.board().listen([kept = kept_](const Status& status) {
    if (kept->open) kept->recorder.heard(status);
  });
}

void LightHistory::close() {
  if (kept_->open.exchange(false)) kept_->recorder.closed();
}

}  // namespace desktop
