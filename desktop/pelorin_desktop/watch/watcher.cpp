#include "desktop/pelorin_desktop/watch/watcher.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "seal/platform/thread_name.h"

namespace desktop {

// One thread's life: shared by the thread and the Watcher, so a thread that outlives its
// Watcher's wait still has what it reads.
struct Watcher::Run {
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;
  bool ended = false;
  std::thread::id id;
  WatcherTurn poll;
  WatcherTurn refresh;
  WatcherTimes times;
};

namespace {

void turn_quietly(const WatcherTurn& turn) {
  try {
    if (turn) turn();
  } catch (const std::exception&) {
    // The thread's last guard: a turn that failed is tried again on the next one, and the
    // verdict it feeds says what keeps failing; the thread goes on.
  }
}

void watch_loop(const std::shared_ptr<Watcher::Run>& run) {
  seal::name_this_thread(WATCHER_THREAD);
  {
    const std::lock_guard<std::mutex> held(run->lock);
    run->id = std::this_thread::get_id();
  }
  const SteadySeconds clock = run->times.clock ? run->times.clock : system_monotonic();
  double due = clock();
  for (;;) {
    {
      const std::lock_guard<std::mutex> held(run->lock);
      if (run->stop) break;
    }
    const double now = clock();
    if (now >= due) {
      due = now + run->times.verify_seconds;
      turn_quietly(run->refresh);
    } else {
      turn_quietly(run->poll);
    }
    std::unique_lock<std::mutex> held(run->lock);
    run->changed.wait_for(held, std::chrono::duration<double>(run->times.poll_seconds), [&] { return run->stop; });
    if (run->stop) break;
  }
  const std::lock_guard<std::mutex> held(run->lock);
  run->ended = true;
  run->changed.notify_all();
}

}  // namespace

Watcher::Watcher(WatcherTurn poll, WatcherTurn refresh, WatcherTimes times)
    : poll_(std::move(poll)), refresh_(std::move(refresh)), times_(std::move(times)) {}

Watcher::~Watcher() { stop(); }

bool Watcher::running() const {
  if (!run_) return false;
  const std::lock_guard<std::mutex> held(run_->lock);
  return !run_->stop && !run_->ended;
}

void Watcher::start() {
  auto run = std::make_shared<Run>();
  run->poll = poll_;
  run->refresh = refresh_;
  run->times = times_;
  // Set before the thread starts, so a turn that stops the watcher finds its own run.
  run_ = run;
  // Never kept alive by the program: the thread ends by itself once told to stop.
  std::thread([run] { watch_loop(run); }).detach();
}

void Watcher::stop(double wait) {
  const std::shared_ptr<Run> run = run_;
  if (!run) return;
  std::unique_lock<std::mutex> held(run->lock);
  run->stop = true;
  run->changed.notify_all();
  if (run->id == std::this_thread::get_id()) return;
  run->changed.wait_for(held, std::chrono::duration<double>(wait), [&] { return run->ended; });
}

}  // namespace desktop
