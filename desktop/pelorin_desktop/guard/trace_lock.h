#pragma once
// The guard's trace lock, jobs/guard_trace.lock in the engine folder, which orders the trace
// writes of every process on one engine folder; and the red sentences for a trace that could
// not be written.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "seal/platform/unique_fd.h"

namespace desktop::guard {

inline constexpr std::string_view TRACE_LOCKED =
    "the guard's trace could not be written: another program holds the trace lock";
inline constexpr std::string_view TRACE_FAILED_START = "the guard's trace could not be written: ";

// Another program held the trace lock past the wait. A system failure, so a caller that
// catches file failures never stops on it; its text is always TRACE_LOCKED.
class TraceLocked : public Error {
 public:
  explicit TraceLocked(std::string detail)
      : Error(ErrorKind::system, std::string(TRACE_LOCKED)), detail_(std::move(detail)) {}
  // The lock's own sentence.
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The trace lock held for as long as the value lives.
class TraceLock {
 public:
  // Takes the lock of the engine folder at root, making the jobs folder when missing; tries at
  // once, after 1 millisecond, then every 2 milliseconds until wait_seconds pass, then raises
  // TraceLocked. A lock file that cannot be opened (a link or a folder in its place) is a
  // system failure.
  static TraceLock take(Engine& engine, double wait_seconds);
  TraceLock(TraceLock&&) noexcept = default;
  TraceLock& operator=(TraceLock&&) noexcept = default;
  ~TraceLock();

 private:
  explicit TraceLock(seal::UniqueFd fd) : fd_(std::move(fd)) {}
  seal::UniqueFd fd_;
};

// The plain sentence for a trace that could not be written: TRACE_LOCKED for a TraceLocked,
// else TRACE_FAILED_START and the failure's text (or its kind's name when it has none).
std::string trace_failure(const std::exception& failure);

// The status turned red with the sentence (TRACE_LOCKED when none is given): a red whose reason
// already holds the sentence stays; another red gets "; " and the sentence after its reason;
// anything else becomes red with the sentence alone.
Status trace_problem_status(const Status& status, std::string_view sentence = TRACE_LOCKED);
Status trace_locked_status(const Status& status);

}  // namespace desktop::guard
