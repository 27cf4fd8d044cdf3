#pragma once
// A few threads kept for the length of one long read of the ledger, all given the same job at
// once. With no helper threads, a job runs on the caller at start(), so one core and many
// run the very same code.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace seal {

class Workers {
 public:
  // helpers: threads besides the caller's; 0 runs every job on the caller.
  explicit Workers(int helpers);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // How many run a job: the helpers, or the caller alone.
  int size() const { return threads_.empty() ? 1 : static_cast<int>(threads_.size()); }
  // Starts job(w) for every w below size(); with no helpers it has run when start returns.
  void start(std::function<void(int worker)> job);
  // Waits for the job started last; rethrows the first exception one of them threw.
  void wait();

 private:
  void loop(int worker);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable go_, done_;
  std::function<void(int)> job_;
  std::uint64_t generation_ = 0;
  int running_ = 0;
  bool stop_ = false;
  std::exception_ptr failed_;
};

}  // namespace seal
