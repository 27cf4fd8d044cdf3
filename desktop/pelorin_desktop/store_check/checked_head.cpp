/*
 * Keeps one head and the time it was noted in memory under a mutex, and later answers true only
 * while that note is fresh and read_head still gives an equal head.
 */
#include "desktop/pelorin_desktop/store_check/checked_head.h"

#include <chrono>
#include <mutex>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"

namespace desktop {

// The head the last check of this engine found whole, and when.
struct CheckedHeadNote {
  std::mutex lock;
  std::optional<seal::Head> head;
  std::chrono::steady_clock::time_point at;
};

void note_checked_head(Engine& engine, const seal::Head& head) {
  if (engine.settings().keeps_answers) return;
  CheckedHeadNote& kept = engine.kept().checked_head.get();
  const std::lock_guard hold(kept.lock);
  kept.head = head;
  kept.at = std::chrono::steady_clock::now();
}

bool saved_head_was_checked(Engine& engine) {
  if (engine.settings().keeps_answers) return false;
  std::optional<seal::Head> head;
  {
    CheckedHeadNote& kept = engine.kept().checked_head.get();
    const std::lock_guard hold(kept.lock);
    if (!kept.head) return false;
    const std::chrono::duration<double> age = std::chrono::steady_clock::now() - kept.at;
    // An age of 29.9 seconds passes; exactly 30 is already too old.
    if (age.count() < 0 || age.count() >= CHECKED_HEAD_SECONDS) return false;
    // Copied out so the mutex is let go before read_head runs; a head noted meanwhile does not
    // change this answer.
    head = kept.head;
  }
  try {
    const std::optional<seal::Head> saved = read_head(engine);
    // With no saved head there is nothing to match, so the answer is false.
    return saved && *saved == *head;
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace desktop
