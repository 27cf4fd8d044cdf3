/*
 * Runs each given piece of work on a named thread kept in a list under a lock, until join_all or
 * the destructor waits for it.
 */
#include "desktop/pelorin_desktop/controller/auto_pin_threads.h"

#include <utility>

#include "seal/platform/thread_name.h"

namespace desktop {

AutoPinThreads::~AutoPinThreads() { join_all(); }

void AutoPinThreads::start(std::function<void()> work) {
  const std::lock_guard held(lock_);
  threads_.emplace_back([work = std::move(work)] {
    seal::name_this_thread(AUTO_PIN_THREAD);
    work();
  });
}

void AutoPinThreads::join_all() {
  std::vector<std::thread> started;
  {
    const std::lock_guard held(lock_);
    // Joining happens outside the lock, so running work can still call start.
    started.swap(threads_);
  }
  for (std::thread& thread : started) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace desktop
