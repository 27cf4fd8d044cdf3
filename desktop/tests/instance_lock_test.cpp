// The single-instance lock of an engine folder: the lock line with the start word /proc gives
// (read again here by python3), a second holder refused in another process, a holder killed
// and taken over at the first try, two launches at once, what a lock line claims and when it
// is believed, app_running, the start words of ps and Windows from made-up answers, and the
// show requests.
#include "desktop/pelorin_desktop/platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "let_go_file.h"
#include "program_run.h"

extern char** environ;

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// The lock line as python3 works it out from /proc/{pid}/stat: the 20th field after the last ")".
constexpr const char* PYTHON_LOCK_LINE = R"(import sys
pid = sys.argv[1]
text = open('/proc/%s/stat' % pid, 'rb').read().decode('ascii', 'replace')
fields = text[text.rindex(')') + 1:].split()
sys.stdout.write('%s proc:%s\n' % (pid, fields[19]))
)";

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class InstanceLock : public ::testing::Test {
 protected:
  fs::path root() const { return home.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  fs::path lock_file() const { return app_lock_path(engine()); }
  std::string expected_line(long long pid) const {
    const ChildResult run = run_program("/usr/bin/python3", {"-c", PYTHON_LOCK_LINE, std::to_string(pid)}, home.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }
  ChildResult helper(const std::vector<std::string>& words) const {
    return run_program(DESKTOP_TEST_HELPER, words, home.path());
  }

  TempFolder home;
};

TEST_F(InstanceLock, HeldLineIsTheProcessAndItsStartTicks) {
  Guard guard(engine());
  EXPECT_FALSE(guard.held());
  ASSERT_TRUE(guard.acquire());
  EXPECT_TRUE(guard.held());
  EXPECT_TRUE(guard.acquire());  // already held: at once
  const long long pid = ::getpid();
  EXPECT_EQ(file_bytes(lock_file()), expected_line(pid));
  struct stat st {};
  ASSERT_EQ(::stat(lock_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(holder(engine()), pid);
  EXPECT_EQ(named_holder(engine()), pid);
  EXPECT_TRUE(app_running(engine()));

  guard.release();
  guard.release();
  EXPECT_FALSE(guard.held());
  EXPECT_TRUE(fs::exists(lock_file()));  // the file stays, unlocked
  EXPECT_FALSE(app_running(engine()));
}

TEST_F(InstanceLock, AnotherProcessIsRefusedAndTheLineStays) {
  Guard guard(engine());
  ASSERT_TRUE(guard.acquire());
  const std::string line = file_bytes(lock_file());
  const ChildResult second = helper({"hold-app-lock", root().string(), "0"});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_EQ(second.out, "refused\n");
  EXPECT_EQ(file_bytes(lock_file()), line);
  EXPECT_TRUE(guard.held());
  // A second guard in this process opens the file again and is refused the same way, after
  // its 25 tries with their 24 pauses of 20 ms.
  Guard other(engine());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(other.acquire());
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(480));
  EXPECT_FALSE(other.held());
  EXPECT_EQ(file_bytes(lock_file()), line);
}

TEST_F(InstanceLock, AHolderKilledIsTakenOverAtTheFirstTry) {
  fs::create_directories(root());
  // Every argument made before the spawn.
  const std::string program = DESKTOP_TEST_HELPER;
  const std::string engine_text = root().string();
  std::vector<std::string> words = {program, "hold-app-lock", engine_text, "600"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  ASSERT_EQ(::posix_spawn_file_actions_init(&quiet), 0);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &quiet, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (holder(engine()) != child && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(holder(engine()), child) << "the helper never took the lock";
  EXPECT_EQ(named_holder(engine()), child);
  EXPECT_TRUE(app_running(engine()));
  const std::string old_line = file_bytes(lock_file());
  EXPECT_EQ(old_line, expected_line(child));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  // The dead holder's line: still readable, no longer believed.
  EXPECT_EQ(file_bytes(lock_file()), old_line);
  EXPECT_EQ(holder(engine()), child);
  EXPECT_EQ(named_holder(engine()), std::nullopt);
  EXPECT_FALSE(app_running(engine()));

  Guard next(engine(), {.tries = 1});
  ASSERT_TRUE(next.acquire());
  EXPECT_EQ(file_bytes(lock_file()), expected_line(::getpid()));
}

TEST_F(InstanceLock, TwoLaunchesAtOnceOneHolds) {
  fs::create_directories(root());
  // The holder keeps the lock until the other has ended (two minutes at most), however late
  // either starts.
  const fs::path stop = root().parent_path() / "let-go";
  auto launch = [&] { return helper({"hold-app-lock", root().string(), "120", stop.string()}); };
  std::future<ChildResult> a = std::async(std::launch::async, launch);
  std::future<ChildResult> b = std::async(std::launch::async, launch);
  {
    testing::LetGoFile let_go(stop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (a.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           b.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
  }
  const ChildResult first = a.get();
  const ChildResult second = b.get();
  std::multiset<std::string> said = {first.out, second.out};
  EXPECT_EQ(said, (std::multiset<std::string>{"held\n", "refused\n"})) << first.err << second.err;
  EXPECT_EQ(first.exit_code.value_or(-1) + second.exit_code.value_or(-1), 1);
  EXPECT_FALSE(app_running(engine()));
}

TEST_F(InstanceLock, WhatALockLineClaimsAndWhenItIsBelieved) {
  struct Case {
    std::string bytes;
    std::optional<long long> number;
    bool claims;
  };
  const std::vector<Case> cases = {
      {"123 proc:456\n", 123, true},
      {"123 -\n", 123, false},
      {"123\n", 123, false},
      {"123 proc:1 more\n", 123, false},
      {"  123\tproc:1  ", 123, true},
      {"12a proc:1\n", std::nullopt, false},
      {"-5 proc:1\n", std::nullopt, false},
      {"+5 proc:1\n", std::nullopt, false},
      {"99999999999999999999 proc:1\n", std::nullopt, false},
      {"", std::nullopt, false},
      {"\n", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lock_number(c.bytes), c.number) << c.bytes;
    EXPECT_EQ(lock_claim(c.bytes).has_value(), c.claims) << c.bytes;
  }
  EXPECT_EQ(lock_line(42, std::nullopt), "42 -\n");
  EXPECT_EQ(lock_line(42, "proc:7"), "42 proc:7\n");

  // This process's own number, with its true start word, with none and with another's.
  fs::create_directories(root());
  const long long pid = ::getpid();
  const std::optional<std::string> started = process_started(pid);
  ASSERT_TRUE(started);
  put_bytes(lock_file(), std::to_string(pid) + " " + *started + "\n");
  EXPECT_EQ(named_holder(engine()), pid);
  put_bytes(lock_file(), std::to_string(pid) + " -\n");
  EXPECT_EQ(holder(engine()), pid);
  EXPECT_EQ(named_holder(engine()), std::nullopt);
  // A number the system gave to another process after a crash: the start word differs.
  put_bytes(lock_file(), std::to_string(pid) + " proc:1\n");
  EXPECT_EQ(named_holder(engine()), std::nullopt);
  put_bytes(lock_file(), std::to_string(pid) + " " + *started + " " + std::string(5000, 'x') + "\n");
  EXPECT_EQ(named_holder(engine()), std::nullopt);
  fs::remove(lock_file());
  EXPECT_EQ(holder(engine()), std::nullopt);
  EXPECT_EQ(named_holder(engine()), std::nullopt);
}

TEST_F(InstanceLock, AppRunningOnlyWhileSomeoneHoldsTheLock) {
  EXPECT_FALSE(app_running(engine()));  // no engine folder
  fs::create_directories(root());
  EXPECT_FALSE(app_running(engine()));  // no app.lock
  put_bytes(lock_file(), "1 proc:1\n");
  EXPECT_FALSE(app_running(engine()));  // there, unheld
  EXPECT_EQ(file_bytes(lock_file()), "1 proc:1\n");
  // A link at the name is never opened: the guard raises, the probe says no program.
  fs::remove(lock_file());
  put_bytes(root() / "elsewhere", "");
  fs::create_symlink(root() / "elsewhere", lock_file());
  Guard guard(engine());
  EXPECT_THROW(guard.acquire(), Error);
  EXPECT_FALSE(guard.held());
  EXPECT_FALSE(app_running(engine()));
  EXPECT_EQ(file_bytes(root() / "elsewhere"), "");
}

TEST_F(InstanceLock, AFolderThatCannotBeMadeRaises) {
  put_bytes(home.path() / "plain", "x");
  Engine plain(home.path() / "plain");
  Guard guard(plain);
  EXPECT_THROW(guard.acquire(), Error);
}

TEST(StartWords, FromProcStat) {
  const std::string tail = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n";
  struct Case {
    std::string stat;
    std::optional<std::string> word;
  };
  const std::vector<Case> cases = {
      {"77 (pelorin) S" + tail, "proc:424242"},
      // The name may hold ")" and blanks: the fields start after the last ")".
      {"77 (a) b (c)) R" + tail, "proc:424242"},
      {"77 (x) Z" + tail, std::nullopt},
      {"77 (x) X" + tail, std::nullopt},
      {"77 (x) S 1 2 3\n", std::nullopt},
      {"77 x S" + tail, std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(proc_start_word(c.stat), c.word) << c.stat;
  EXPECT_EQ(process_started(0), std::nullopt);
  EXPECT_EQ(process_started(-1), std::nullopt);
  EXPECT_EQ(process_started(4194304 * 16LL), std::nullopt);
  // The same word each time for one process.
  EXPECT_EQ(process_started(::getpid()), process_started(::getpid()));
}

TEST(StartWords, FromWindowsAnswers) {
  EXPECT_EQ(windows_start_word(ProcessTimes{STILL_ACTIVE_CODE, 0x01D9C3A1, 0x5E2F8B00}), "win:133352761821465344");
  EXPECT_EQ(windows_start_word(ProcessTimes{STILL_ACTIVE_CODE, 0, 7}), "win:7");
  EXPECT_EQ(windows_start_word(ProcessTimes{STILL_ACTIVE_CODE, 0xffffffff, 0xffffffff}), "win:18446744073709551615");
  EXPECT_EQ(windows_start_word(ProcessTimes{0, 1, 2}), std::nullopt);  // ended
  EXPECT_EQ(windows_start_word(std::nullopt), std::nullopt);
  EXPECT_EQ(QUERY_LIMITED_ACCESS, 0x1000u);
  // The byte lock lies past any content, at one mebibyte, one byte long.
  EXPECT_EQ(instance_lock_range(), (LockRange{1048576, 0, 1}));
}

TEST(StartWords, FromPsByItsAbsolutePath) {
  std::vector<ChildRun> runs;
  ChildResult answer;
  answer.exit_code = 0;
  answer.out = "Tue Dec 15 21:01:15 2026\n";
  const ChildRunner runner = [&](const ChildRun& run) {
    runs.push_back(run);
    return answer;
  };
  // /bin/ps first; the search path is never asked.
  EXPECT_EQ(ps_started(77, runner, [](const fs::path&) { return true; }), "ps:Tue_Dec_15_21:01:15_2026");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, (std::vector<std::string>{"/bin/ps", "-o", "lstart=", "-p", "77"}));
  EXPECT_EQ(runs[0].environment, (std::vector<std::string>{"LC_ALL=C", "TZ=UTC"}));
  EXPECT_EQ(runs[0].time_limit, std::chrono::milliseconds(5000));
  // Without /bin/ps, /usr/bin/ps; without either, no run and no word.
  runs.clear();
  EXPECT_TRUE(ps_started(77, runner, [](const fs::path& p) { return p == "/usr/bin/ps"; }));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program[0], "/usr/bin/ps");
  runs.clear();
  EXPECT_EQ(ps_started(77, runner, [](const fs::path&) { return false; }), std::nullopt);
  EXPECT_TRUE(runs.empty());

  const auto word_of = [&](std::optional<int> code, bool timed_out, std::string out) {
    answer.exit_code = code;
    answer.timed_out = timed_out;
    answer.out = std::move(out);
    return ps_started(77, runner, [](const fs::path&) { return true; });
  };
  EXPECT_EQ(word_of(1, false, "Tue Dec 15 21:01:15 2026\n"), std::nullopt);
  EXPECT_EQ(word_of(std::nullopt, true, "Tue Dec 15 21:01:15 2026\n"), std::nullopt);
  EXPECT_EQ(word_of(0, false, ""), std::nullopt);
  EXPECT_EQ(word_of(0, false, " \n"), std::nullopt);
  EXPECT_EQ(word_of(0, false, "Mon  Jan  5 01:02:03 2026"), "ps:Mon_Jan_5_01:02:03_2026");
  // A control character or DEL inside a word never reaches the lock line.
  EXPECT_EQ(word_of(0, false, "Mon Jan\x19 5 01:02:03 2026"), std::nullopt);
  EXPECT_EQ(word_of(0, false, "Mon Jan 5\x7f 01:02:03 2026"), std::nullopt);
  EXPECT_EQ(word_of(0, false, "Mon\x1fJan 5"), "ps:Mon_Jan_5");
  EXPECT_EQ(ps_started(
                77, [](const ChildRun&) -> ChildResult { throw Error(ErrorKind::system, "no"); },
                [](const fs::path&) { return true; }),
            std::nullopt);
  // The real ps, where this system has it, gives a word of that form for this process.
  if (fs::exists("/bin/ps") || fs::exists("/usr/bin/ps")) {
    const std::optional<std::string> real =
        ps_started(::getpid(), run_child, [](const fs::path& p) { return fs::is_regular_file(p); });
    ASSERT_TRUE(real);
    EXPECT_EQ(real->rfind("ps:", 0), 0u) << *real;
  }
}

TEST_F(InstanceLock, ShowRequestsTakenOnceAndKeptWhenTheWindowFails) {
  fs::create_directories(root());
  EXPECT_FALSE(take_request(engine()));
  request_show(engine());
  EXPECT_EQ(file_bytes(root() / "show.request"), std::to_string(::getpid()) + "\n");
  EXPECT_FALSE(fs::exists(root() / "show.request.tmp"));
  EXPECT_TRUE(take_request(engine()));
  EXPECT_FALSE(take_request(engine()));

  // The window's call fails once: the request stays and is handled a turn (0.25 s) later.
  request_show(engine());
  std::atomic<int> calls{0};
  {
    std::jthread watch = watch_requests(engine(), [&] {
      if (calls.fetch_add(1) == 0) throw std::runtime_error("the window is not ready");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(root() / "show.request") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists(root() / "show.request"));
  EXPECT_EQ(calls.load(), 2);

  // A stale request is removed when the lock is taken.
  request_show(engine());
  Guard guard(engine());
  ASSERT_TRUE(guard.acquire());
  EXPECT_FALSE(fs::exists(root() / "show.request"));
}

TEST(ShowRequests, TheWatchStopsAtOnce) {
  TempFolder folder;
  const auto before = std::chrono::steady_clock::now();
  {
    Engine engine(folder.path());
    std::jthread watch = watch_requests(
        engine, [] {}, std::chrono::hours(1));
    // The thread goes by its name (cut to the 15 bytes the system keeps).
    const auto named = [] {
      for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        if (file_bytes(task.path() / "comm") == "pelorin-show-re\n") return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!named() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(named());
  }
  // Stopping ends the hour's wait: the join returned.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(30));
}

}  // namespace
}  // namespace desktop::testing
