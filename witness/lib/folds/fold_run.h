#pragma once
// The fold run: every closed UTC day folded once, in order, under the exclusive fold gate,
// after every log and the whole fold file have been checked; the fold thread a witness
// service runs it from; and the checks the run shares with readers of the whole store.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/folds/folds.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/log_backend.h"
#include "witness/lib/rows/usage.h"

namespace witness::folds {

// The fold thread's wait between checks, in seconds.
inline constexpr int CHECK_SECONDS = 60;

using Logs = usage::RowsByNamespace;
using DayEntries = std::map<std::string, std::vector<DayEntry>, std::less<>>;

// Every namespace's rows, each log checked in full; FoldRefused naming "namespace" when a
// log, its state, the frozen record or a lift does not check out.
Logs read_logs(Backend& backend, bool take_locks);
// The day entries of every row, by day, each day's sorted by namespace, then seq.
DayEntries rows_by_day(const Logs& logs);
// Each fold against the rows of its day (and, with logs, its usage); FoldRefused.
void check_against_rows(const std::vector<Json>& folds, const DayEntries& days, const Logs* logs);
// The first difference between a signed usage map and the counted one, or none.
std::optional<std::string> usage_mismatch(const Json& signed_usage, const usage::CountersByName& counted);
// The fold file's bytes.
std::string read_fold_file(Backend& backend);

struct Checked {
  Logs logs;
  std::vector<Json> folds;
  std::uint64_t fold_size = 0;
};
// Every log and the whole fold file checked, each fold against the logs; call with the
// fold gate held. FoldRefused.
Checked check_data(Backend& backend, std::optional<std::string_view> witness, bool take_locks = false,
                   bool compare_usage = true);

// Notes one fold in the record of folds the key signed: did:key, day, chain.
using NoteSigned = std::function<void(const std::string&, const std::string&, const std::string&)>;

// Folds every closed day not folded yet, each day before today (UTC) exactly once, empty
// days too. Gives the new fold rows. FoldRefused, StorageError; a failure of `note`
// leaves the folds made stored.
std::vector<Json> fold_closed_days(Backend& backend, const PrivateKey& key, std::chrono::sys_seconds now,
                                   const NoteSigned& note = nullptr);

// The service's fold thread: one check, then a wait of up to `every` seconds or until
// woken, until stopped. A check folds when the UTC day differs from the day of the last
// finished run; a refusal waits for the next day, any other failure for the next wake.
class FoldThread {
 public:
  using Clock = std::function<std::chrono::sys_seconds()>;
  using LogLine = std::function<void(const std::string&)>;

  // What one check gave: the new fold rows, a refusal, or nothing to do (neither).
  struct Result {
    std::optional<std::vector<Json>> folds;
    std::optional<FoldProblem> refused;
  };

  FoldThread(std::shared_ptr<Backend> backend, PrivateKey key, Clock clock, LogLine log, int every = CHECK_SECONDS,
             NoteSigned note = nullptr, std::function<void()> catch_up = nullptr);
  ~FoldThread();
  FoldThread(const FoldThread&) = delete;
  FoldThread& operator=(const FoldThread&) = delete;

  void start();
  void stop();
  void wake();
  Result tick();
  // Waits until at least `runs` checks have finished, for up to `seconds`.
  bool wait_runs(std::int64_t runs, double seconds = 10);

 private:
  void loop();

  std::shared_ptr<Backend> backend_;
  PrivateKey key_;
  Clock clock_;
  LogLine log_;
  int every_;
  NoteSigned note_;
  std::function<void()> catch_up_;
  std::optional<std::string> done_day_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::int64_t runs_ = 0;
  bool stop_ = false;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace witness::folds
