// The SQL backend under several writers at once: processes and threads of one process
// appending to one database file while a fold runs, and a writer that finds the database's
// write lock held past its wait.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "witness/lib/folds/fold_run.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/sql_backend.h"
#include "witness/tests/log_test_kit.h"

extern char** environ;

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using namespace std::chrono;

// Runs the writer program to its end and gives what it printed.
class WriterRun {
 public:
  WriterRun(const std::string& data, const std::string& ns, int seed, int count) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {WITNESS_LOG_WRITER,    data, ns, std::to_string(seed), "1",
                                     std::to_string(count), "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, WITNESS_LOG_WRITER, &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("could not start the writer");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~WriterRun() {
    if (out_ != nullptr) ::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // Every line it printed, and its exit status.
  std::vector<std::string> finish(int& status) {
    std::vector<std::string> lines;
    char buffer[512];
    while (::fgets(buffer, sizeof buffer, out_) != nullptr) lines.emplace_back(buffer);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return lines;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

class SqlWriters : public LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    db_ = (dir_ / "witness.db").string();
  }
  std::string db_;
};

TEST_F(SqlWriters, ProcessesAndThreadsAppendWhileAFoldRuns) {
  const auto start = steady_clock::now();
  const sys_days today = floor<days>(system_clock::now());
  LogOptions options;
  options.room = nullptr;
  auto backend = std::make_shared<SqlBackend>(db_);
  Log log(backend, options);
  // Rows two days back, for the fold to fold while the writers write today.
  const auto old_key = owner_key_of(20);
  const std::string old_day = contract::format_time(sys_seconds{today - days{2}} + hours{10});
  for (int n = 1; n <= 3; ++n) {
    Json p = contract::make_pin(old_key, "old", contract::make_head(n, testing::chain_for(n)),
                                sys_seconds{today - days{2}} + hours{9});
    testing::placed(log.append_placed(p, old_day, Json(testing::public_hex(old_key)), contract::canonical(p)));
  }

  constexpr int kPerWriter = 12;
  std::vector<std::unique_ptr<WriterRun>> processes;
  for (int i = 0; i < 3; ++i) {
    processes.push_back(std::make_unique<WriterRun>("sql:" + db_, "proc" + std::to_string(i), 11 + i, kPerWriter));
  }
  std::atomic<int> thread_kept{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      const auto key = owner_key_of(static_cast<std::uint8_t>(30 + t));
      const std::string ns = "thread" + std::to_string(t);
      for (int n = 1; n <= kPerWriter; ++n) {
        const auto now = floor<seconds>(system_clock::now());
        Json p = contract::make_pin(key, ns, contract::make_head(n, testing::chain_for(n)), now);
        auto answer =
            log.append_placed(p, contract::format_time(now), Json(testing::public_hex(key)), contract::canonical(p));
        if (std::holds_alternative<Placed>(answer)) ++thread_kept;
      }
    });
  }
  // The fold, from a connection of its own, while they write.
  const PrivateKey witness_key = owner_key_of(60);
  SqlBackend folding(db_);
  const auto made = folds::fold_closed_days(folding, witness_key, floor<seconds>(system_clock::now()));
  EXPECT_EQ(made.size(), 2u);

  for (auto& t : threads) t.join();
  EXPECT_EQ(thread_kept.load(), 2 * kPerWriter);
  for (auto& process : processes) {
    int status = -1;
    const auto lines = process->finish(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kPerWriter));
    for (const auto& line : lines) EXPECT_TRUE(line.starts_with("ok ")) << line;
  }

  // Every log is whole, its state agrees with it, and the folds agree with the logs.
  SqlBackend reader(db_);
  const auto names = reader.namespaces();
  EXPECT_EQ(names.size(), 6u);
  for (const std::string& ns : names) {
    const auto whole = log::verify_log(reader.log_bytes(ns), ns);
    EXPECT_FALSE(whole.broken) << ns << ": " << whole.broken.value_or("");
    EXPECT_EQ(whole.rows.size(), ns == "old" ? 3u : static_cast<std::size_t>(kPerWriter)) << ns;
  }
  EXPECT_TRUE(reader.frozen().empty());
  const auto checked = folds::check_data(reader, did_from_public(public_bytes(witness_key)));
  EXPECT_EQ(checked.folds.size(), 2u);
  EXPECT_LT(steady_clock::now() - start, seconds(60));
}

TEST_F(SqlWriters, AWriterWaitsNoLongerThanItsLimit) {
  LogOptions options;
  options.room = nullptr;
  Log log(std::make_shared<SqlBackend>(db_, SqlOptions{.busy_seconds = 1}), options);
  testing::placed(pin(log, owner_key_of(1), "alpha", 1));

  // Another holder of the database's write lock, as a stuck server would be.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = steady_clock::now();
  const Verdict answer = testing::refused(pin(log, owner_key_of(1), "alpha", 2, "2026-12-14T11:00:00Z"));
  EXPECT_EQ(answer.field, "storage");
  EXPECT_EQ(answer.kind, VerdictKind::unavailable);
  EXPECT_EQ(answer.reason, "the fold gate cannot be held: database is locked");
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(900));
  EXPECT_LT(waited, seconds(10));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Nothing half-done stayed behind: the next append is the next row.
  EXPECT_EQ(*testing::placed(pin(log, owner_key_of(1), "alpha", 2, "2026-12-14T11:00:00Z")).row.find("seq")->as_int64(),
            2);
}

}  // namespace
}  // namespace witness
