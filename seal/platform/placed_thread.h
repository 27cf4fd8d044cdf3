#pragma once
// A helper thread started on a core other than its starter's. On a virtual machine the system
// often puts a new thread in the queue of the core that started it, and there it waits until
// its starter stops: a helper started beside a read of a few milliseconds then starts after
// it. Measured on the 8-core machine these figures come from, a thread started while its
// starter ran on for 2 ms began its work after the 2 ms in 8 of 10 starts, and within 0.1 ms
// in 15 of 20 starts once told to begin elsewhere. Once running it may go to any core again.
// Where the system gives no way to say so, it is a plain thread.
//
// For a thread given one long job. Threads that hand work back and forth many times a
// millisecond (the ledger read's workers) lose by it: each hand-over to a core of its own
// wakes that core, which on a virtual machine costs more than sharing one. Measured whole
// process, `seal verify` of 10,000 rows with its read's workers placed so, 12.7 to 14.1 ms
// against 10.7 to 11.0 ms unplaced, in turn with each other (load 8).
#include <functional>
#include <memory>

namespace seal {

class PlacedThread {
 public:
  PlacedThread();
  // Starts job on a thread of its own, on another core unless elsewhere is false (then where
  // the system puts it); std::system_error when no thread can be started.
  explicit PlacedThread(std::function<void()> job, bool elsewhere = true);
  PlacedThread(PlacedThread&&) noexcept;
  PlacedThread& operator=(PlacedThread&&) noexcept;
  PlacedThread(const PlacedThread&) = delete;
  PlacedThread& operator=(const PlacedThread&) = delete;
  // Waits for the job to end.
  ~PlacedThread();

  bool joinable() const { return state_ != nullptr; }
  // Waits for the job to end; nothing when there is none.
  void join();

 public:
  struct State;  // what the thread and its owner share

 private:
  std::unique_ptr<State> state_;
};

}  // namespace seal
