/*
 * Runs one job on its own thread, with a heap-allocated State shared by the thread and its owner.
 * On Linux the thread is created with the starter's current core taken out of its affinity, and
 * puts the full set back itself before the job runs; other systems use a plain std::thread. State
 * must outlive the thread, so it is freed only after a join or when no thread was started.
 */
#include "seal/platform/placed_thread.h"

#include <system_error>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace seal {

#if defined(__linux__)

struct PlacedThread::State {
  std::function<void()> job;
  cpu_set_t allowed;  // the cores the starter may run on, given back once the thread runs
  bool placed = false;
  pthread_t thread{};
};

namespace {

void* run(void* opened) {
  auto* state = static_cast<PlacedThread::State*>(opened);
  // Started away from its starter's core; from now on anywhere the process may run.
  if (state->placed) (void)::pthread_setaffinity_np(::pthread_self(), sizeof(state->allowed), &state->allowed);
  state->job();
  return nullptr;
}

}  // namespace

PlacedThread::PlacedThread(std::function<void()> job, bool elsewhere) : state_(std::make_unique<State>()) {
  state_->job = std::move(job);
  pthread_attr_t attributes;
  if (int e = ::pthread_attr_init(&attributes); e != 0) throw std::system_error(e, std::generic_category());
  CPU_ZERO(&state_->allowed);
  const int here = elsewhere ? ::sched_getcpu() : -1;
  // With cores 0 to 3 allowed and the starter on 2, the thread may begin on 0, 1 or 3. With one
  // core allowed, removing it would leave an empty set, so placement is skipped.
  if (here >= 0 && here < CPU_SETSIZE && ::sched_getaffinity(0, sizeof(state_->allowed), &state_->allowed) == 0 &&
      CPU_ISSET(here, &state_->allowed) && CPU_COUNT(&state_->allowed) > 1) {
    cpu_set_t away = state_->allowed;
    CPU_CLR(here, &away);
    state_->placed = ::pthread_attr_setaffinity_np(&attributes, sizeof(away), &away) == 0;
  }
  // The thread keeps a bare pointer to State, whose address stays the same when the PlacedThread
  // is moved.
  int e = ::pthread_create(&state_->thread, &attributes, run, state_.get());
  if (e != 0 && state_->placed) {
    // The cores given cannot be had: wherever the system starts it.
    state_->placed = false;
    ::pthread_attr_destroy(&attributes);
    ::pthread_attr_init(&attributes);
    e = ::pthread_create(&state_->thread, &attributes, run, state_.get());
  }
  ::pthread_attr_destroy(&attributes);
  if (e != 0) {
    state_.reset();
    throw std::system_error(e, std::generic_category(), "cannot start a thread");
  }
}

void PlacedThread::join() {
  if (!state_) return;
  (void)::pthread_join(state_->thread, nullptr);
  state_.reset();
}

#else

struct PlacedThread::State {
  std::thread thread;
};

PlacedThread::PlacedThread(std::function<void()> job, bool) : state_(std::make_unique<State>()) {
  state_->thread = std::thread(std::move(job));
}

void PlacedThread::join() {
  if (!state_) return;
  state_->thread.join();
  state_.reset();
}

#endif

PlacedThread::PlacedThread() = default;
PlacedThread::PlacedThread(PlacedThread&&) noexcept = default;

PlacedThread& PlacedThread::operator=(PlacedThread&& other) noexcept {
  if (this != &other) {
    // Waits for the job already held, since replacing its State first would free memory its thread
    // still uses.
    join();
    state_ = std::move(other.state_);
  }
  return *this;
}

PlacedThread::~PlacedThread() { join(); }

}  // namespace seal
