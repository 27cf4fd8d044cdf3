#pragma once
// One write run beside the caller's own steps: a sync mostly waits on the disk, so two writes
// with no order between them take about the time of one when each waits on its own thread.
// While a watch over the file layer is installed (a crash test), the write runs whole where
// the caller waits for it instead, so the watch sees one order it can replay.
#include <exception>
#include <functional>
#include <thread>

namespace desktop {

class SideWrite {
 public:
  // Starts job on a thread of its own, or, under a watch or when no thread can be had, keeps
  // it for wait().
  explicit SideWrite(std::function<void()> job);
  // Waits for a job still running; never raises.
  ~SideWrite();
  SideWrite(const SideWrite&) = delete;
  SideWrite& operator=(const SideWrite&) = delete;

  // The job done: waited for, or run now when it was kept; raises what it raised.
  void wait();
  // After the caller's own steps failed: waits for a job already started and raises what it
  // raised (it began first, so its failure is the one to tell); a kept job is not run.
  void wait_if_started();

 private:
  void run() noexcept;

  std::function<void()> job_;
  std::thread thread_;
  bool done_ = false;
  std::exception_ptr failure_;
};

}  // namespace desktop
