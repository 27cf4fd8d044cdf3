// Writers killed mid-write and writers racing each other, with real processes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include "seal/core/sha256.h"
#include "store_fixture.h"

extern char** environ;

namespace seal::testing {
namespace {

using namespace std::chrono_literals;

// What a child writer acknowledged: the seq and chain of each row its write returned.
struct Ack {
  std::int64_t seq;
  char chain[32];
};

TEST_F(StoreTest, KilledWritersNeverLoseAnAcknowledgedRow) {
  store().write("seed.md", "seed");
  std::vector<Ack> acked;
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      StoreCore writer(store_root());
      try {
        for (int i = 0;; ++i) {
          Row row = writer.write("n" + std::to_string(i % 3) + ".md",
                                 "round " + std::to_string(round) + " write " + std::to_string(i));
          Ack ack{row["seq"].get<std::int64_t>(), {}};
          std::memcpy(ack.chain, row["chain"].get<std::string>().data(), 32);
          if (::write(pipe_fds[1], &ack, sizeof ack) != sizeof ack) ::_exit(3);
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "child: %s\n", e.what());
        ::_exit(4);
      }
    }
    ::close(pipe_fds[1]);
    // Once the writer is under way, kill it at a random moment.
    Ack ack;
    ASSERT_EQ(::read(pipe_fds[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
    acked.push_back(ack);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(pipe_fds[0], &ack, sizeof ack) == sizeof ack) acked.push_back(ack);
    ::close(pipe_fds[0]);
    // The next write mends whatever the killed one left.
    StoreCore next(store_root());
    next.write("after.md", "round " + std::to_string(round));
  }
  ASSERT_GE(acked.size(), 12u);  // at least the one each round waited for
  expect_intact_chain();
  auto all = rows();
  for (const auto& a : acked) {
    ASSERT_LT(a.seq, static_cast<std::int64_t>(all.size()));
    EXPECT_EQ(all[a.seq]["chain"], std::string(a.chain, 32)) << a.seq;
  }
  // Whatever a killed write left beside a note was set aside, never sealed or lost.
  for (const auto& line : store().quarantined()) EXPECT_NE(line.find(".sealtmp, found "), std::string::npos) << line;
}

// Every point at which one row's bytes can be cut off: the next write either finishes the
// row (all its bytes are there) or sets the piece aside, and the chain stays whole.
TEST_F(StoreTest, ALedgerCutAtAnyByteIsMendedByTheNextWrite) {
  store().write("a.md", "1");
  const std::string base = ledger_text();
  Row next = store().write("a.md", "2");
  const std::string line = canonical(next);
  for (std::size_t cut = 0; cut <= line.size(); cut += (cut < 40 || cut + 40 > line.size()) ? 1 : 17) {
    std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << base << line.substr(0, cut);
    advance(1s);
    Row row = store().write("b.md", "x");
    auto all = rows();
    if (cut == line.size()) {
      ASSERT_EQ(all.size(), 3u);
      EXPECT_EQ(all[1], next);
    } else {
      ASSERT_EQ(all.size(), 2u) << cut;
    }
    expect_intact_chain();
  }
}

// Starts the seal program with the words, its output thrown away; its process id.
pid_t start_seal_program(const std::vector<std::string>& words) {
  std::vector<std::string> argv_text = {SEAL_PROGRAM};
  argv_text.insert(argv_text.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& w : argv_text) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, SEAL_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs the seal program with the words; its exit code.
int seal_program_exit_code(const std::vector<std::string>& words) {
  pid_t pid = start_seal_program(words);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StoreTest, SealProgramsRacingOnOneStoreLeaveOneChain) {
  constexpr int kWriters = 6, kRuns = 8;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int done = 0;
      for (int i = 0; i < kRuns; ++i) {
        // Half the writers try to pause, half to resume; each run either writes its row or
        // is refused because the other kind came first.
        const bool pausing = (w + i) % 2 == 0;
        int code = seal_program_exit_code(
            pausing ? std::vector<std::string>{"--root", store_root().string(), "pause", "w" + std::to_string(w)}
                    : std::vector<std::string>{"--root", store_root().string(), "resume"});
        if (code == 0)
          ++done;
        else if (code != 2)
          ::_exit(100);
      }
      ::_exit(done);
    }
    writers.push_back(pid);
  }
  int written = 0;
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100);
    written += WEXITSTATUS(status);
  }
  auto all = rows();
  EXPECT_EQ(static_cast<int>(all.size()), written);
  expect_intact_chain();
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]["kind"], i % 2 == 0 ? "pause" : "resume") << i;
}

}  // namespace
}  // namespace seal::testing

namespace seal::testing {
namespace {

TEST_F(StoreTest, WritersInSeveralProcessesTakeTurns) {
  constexpr int kWriters = 4, kWrites = 8;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        StoreCore mine(store_root());
        for (int i = 0; i < kWrites; ++i)
          mine.write(i % 2 ? "shared.md" : "w" + std::to_string(w) + ".md", std::to_string(w * 100 + i));
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto all = rows();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kWriters * kWrites));
  expect_intact_chain();
  // Exactly one row sealed the namespace, and the shared note holds its newest row's bytes.
  int sealing = 0;
  std::string newest_shared;
  for (const auto& row : all) {
    sealing += row.contains("namespace");
    if (row["path"] == "shared.md") newest_shared = row["sha256"];
  }
  EXPECT_EQ(sealing, 1);
  EXPECT_EQ(sha256_hex(read_text(store_root() / "notes/shared.md")), newest_shared);
}

}  // namespace
}  // namespace seal::testing

namespace seal::testing {
namespace {

TEST_F(StoreTest, SealProgramsKilledMidRunLeaveAStoreTheNextRunWrites) {
  std::mt19937 random(777);
  for (int round = 0; round < 10; ++round) {
    std::vector<pid_t> runs;
    for (int k = 0; k < 3; ++k)
      runs.push_back(start_seal_program(k % 2
                                            ? std::vector<std::string>{"--root", store_root().string(), "resume"}
                                            : std::vector<std::string>{"--root", store_root().string(), "pause", "r"}));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
    for (pid_t pid : runs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // Whatever state the killed runs left, the next run either writes its row or refuses
    // with the store's own sentence; it never finds a store it cannot go on from.
    const bool paused = StoreCore(store_root()).paused();
    int code =
        seal_program_exit_code(paused ? std::vector<std::string>{"--root", store_root().string(), "resume"}
                                      : std::vector<std::string>{"--root", store_root().string(), "pause", "after"});
    EXPECT_EQ(code, 0) << round;
    expect_intact_chain();
  }
}

}  // namespace
}  // namespace seal::testing
