/*
 * Runs a job on its own thread or inside wait() and holds its exception for the caller; done_ and
 * failure_ need no lock, being read only once no thread is running.
 */
#include "desktop/pelorin_desktop/sealing/side_write.h"

#include <system_error>
#include <utility>

#include "seal/platform/file_io.h"

namespace desktop {

SideWrite::SideWrite(std::function<void()> job) : job_(std::move(job)) {
  if (seal::files_watched()) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the job runs where the caller waits for it.
  }
}

SideWrite::~SideWrite() {
  // Destroying a joinable std::thread would terminate the process.
  if (thread_.joinable()) thread_.join();
}

void SideWrite::run() noexcept {
  try {
    job_();
  } catch (...) {
    failure_ = std::current_exception();
  }
  // Set after a failure too, so a second wait() raises again instead of rerunning the job.
  done_ = true;
}

void SideWrite::wait() {
  if (thread_.joinable()) {
    thread_.join();
  } else if (!done_) {
    run();
  }
  if (failure_) std::rethrow_exception(failure_);
}

void SideWrite::wait_if_started() {
  if (thread_.joinable()) thread_.join();
  // Null when a kept job never ran.
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace desktop
