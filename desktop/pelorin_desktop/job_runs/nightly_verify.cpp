#include "desktop/pelorin_desktop/job_runs/nightly_verify.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/store_check/store_check_once.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/file_identity.h"

namespace fs = std::filesystem;

namespace desktop::runs {
namespace {

// The held files of the nightly check, before the running program's own are added.
const PathSet& verify_held() {
  static const PathSet held{"rules/rules.json", std::string(PRACTICE), "restore_drills.txt",
                            "INSTRUCTIONS.md",  "AGENTS.md",           "CLAUDE.md"};
  return held;
}

constexpr std::string_view FIRINGS = "rules/firings.jsonl";

// The job's clock in nanoseconds since 1970.
std::int64_t now_ns(const VerifyArgs& args) {
  const TimePoint now = (args.clock ? *args.clock : system_clock()).now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

double seconds_between(TimePoint earlier, TimePoint later) {
  return std::chrono::duration<double>(later - earlier).count();
}

std::string reason_of(const std::exception& e) {
  const std::string message = e.what();
  return message.empty() ? kind_name(typeid(e)) : message;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

// The verdict, never milder than the running program's own light. Its red always counts, and
// its amber unless it says the program itself could not look (the full check here stands in
// for that); its grey (not checked yet, no agent connected) says nothing of the folder.
Status never_milder(const Status& verdict, const std::optional<Status>& light) {
  if (!light || verdict.state() == State::RED) return verdict;
  if (light->state() == State::RED) return *light;
  const bool program_could_not_look =
      light->reason().starts_with(COULD_NOT_CHECK) || light->reason().starts_with(EXPIRED);
  if (light->state() == State::AMBER && verdict.state() == State::GREEN && !program_could_not_look) return *light;
  return verdict;
}

// The ledger's rows read on a thread of their own (every byte compared with the rows kept), or
// on the caller's when none can be started, and, when asked, what shows them to be the bytes
// the seal verified: the ledger's identity, where it stood from before the rows were read to
// after and can prove its bytes to a look from the given moment; else the SHA-256 of their
// bytes.
class RowsOnAThread {
 public:
  // looked_from_ns: the moment the job began looking at the ledger; given, the rows are shown
  // to be the verified bytes as above, and once they are read the same thread walks the engine
  // folder over them (see walk_of).
  RowsOnAThread(Engine& engine, std::optional<std::int64_t> looked_from_ns = std::nullopt)
      : engine_(engine), looked_from_ns_(looked_from_ns) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  ~RowsOnAThread() {
    if (thread_.joinable()) thread_.join();
  }
  RowsOnAThread(const RowsOnAThread&) = delete;
  RowsOnAThread& operator=(const RowsOnAThread&) = delete;
  // The rows; a failure of the read is raised here.
  LedgerRows rows() {
    finish();
    if (failed_) std::rethrow_exception(failed_);
    return rows_;
  }
  // The rows when their bytes are the ones the seal verified: read while the ledger had the
  // identity it had through the verify, or of the verified digest; else none (a failed read
  // too: the read that follows finds it again, and says it). Waits for the rows alone, not for
  // the walk after them.
  LedgerRows rows_of(const std::optional<std::string>& verified, const std::optional<seal::FileIdentity>& ledger) {
    wait_for_rows();
    if (failed_ || !rows_) return nullptr;
    if (identity_ && ledger && *identity_ == *ledger) return rows_;
    if (digest_ && verified && *digest_ == *verified) return rows_;
    return nullptr;
  }
  void finish() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (!done_) {
      read();
    }
  }
  // The walk made after the rows, when the ledger kept its identity from before the rows were
  // read until after the walk and that identity is ledger's; else none.
  std::optional<FolderWalk> walk_of(const seal::FileIdentity& ledger) {
    finish();
    if (!walk_ || !identity_ || !(*identity_ == ledger)) return std::nullopt;
    return std::move(walk_);
  }

 private:
  void run() {
    read();
    if (identity_) walk();
  }
  void wait_for_rows() {
    if (!thread_.joinable()) {
      finish();
      return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [this] { return done_; });
  }
  std::optional<seal::FileIdentity> ledger_identity() const {
    return seal::identity_at(engine_.root() / fs::path(LEDGER));
  }
  void read() {
    try {
      const std::optional<seal::FileIdentity> before = looked_from_ns_ ? ledger_identity() : std::nullopt;
      LedgerRows rows = sealed_rows(engine_);
      if (looked_from_ns_) {
        const std::optional<seal::FileIdentity> after = ledger_identity();
        if (before && after && *before == *after && mark_proves({*before, *looked_from_ns_})) {
          identity_ = before;
        } else {
          digest_ = sha256_text(bytes_of(*rows));
        }
      }
      rows_ = std::move(rows);
    } catch (...) {
      identity_.reset();
      failed_ = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    ready_.notify_all();
  }
  // The engine folder walked over the rows just read, as the first look of the judgement walks
  // it; kept only when the ledger's identity stood still from before the rows to after the walk.
  void walk() {
    try {
      FolderWalk walk;
      {
        const PinnedRows one_reading(engine_, rows_);
        walk.changes = changed_files(engine_, {.walked = &walk.walked});
      }
      const std::optional<seal::FileIdentity> after = ledger_identity();
      if (after && *after == *identity_) walk_ = std::move(walk);
    } catch (...) {
      // The thread's last guard: the judgement's own walk meets whatever failed here again, a
      // bug too, and raises it on the caller's thread.
    }
  }
  Engine& engine_;
  const std::optional<std::int64_t> looked_from_ns_;
  LedgerRows rows_;
  // What shows the rows to be the verified bytes, when asked: one or the other.
  std::optional<seal::FileIdentity> identity_;
  std::optional<std::string> digest_;
  std::exception_ptr failed_;
  std::optional<FolderWalk> walk_;
  std::mutex lock_;
  std::condition_variable ready_;
  bool done_ = false;
  std::thread thread_;
};

struct Settled {
  std::optional<SharedRecord> record;
  std::vector<std::string> unproven;
  // The last look's walk, made after the last wait.
  FolderWalk walk;
};

class VerifyRun {
 public:
  VerifyRun(Engine& engine, const VerifyArgs& args)
      : engine_(engine),
        clock_(args.clock ? *args.clock : system_clock()),
        sleep_(args.sleep ? args.sleep : lifecycle::real_sleep()),
        running_(args.running ? args.running : RunningProgramSource(running_program)),
        deadline_(clock_.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(SETTLE_SECONDS))) {}

  // Waits, bounded, until every changed file is one the running program has pending or holds.
  // The first look, made before any wait, reads the rows of the job's own check.
  Settled settle() {
    bool waited = false;
    while (true) {
      Settled settled;
      const RunningProgram program = running_(engine_);
      settled.record = program.record;
      if (!waited && early_walk && pinned_rows() != nullptr && checked_mark && mark_proves(*checked_mark)) {
        // Walked over the checked rows while the store was checked, the ledger the same
        // throughout: the walk this first look would make now.
        settled.walk = std::move(*early_walk);
        early_walk.reset();
      } else {
        early_walk.reset();
        const PinnedRows one_reading(engine_, waited ? nullptr : pinned_rows());
        settled.walk.changes = changed_files(engine_, {.walked = &settled.walk.walked});
      }
      over_checked_rows_ = !waited && pinned_rows() != nullptr;
      const Changes& changes = settled.walk.changes;
      std::set<std::string> left;
      for (const ChangedFile& file : changes.changed) left.insert(file.path);
      for (const std::string& path : unreadable(changes.refused)) left.insert(path);
      left.erase(std::string(FIRINGS));
      if (settled.record) {
        for (const auto& [path, at] : settled.record->pending) left.erase(path);
        for (const std::string& path : settled.record->held) left.erase(path);
      }
      settled.unproven.assign(left.begin(), left.end());
      // With no program running for the folder nothing will seal what is left: no wait.
      if (left.empty() || !program.running || clock_.now() >= deadline_) return settled;
      sleep_(SETTLE_STEP_SECONDS);
      waited = true;
    }
  }

  // The ledger's rows as they stood right after the job checked the store itself.
  LedgerRows checked_rows;
  // The ledger's mark at that check, when the checked rows are of the very bytes it marks.
  std::optional<LedgerMark> checked_mark;
  // The engine folder walked over the checked rows while the store was checked, for the first
  // look when the mark proves the ledger unchanged since.
  std::optional<FolderWalk> early_walk;

  // Set when the ledger changed after the judgement read the rows of the job's own check
  // instead of the ledger: the verdict given then stands for nothing, and the folder is judged
  // again reading the ledger afresh, as a run without those rows does.
  bool judge_again = false;

  // A verdict judged over the rows of the job's own check, or what it raised: it stands, or is
  // raised, only once the ledger is found to be those rows still.
  struct OverChecked {
    std::optional<Status> found;
    std::exception_ptr failed;
    Status verdict() const {
      if (failed) std::rethrow_exception(failed);
      return *found;
    }
  };
  OverChecked judge_over_checked(EngineStatusArgs args) const {
    OverChecked judged;
    try {
      args.store_checked = true;
      const PinnedRows one_reading(engine_, checked_rows);
      judged.found = engine_status(engine_, args);
    } catch (...) {
      judged.failed = std::current_exception();
    }
    return judged;
  }

  // engine_status judged failing closed; a busy store tried again while the deadline allows,
  // walking the folder again after the wait.
  Status engine(EngineStatusArgs args) {
    while (true) {
      try {
        // The store is checked once a run: again only when its ledger changed since the job's
        // own check (a watcher sealed during the wait, say). The verdict then judges the rows
        // found now, without reading the ledger again for each of its parts. The ledger is
        // compared with the rows of that check while the verdict is judged over them, and the
        // verdict stands only when it was found unchanged.
        LedgerRows now;
        if (checked_mark && !mark_proves(*checked_mark)) checked_mark.reset();
        if (checked_rows && checked_mark) {
          // The ledger's identity, unchanged since the job's own check and old enough to prove
          // its bytes, says it unchanged without reading it; otherwise it is read and compared
          // after the verdict, as the look below does beside it.
          const OverChecked judged = judge_over_checked(args);
          bool unchanged = ledger_as_marked(engine_, *checked_mark);
          if (!unchanged) {
            checked_mark.reset();
            now = sealed_rows(engine_);
            unchanged = now == checked_rows;
          }
          if (unchanged) return judged.verdict();
        } else if (checked_rows) {
          RowsOnAThread look(engine_);
          const OverChecked judged = judge_over_checked(args);
          now = look.rows();
          if (now == checked_rows) return judged.verdict();
        } else {
          now = sealed_rows(engine_);
        }
        args.store_checked = checked_rows && now == checked_rows;
        if (!args.store_checked && (over_checked_rows_ || held_over_checked_rows_)) {
          judge_again = true;
          return Status::amber(could_not_check("the ledger changed while the folder was judged"));
        }
        const PinnedRows one_reading(engine_, args.store_checked ? now : nullptr);
        return engine_status(engine_, args);
      } catch (const StoreBusy&) {
        if (clock_.now() >= deadline_) throw;
        args.walk = nullptr;
        sleep_(SETTLE_STEP_SECONDS);
      } catch (...) {
        const std::exception& e = caught_expected();
        return Status::amber(could_not_check(reason_of(e)));
      }
    }
  }

  Status check(std::optional<TimePoint> given) {
    std::optional<Status> light;
    Status verdict = judged(given, light);
    if (judge_again) {
      read_checked_rows_ = false;
      over_checked_rows_ = held_over_checked_rows_ = false;
      judge_again = false;
      light.reset();
      verdict = judged(given, light);
    }
    return never_milder(verdict, light);
  }

  // The folder's verdict; light: the running program's own, when its record is believed.
  Status judged(std::optional<TimePoint> given, std::optional<Status>& light) {
    PathSet held = verify_held();
    {
      // The guard's files as the rows of the job's own check name them: the ledger is not read
      // again (and compared, every byte) for each part of the judgement. Whether it changed
      // since is asked once, before the verdict is given.
      const PinnedRows one_reading(engine_, pinned_rows());
      held_over_checked_rows_ = pinned_rows() != nullptr;
      for (const std::string& path : always_held(engine_)) held.insert(path);
    }
    Settled settled;
    try {
      settled = settle();
    } catch (const StoreBusy&) {
      throw;
    } catch (...) {
      const std::exception& e = caught_expected();
      return Status::amber(could_not_check(reason_of(e)));
    }
    const TimePoint now = clock_.now();
    const TimePoint moment = given.value_or(now);
    if (!settled.record) {
      // Nothing believed to be watching: every change not yet sealed is red.
      return engine({.watching = false, .hold = held, .clock = &clock_, .walk = &settled.walk});
    }
    light = settled.record->light;
    for (const std::string& path : settled.record->held) held.insert(path);
    for (const std::string& path : settled.unproven) held.insert(path);
    std::vector<std::string> unsealed;
    const Status found =
        engine({.watching = true, .hold = held, .unsealed = &unsealed, .clock = &clock_, .walk = &settled.walk});
    if (found.state() != State::AMBER || !found.reason().starts_with(UNSEALED)) return found;
    std::vector<std::string> late;
    bool ahead = false;
    double oldest = 0;
    for (const std::string& path : unsealed) {
      const auto seen = settled.record->pending.find(path);
      if (seen == settled.record->pending.end()) continue;
      // A first sighting after the clock's now cannot be right; one between the job's start
      // and now is a file the watcher found during the wait, not late.
      if (seen->second > now) {
        ahead = true;
        late.push_back(path);
        continue;
      }
      const double age = std::max(0.0, seconds_between(seen->second, moment));
      if (age > UNSEALED_LIMIT_SECONDS) {
        late.push_back(path);
        oldest = std::max(oldest, age);
      }
    }
    if (late.empty()) return found;
    std::string reason = std::string(UNSEALED_TOO_LONG) + verdict::shown_paths(late);
    if (ahead) {
      reason += " (first seen at a time ahead of this computer's clock)";
    } else {
      reason += " (for " + std::to_string(static_cast<long long>(std::floor(oldest / 60))) + " minutes)";
    }
    return Status::red(reason);
  }

 private:
  // The rows the judgement may read instead of the ledger: the job's own check's, until the
  // ledger is found changed since.
  LedgerRows pinned_rows() const { return read_checked_rows_ ? checked_rows : nullptr; }

  bool read_checked_rows_ = true;
  // Whether the walk, and the guard's files, came from the rows of the job's own check.
  bool over_checked_rows_ = false;
  bool held_over_checked_rows_ = false;
  Engine& engine_;
  const Clock& clock_;
  lifecycle::Sleep sleep_;
  RunningProgramSource running_;
  TimePoint deadline_;
};

}  // namespace

Status folder_check(Engine& engine, std::optional<TimePoint> now, const VerifyArgs& args) {
  VerifyRun run(engine, args);
  return run.check(now);
}

namespace {

// The folder check after the job's own store check, whose ledger rows it is given.
Status folder_check_after(Engine& engine, std::optional<TimePoint> now, const VerifyArgs& args, LedgerRows checked,
                          const std::optional<LedgerMark>& mark, std::optional<FolderWalk> walked) {
  VerifyRun run(engine, args);
  run.checked_rows = std::move(checked);
  run.checked_mark = mark;
  run.early_walk = std::move(walked);
  return run.check(now);
}

}  // namespace

JobAnswer verify(Engine& engine, std::optional<TimePoint> now, const VerifyArgs& args) {
  LedgerRows checked;
  std::optional<LedgerMark> mark;
  std::optional<FolderWalk> walked;
  std::int64_t count = 0;
  try {
    // The rows the store check verified, and their whole lines: the ledger as it stands while
    // the store's lock is still held after the check; after a full check, as it is then. The
    // rows are read ahead while the seal verifies, and shown to be its bytes by the ledger's
    // identity or their digest, so under the lock only two identities or two digests are
    // compared.
    // Before anything looks at the ledger's identity: a write after this moment to a ledger
    // whose times lie well before it cannot leave them as they were.
    const std::int64_t looked_from_ns = now_ns(args);
    RowsOnAThread ahead(engine, looked_from_ns);
    const StoreChecked store = check_store_once_marked(
        engine, [&](const std::optional<std::string>& verified, const std::optional<seal::FileIdentity>& ledger) {
          // The rows read ahead are of the very bytes the seal verified when the identities or
          // the digests agree; otherwise the ledger is compared with them byte for byte (and
          // what differs read again), and no identity stands for the rows so read.
          checked = ahead.rows_of(verified, ledger);
          if (checked && ledger) mark = LedgerMark{*ledger, looked_from_ns};
          if (!checked) checked = sealed_rows(engine);
        });
    ahead.finish();
    if (store.problem) return {1, "red", "Red: " + *store.problem};
    if (!store.read_held) {
      checked = sealed_rows(engine);
      mark.reset();
    }
    if (mark) walked = ahead.walk_of(mark->identity);
    count = whole_lines(*checked);
  } catch (const StoreBusy& e) {
    return {2, "amber", "Amber: " + could_not_check(e.what())};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {2, "red", "Red: the sealed store could not be read, so it was not checked: " + reason_of(e)};
  }

  Status folder = Status::green();
  try {
    folder = folder_check_after(engine, now, args, std::move(checked), mark, std::move(walked));
  } catch (const StoreBusy& e) {
    return {2, "amber", "Amber: " + could_not_check(e.what())};
  }
  if (folder.state() == State::RED) return {1, "red", "Red: " + folder.reason()};
  if ((folder.state() != State::GREEN && folder.state() != State::AMBER) ||
      (folder.state() == State::AMBER && folder.reason().starts_with(COULD_NOT_CHECK))) {
    return {2, "red", "Red: the engine folder could not be checked: " + folder.reason()};
  }
  const TimePoint at = now.value_or((args.clock ? *args.clock : system_clock()).now());
  const backup::StatusProblems more = args.backup ? args.backup(engine, at) : backup::status_problems(engine, at);
  if (!more.red.empty()) return {1, "red", "Red: " + joined(more.red)};
  std::vector<std::string> ambers;
  if (folder.state() == State::AMBER) ambers.push_back(folder.reason());
  ambers.insert(ambers.end(), more.amber.begin(), more.amber.end());
  const std::string verified = "the sealed store verified, " + std::to_string(count) + " rows";
  if (!ambers.empty()) return {3, "amber", "Amber: " + verified + "; " + joined(ambers)};
  return {0, "ok", "Green: " + verified + ", every file matches its sealed copy"};
}

}  // namespace desktop::runs
