// Real processes writing one data folder: writers killed at random moments never lose an
// acknowledged row, and writers running at once keep every log whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "witness/lib/core/json_read.h"
#include "witness/lib/log/log.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/tests/log_test_kit.h"

extern char** environ;

namespace witness {
namespace {

using testing::LogFolder;

// One run of the writer program, its standard output read line by line.
class Writer {
 public:
  Writer(const std::filesystem::path& data, const std::string& ns, int seed, long long first, long long count,
         long long step) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {WITNESS_LOG_WRITER,   data.string(),         ns,
                                     std::to_string(seed), std::to_string(first), std::to_string(count),
                                     std::to_string(step)};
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
  ~Writer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ != nullptr) ::fclose(out_);
  }

  // The next line the writer printed, or nothing at its end.
  std::optional<std::string> line() {
    char buffer[512];
    if (::fgets(buffer, sizeof buffer, out_) == nullptr) return std::nullopt;
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void kill() { ::kill(pid_, SIGKILL); }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// Every acknowledged row, by seq: its chain.
using Acks = std::map<std::int64_t, std::string>;

void note_ack(const std::string& line, Acks& acks) {
  if (!line.starts_with("ok ")) return;
  std::istringstream in(line.substr(3));
  std::int64_t seq = 0;
  std::string chain;
  in >> seq >> chain;
  acks[seq] = chain;
}

// The complete lines of a log file, by seq: their chains; the torn tail, if any, apart.
Acks stored_chains(const std::string& bytes) {
  Acks stored;
  std::size_t at = 0;
  while (true) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    const auto row = log::Row::read(std::string_view(bytes).substr(at, end - at));
    if (row) stored[row->seq()] = std::string(row->chain());
    at = end + 1;
  }
  return stored;
}

using Processes = LogFolder;

TEST_F(Processes, WritersKilledAtRandomMomentsLoseNoAcknowledgedRow) {
  std::mt19937 random(20261214);
  Acks acks;
  for (int round = 0; round < 6; ++round) {
    Writer writer(data_, "alpha", 3, 1000LL * (round + 1), 500, 1);
    const int wait_for = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < wait_for; ++i) {
      if (auto line = writer.line()) note_ack(*line, acks);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    writer.kill();
    writer.wait();
    while (auto line = writer.line()) note_ack(*line, acks);

    const std::string bytes = read(log_file("alpha"));
    const Acks stored = stored_chains(bytes);
    for (const auto& [seq, chain] : acks) {
      ASSERT_EQ(stored.count(seq), 1u) << "acknowledged row " << seq << " is lost";
      EXPECT_EQ(stored.at(seq), chain);
    }
    if (!bytes.empty() && bytes.back() != '\n') {
      // A row cut off mid-write: the namespace stays frozen until a person mends the file.
      auto log = open();
      EXPECT_THROW(log->rows("alpha"), LogRefused);
      std::filesystem::resize_file(log_file("alpha"), bytes.rfind('\n') + 1);
      lift(log->backend(), "alpha", "cut the torn row a killed writer left", stored.rbegin()->second);
    }
    // The whole log still checks out, row by row, signatures included.
    auto log = open();
    auto rows = log->rows("alpha");
    ASSERT_TRUE(rows);
    EXPECT_GE(rows->size(), acks.size());
  }
  EXPECT_FALSE(acks.empty());
}

TEST_F(Processes, ATornLastLineIsRefusedUntilMendedByAPerson) {
  auto key = testing::owner_key_of(1);
  auto log = open();
  for (int n = 1; n <= 2; ++n) testing::placed(pin(*log, key, "alpha", n));
  const std::string whole = read(log_file("alpha"));
  const std::string newest_chain(log::Row::read(*log->backend().last("alpha"))->chain());
  platform::append_line(log_file("alpha"), whole.substr(0, 40));  // a row cut off by a crash

  auto other = open();
  Verdict v = testing::refused(pin(*other, key, "alpha", 3));
  EXPECT_EQ(v.field, "namespace");
  EXPECT_TRUE(v.reason.ends_with("the last line of the log is incomplete")) << v.reason;
  try {
    lift(other->backend(), "alpha", "looked", newest_chain);
    FAIL();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.reason(), "the log does not verify, so its freeze stays: the last line of the log is incomplete");
  }
  // A person cuts the torn bytes away and lifts the freeze to the newest whole row.
  std::filesystem::resize_file(log_file("alpha"), whole.size());
  lift(other->backend(), "alpha", "cut the torn row", newest_chain);
  testing::placed(pin(*other, key, "alpha", 3));
  auto fresh = open();
  EXPECT_EQ(fresh->rows("alpha")->size(), 3u);
}

TEST_F(Processes, WritersAtOnceKeepEveryLogWhole) {
  struct Run {
    std::string ns;
    int first;
    int step;
  };
  const std::vector<Run> runs = {
      {"shared", 1, 3}, {"shared", 2, 3}, {"shared", 3, 3}, {"solo-a", 1, 1}, {"solo-b", 1, 1}};
  const int count = 25;
  std::vector<std::unique_ptr<Writer>> writers;
  for (const Run& run : runs) writers.push_back(std::make_unique<Writer>(data_, run.ns, 5, run.first, count, run.step));
  std::map<std::string, Acks> acks;
  std::map<std::string, int> acked;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    while (auto line = writers[i]->line()) {
      if (line->starts_with("ok ")) {
        note_ack(*line, acks[runs[i].ns]);
        acked[runs[i].ns] += 1;
      } else {
        // The only refusal here: another writer of the namespace got ahead of this n.
        EXPECT_TRUE(line->starts_with("refused head.n: ")) << *line;
      }
    }
    EXPECT_EQ(writers[i]->wait(), 0);
  }
  auto log = open();
  for (const auto& [ns, by_seq] : acks) {
    auto rows = log->rows(ns);
    ASSERT_TRUE(rows) << ns;
    EXPECT_EQ(static_cast<int>(rows->size()), acked[ns]) << ns;  // every row was acknowledged once
    for (const Json& row : *rows) EXPECT_EQ(by_seq.at(*row.find("seq")->as_int64()), row.find("chain")->as_string());
  }
  EXPECT_EQ(acked["solo-a"], count);
  EXPECT_EQ(acked["solo-b"], count);
  EXPECT_GE(acked["shared"], count);
  EXPECT_TRUE(log->backend().frozen().empty());
}

}  // namespace
}  // namespace witness
