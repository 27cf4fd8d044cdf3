#pragma once
// The pins started after an approval, each on a thread of its own named "pelorin-auto-pin":
// the approval's answer never waits for the witness. The threads are joined when the
// controller goes, so none outlives the state it pins from.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace desktop {

inline constexpr const char* AUTO_PIN_THREAD = "pelorin-auto-pin";

class AutoPinThreads {
 public:
  AutoPinThreads() = default;
  AutoPinThreads(const AutoPinThreads&) = delete;
  AutoPinThreads& operator=(const AutoPinThreads&) = delete;
  ~AutoPinThreads();
  // Starts work on a new thread and returns at once.
  void start(std::function<void()> work);
  // Waits for every thread started so far (tests, and the controller's end).
  void join_all();

 private:
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

}  // namespace desktop
