/*
 * Takes a lock file by polling it up to a deadline, and turns a failure to write the trace into a
 * sentence and then into a red status. The lock is bound to the life of the returned value, so a
 * caller must keep that value until its trace writes are done.
 */
#include "desktop/pelorin_desktop/guard/trace_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop::guard {

TraceLock TraceLock::take(Engine& engine, double wait_seconds) {
  const std::filesystem::path path = engine.root() / std::string(TRACE_LOCK);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) system_failure(path.parent_path().string() + " could not be made: " + ec.message());
  seal::UniqueFd fd = open_lock_file(path, ec);
  if (ec) system_failure(path.string() + " could not be opened: " + ec.message());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const int got = seal::lock_now(fd.get());
    if (got == 0) return TraceLock(std::move(fd));
    if (got != EWOULDBLOCK && got != EAGAIN) {
      system_failure(path.string() + " could not be locked: " + std::generic_category().message(got));
    }
    // Checked before sleeping, so the wait does not run past the deadline. With 0.004 seconds the
    // tries come at about 0, 1 and 3 milliseconds, then 3 + 2 passes 4 and it raises; with 0
    // seconds there is a single try.
    if (std::chrono::steady_clock::now() + pause > deadline) {
      throw TraceLocked("another program held " + path.string() + " for " + std::to_string(wait_seconds) + " seconds");
    }
    std::this_thread::sleep_for(pause);
    pause = std::chrono::milliseconds(2);
  }
}

TraceLock::~TraceLock() {
  // Runs before fd_ is destroyed, so the descriptor is still open for the unlock; a value without
  // a descriptor has nothing to release.
  if (fd_) seal::unlock(fd_.get());
}

std::string trace_failure(const std::exception& failure) {
  if (dynamic_cast<const TraceLocked*>(&failure) != nullptr) return std::string(TRACE_LOCKED);
  std::string reason = failure.what();
  if (reason.empty()) reason = typeid(failure).name();
  return std::string(TRACE_FAILED_START) + reason;
}

Status trace_problem_status(const Status& status, std::string_view sentence) {
  if (status.state() == State::RED) {
    // Looking for the sentence first makes repeated calls harmless: the same problem met twice
    // does not lengthen the reason.
    if (status.reason().find(sentence) != std::string::npos) return status;
    return Status::red(status.reason() + "; " + std::string(sentence));
  }
  return Status::red(std::string(sentence));
}

Status trace_locked_status(const Status& status) { return trace_problem_status(status, TRACE_LOCKED); }

}  // namespace desktop::guard
