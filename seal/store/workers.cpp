#include "seal/store/workers.h"

namespace seal {

Workers::Workers(int helpers) {
  for (int w = 0; w < helpers; ++w) threads_.emplace_back([this, w] { loop(w); });
}

Workers::~Workers() {
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    stop_ = true;
  }
  go_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::start(std::function<void(int)> job) {
  if (threads_.empty()) {
    try {
      job(0);
    } catch (...) {
      if (!failed_) failed_ = std::current_exception();
    }
    return;
  }
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = std::move(job);
    running_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  go_.notify_all();
}

void Workers::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  if (failed_) {
    std::exception_ptr e = failed_;
    failed_ = nullptr;
    std::rethrow_exception(e);
  }
}

void Workers::loop(int worker) {
  std::uint64_t seen = 0;
  while (true) {
    std::function<void(int)>* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      go_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      job = &job_;
    }
    std::exception_ptr failed;
    try {
      (*job)(worker);
    } catch (...) {
      failed = std::current_exception();
    }
    {
      std::unique_lock lock(mutex_);
      if (failed && !failed_) failed_ = failed;
      if (--running_ == 0) done_.notify_all();
    }
  }
}

}  // namespace seal
