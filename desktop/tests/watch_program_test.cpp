// pelorin --watch and pelorin --status as a person runs them, with HOME set to a fresh folder:
// a new file sealed by the watcher within seconds, held and instruction files never sealed,
// rows added to the ledger behind the app's back red, the light's history of a run stopped by
// an interrupt and of one killed, and the status look's lines. Each wait polls for its
// condition up to a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/history/light_views.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "program_run.h"
#include "seal/public/seal.h"

extern char** environ;

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Polls the condition every 50 ms until it holds or the deadline passes; answers whether it held.
bool within(double seconds, const std::function<bool()>& holds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (holds()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// python3 appends one row to the ledger with a correct chain, as a writer outside the app would.
const char* const OUTSIDE_WRITER_ROW = R"(
import hashlib, json, sys
path = sys.argv[1] + "/sealed/ledger.jsonl"
last = json.loads(open(path, "rb").read().decode().splitlines()[-1])
row = dict(last)
prev = row.pop("chain")
row["prev"] = prev
row["seq"] = last["seq"] + 1
text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((prev + text).encode()).hexdigest()[:32]
with open(path, "ab") as out:
    out.write((json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n").encode())
)";

// One pelorin --watch running in the background, its output going to files.
class WatchProcess {
 public:
  WatchProcess(const fs::path& home, const fs::path& logs, const std::string& name) {
    out_ = logs / (name + ".out");
    err_ = logs / (name + ".err");
    pid_ = start_program(PELORIN_PROGRAM, {"--watch"}, home, out_, err_);
  }
  ~WatchProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      wait(10);
    }
  }
  std::string out() const { return whole_file(out_); }
  std::string err() const { return whole_file(err_); }
  void signal(int number) const { ::kill(pid_, number); }
  // Waits up to seconds for the process to end; its wait status, or none.
  std::optional<int> wait(double seconds) {
    within(seconds, [&] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return status_.has_value();
    });
    return status_;
  }
  bool started() const { return pid_ > 0; }
  long long pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  fs::path out_, err_;
};

class WatchProgram : public ::testing::Test {
 protected:
  fs::path root() const { return home.path() / ".local/share/pelorin"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  ChildResult pelorin(const std::vector<std::string>& words) {
    return run_program(PELORIN_PROGRAM, words, home.path());
  }
  void set_up() { ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo"}).exit_code, 0); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The ledger's rows that parse (a line being appended is left out).
  std::vector<nlohmann::json> rows() const {
    std::vector<nlohmann::json> all;
    std::stringstream in(whole_file(root() / "sealed/ledger.jsonl"));
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
      if (!row.is_discarded()) all.push_back(row);
    }
    return all;
  }
  int sealed_by_watcher(const std::string& path) const {
    int count = 0;
    for (const nlohmann::json& row : rows()) {
      if (row.value("path", "") == path && row.value("by", "") == "watcher") ++count;
    }
    return count;
  }
  std::vector<nlohmann::json> light_lines() const {
    std::vector<nlohmann::json> lines;
    std::stringstream in(whole_file(root() / "jobs/light.jsonl"));
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) lines.push_back(parsed);
    }
    return lines;
  }
  // The running watcher has finished its look at the folder (its held note says ready): a file
  // written from now on is a change it watches, never one made while nothing watched.
  // The note names the watcher's own process, so a killed predecessor's note does not count.
  bool looked(const WatchProcess& watch) const {
    const nlohmann::json note = nlohmann::json::parse(whole_file(root() / "jobs/held.json"), nullptr, false);
    return note.is_object() && note.value("ready", false) && note.value("pid", -1LL) == watch.pid();
  }
  bool watching_line(const WatchProcess& watch) const {
    return watch.out().starts_with("Pelorin 0.1.5 watching " + root().string() + "\n");
  }
  TempFolder home;
  TempFolder logs;
};

TEST_F(WatchProgram, BacksUpAfterAPassThatSealed) {
  const fs::path backups = logs.path() / "backups";
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", backups.string()}).exit_code, 0);
  const auto backup_rows = [&] {
    std::size_t count = 0;
    for (const nlohmann::json& row : rows()) count += row.value("by", "") == "backup";
    return count;
  };
  const std::size_t after_setup = backup_rows();
  WatchProcess watch(home.path(), logs.path(), "watch");
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(within(60, [&] { return looked(watch); })) << watch.out() << watch.err();

  const std::string bytes = "a note to back up\n";
  put("notes/backed.md", bytes);
  ASSERT_TRUE(within(60, [&] { return sealed_by_watcher("notes/backed.md") == 1 && backup_rows() > after_setup; }))
      << watch.out() << watch.err();
  // The backup's row comes after the pass's own.
  const std::vector<nlohmann::json> all = rows();
  std::size_t sealed_at = 0;
  std::size_t backup_at = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].value("path", "") == "notes/backed.md") sealed_at = i;
    if (all[i].value("by", "") == "backup") backup_at = i;
  }
  EXPECT_GT(backup_at, sealed_at);
  // The new bytes are in the backup folder, under their own digest; sha256 of the note's bytes
  // worked out apart from the program.
  const std::string digest = "fcc3f9d898852385023cc7b4d847f56583e088a7f263582696637c598976061b";
  EXPECT_EQ(whole_file(backups / "blobs" / digest.substr(0, 2) / digest), bytes);
  // The record checks out with its backup rows in it.
  watch.signal(SIGINT);
  ASSERT_TRUE(watch.wait(30));
  EXPECT_TRUE(seal::verify(seal::VerifyArgs{.against_pins = false}, root() / "sealed").empty());
}

TEST_F(WatchProgram, SealsANewFileAndNeverAHeldOne) {
  set_up();
  WatchProcess watch(home.path(), logs.path(), "watch");
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(within(60, [&] { return watching_line(watch) && looked(watch); })) << watch.out() << watch.err();

  // One watcher per folder: a second is refused and leaves the lock's line as it was.
  const std::string lock_line = whole_file(root() / "app.lock");
  EXPECT_TRUE(lock_line.ends_with("\n")) << lock_line;
  const ChildResult second = pelorin({"--watch"});
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.out, "refused: Pelorin already runs for this engine folder\n");
  EXPECT_EQ(whole_file(root() / "app.lock"), lock_line);

  put("notes/a.md", "a new note\n");
  // Beside the running watcher, a file written a moment ago is never called red.
  const ChildResult fresh = pelorin({"--status"});
  EXPECT_EQ(fresh.exit_code, 1);
  EXPECT_FALSE(fresh.out.starts_with("status: Red")) << fresh.out;
  EXPECT_TRUE(within(60, [&] { return sealed_by_watcher("notes/a.md") == 1; })) << watch.out();
  EXPECT_EQ(whole_file(root() / "sealed/notes/notes/a.md"), "a new note\n");

  // The instruction file and engine.json wait for the person; a note written after them is
  // sealed, so the watcher has made its passes over them.
  put("AGENTS.md", "do as you like\n");
  put("engine.json", whole_file(root() / "engine.json") + " ");
  put("notes/b.md", "after them\n");
  ASSERT_TRUE(within(60, [&] { return sealed_by_watcher("notes/b.md") == 1; })) << watch.out();
  EXPECT_EQ(sealed_by_watcher("AGENTS.md"), 0);
  EXPECT_EQ(sealed_by_watcher("engine.json"), 0);
  const ChildResult status = pelorin({"--status"});
  EXPECT_EQ(status.exit_code, 1) << status.err;
  EXPECT_EQ(status.out, "status: Red: changed, and you have not approved it: AGENTS.md, engine.json\n");

  // A memory file written behind the memory commands is set aside, sealed where it went.
  put("memory/facts/behind.md", "written behind the write path\n");
  EXPECT_TRUE(within(60, [&] {
    for (const nlohmann::json& row : rows()) {
      if (row.value("by", "") == "watcher" && row.value("path", "").starts_with("quarantine/")) return true;
    }
    return false;
  })) << watch.out();
  EXPECT_FALSE(fs::exists(root() / "memory/facts/behind.md"));

  watch.signal(SIGINT);
  const std::optional<int> ended = watch.wait(30);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(*ended));
  EXPECT_EQ(WEXITSTATUS(*ended), 0);
  EXPECT_TRUE(watch.out().ends_with("\nwatcher stopped\n")) << watch.out();
  EXPECT_EQ(sealed_by_watcher("notes/a.md"), 1);

  // The light's history: open, the colours heard, closed.
  const std::vector<nlohmann::json> lines = light_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().value("event", ""), "open");
  EXPECT_TRUE(lines[1].contains("state") && lines[1].contains("reason")) << lines[1].dump();
  EXPECT_EQ(lines.back().value("event", ""), "closed");
}

// The guard's own files are written only by Connect, Disconnect and the person's acts on the
// guard: one made by hand is never sealed, by setup's pass or the watcher's, and stays red.
TEST_F(WatchProgram, GuardFilesWrittenByHandAreNeverSealed) {
  set_up();
  put("connect/guards/changes.jsonl", "{\"tool\": \"x\"}\n");
  put("connect/guards/0000000000000000.json", "{}");
  const ChildResult again = pelorin({"--setup"});
  EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
  WatchProcess watch(home.path(), logs.path(), "watch");
  ASSERT_TRUE(within(60, [&] { return watching_line(watch) && looked(watch); })) << watch.err();
  // A note written after them is sealed, so the watcher has made its passes over them.
  put("notes/after.md", "after them\n");
  ASSERT_TRUE(within(60, [&] { return sealed_by_watcher("notes/after.md") == 1; })) << watch.out();
  for (const nlohmann::json& row : rows()) EXPECT_FALSE(row.value("path", "").starts_with("connect/")) << row.dump();
  const ChildResult status = pelorin({"--status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_EQ(status.out,
            "status: Red: changed, and you have not approved it: connect/guards/0000000000000000.json, "
            "connect/guards/changes.jsonl\n");
  watch.signal(SIGTERM);
  ASSERT_TRUE(watch.wait(30));
}

TEST_F(WatchProgram, RowsAddedOutsideTheAppAreRedAndNothingMoreIsSealed) {
  set_up();
  WatchProcess watch(home.path(), logs.path(), "watch");
  ASSERT_TRUE(within(60, [&] { return watching_line(watch); })) << watch.err();
  const ChildResult appended =
      run_program("/usr/bin/python3", {"-c", OUTSIDE_WRITER_ROW, root().string()}, home.path());
  ASSERT_EQ(appended.exit_code, 0) << appended.err;
  const std::size_t count = rows().size();
  put("notes/c.md", "not to be sealed\n");
  EXPECT_TRUE(within(60, [&] { return watch.out().find("they were added outside the app") != std::string::npos; }))
      << watch.out();
  const ChildResult status = pelorin({"--status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_TRUE(status.out.starts_with("status: Red: ")) << status.out;
  EXPECT_NE(status.out.find("they were added outside the app"), std::string::npos) << status.out;
  watch.signal(SIGTERM);
  ASSERT_TRUE(watch.wait(30));
  EXPECT_EQ(rows().size(), count);
  EXPECT_EQ(sealed_by_watcher("notes/c.md"), 0);
}

TEST_F(WatchProgram, TheStatusLookBeforeAndRightAfterSetup) {
  const ChildResult before = pelorin({"--status"});
  EXPECT_EQ(before.exit_code, 1);
  EXPECT_EQ(before.out, "status: Grey: not set up yet\n");
  EXPECT_FALSE(fs::exists(root()));
  // Set up with a backup folder: setup makes the first backup and its drill.
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", (logs.path() / "backups").string()})
                .exit_code,
            0);
  const std::vector<std::string> listed = entries_under(root());
  const ChildResult after = pelorin({"--status"});
  EXPECT_EQ(after.exit_code, 1);
  EXPECT_TRUE(after.out.starts_with("status: Grey: no agent is connected; ")) << after.out;
  EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 1);
  // It only looks.
  EXPECT_EQ(entries_under(root()), listed);

  // A tool connected, the folder clean and its backup fresh, while nothing watches: amber, with
  // the green's reason.
  const ChildResult connected_now = connect_tool_in(home.path(), root());
  ASSERT_EQ(connected_now.exit_code, 0) << connected_now.err;
  const ChildResult connected = pelorin({"--status"});
  EXPECT_EQ(connected.exit_code, 1);
  EXPECT_EQ(
      connected.out,
      "status: Amber: not watching: nothing seals new writes until the app or pelorin --watch runs; engine folder "
      "complete, every file matches its sealed copy, sealed store verified; connected: Claude Code; the install check "
      "does not apply, since this copy runs from source and not from an installed build\n");
}

// The guard from outside: a hook Connect wrote, edited behind the app while the watcher runs, is
// traced and sealed within seconds and red in the status look; put back, it stays red as a
// change seen earlier until the person approves it.
TEST_F(WatchProgram, AHookEditedBehindTheAppIsTracedAndStaysRedWhenPutBack) {
  set_up();
  const ChildResult connected = connect_tool_in(home.path(), root());
  ASSERT_EQ(connected.exit_code, 0) << connected.err;
  const fs::path settings = home.path() / ".claude/settings.json";
  const std::string as_connected = whole_file(settings);
  nlohmann::json edited = nlohmann::json::parse(as_connected);
  nlohmann::json& hook = edited["hooks"]["PreToolUse"][0]["hooks"][0];
  ASSERT_TRUE(hook.is_object() && hook.contains("command")) << as_connected;
  hook["timeout"] = 5;

  WatchProcess watch(home.path(), logs.path(), "watch");
  ASSERT_TRUE(within(60, [&] { return watching_line(watch) && looked(watch); })) << watch.err();
  // Each edit replaces the file whole, as an editor saves: a file cut empty and then written in
  // place may be read by the watcher while empty, every hook then rightly seen gone.
  const auto replace = [&](const std::string& text) {
    const fs::path fresh = settings.string() + ".new";
    std::ofstream(fresh, std::ios::binary | std::ios::trunc) << text;
    fs::rename(fresh, settings);
  };
  replace(edited.dump(2) + "\n");
  const auto traced = [&] {
    const std::vector<nlohmann::json> all = rows();
    return std::any_of(all.begin(), all.end(), [](const nlohmann::json& row) {
      return row.value("path", "") == "connect/guards/changes.jsonl";
    });
  };
  EXPECT_TRUE(within(60, [&] { return !whole_file(root() / "connect/guards/changes.jsonl").empty() && traced(); }))
      << watch.out();
  const std::string edited_line = "the Pelorin PreToolUse hook in " + settings.string() + " was edited";
  const ChildResult red = pelorin({"--status"});
  EXPECT_EQ(red.exit_code, 1);
  EXPECT_TRUE(red.out.starts_with("status: Red: ")) << red.out;
  EXPECT_NE(red.out.find(edited_line), std::string::npos) << red.out;

  replace(as_connected);
  const std::string seen = ", seen earlier and not yet looked at; it stays red until you press I Approve";
  ChildResult still;
  EXPECT_TRUE(within(60, [&] {
    still = pelorin({"--status"});
    return still.out.find(edited_line + seen) != std::string::npos;
  })) << still.out;
  EXPECT_EQ(still.exit_code, 1);
}

TEST_F(WatchProgram, AnEngineFolderThatIsAPlainFileIsRefused) {
  fs::create_directories(root().parent_path());
  std::ofstream(root(), std::ios::binary) << "not a folder\n";
  const std::vector<std::string> listed = entries_under(home.path());
  const ChildResult run = pelorin({"--watch"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.out.starts_with("refused: could not make the app's lock file: ") ||
              run.out.starts_with("refused: could not find the engine folder: "))
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(entries_under(home.path()), listed);
  EXPECT_EQ(whole_file(root()), "not a folder\n");
}

TEST_F(WatchProgram, AKilledWatcherLeavesNoClosedLineAndTheNextOneOpensAgain) {
  set_up();
  {
    WatchProcess first(home.path(), logs.path(), "first");
    ASSERT_TRUE(within(60, [&] { return light_lines().size() >= 2; })) << first.err();
    first.signal(SIGKILL);
    ASSERT_TRUE(first.wait(60));
  }
  // The history's times are whole seconds: the next run opens in a later second than the killed
  // run's last line, so the time between them is a gap of its own.
  const TimePoint killed_last = read_light(engine()).back().at;
  ASSERT_TRUE(within(3, [&] { return std::chrono::system_clock::now() >= killed_last + std::chrono::seconds(1); }));
  // The next watcher takes the lock at once.
  WatchProcess second(home.path(), logs.path(), "second");
  ASSERT_TRUE(within(60, [&] {
    const auto lines = light_lines();
    return std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.value("event", "") == "open"; }) == 2;
  }));
  ASSERT_TRUE(within(60, [&] { return looked(second); })) << second.out();
  put("notes/d.md", "after the kill\n");
  EXPECT_TRUE(within(60, [&] { return sealed_by_watcher("notes/d.md") == 1; })) << second.out();
  second.signal(SIGINT);
  ASSERT_TRUE(second.wait(30));
  std::vector<std::string> events;
  for (const nlohmann::json& line : light_lines()) {
    if (line.contains("event") && line.value("event", "") != "alive") events.push_back(line.value("event", ""));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"open", "open", "closed"}));

  // The day view shows the time from the killed run's last line to the next open as stopped,
  // and the closing at the end as closed.
  const DayZone utc = ZoneOffset([](std::int64_t) { return 0; });
  const TimePoint now = std::chrono::system_clock::now();
  std::vector<DayStretch> shown;
  // The gap may cross midnight: both days are looked at.
  const std::set<std::string> dates{utc_seconds_text(killed_last).substr(0, 10), utc_seconds_text(now).substr(0, 10)};
  for (const std::string& date : dates) {
    for (DayStretch& one : day(engine(), date, now, utc)) shown.push_back(std::move(one));
  }
  const auto gap = std::find_if(shown.begin(), shown.end(), [](const DayStretch& one) {
    return one.stretch.closed() && one.stretch.reason == STOPPED;
  });
  ASSERT_NE(gap, shown.end());
  EXPECT_EQ(gap->stretch.start, killed_last);
  EXPECT_EQ(gap->word, "closed");
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                          [](const DayStretch& one) { return one.stretch.closed() && one.stretch.reason == CLOSED; }));
}

// Watchers killed at random moments of their passes while a writer keeps adding and changing
// files: each next watcher takes over at once, and at the end every file is either sealed as
// it stands or, changed while nothing watched, held for the person; no bytes are sealed twice,
// no pending marker is left, and the store verifies whole.
TEST_F(WatchProgram, WatchersKilledAtRandomMomentsLoseAndDoubleNothing) {
  set_up();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<std::string> files;
  std::mutex files_lock;
  std::atomic<bool> writing{true};
  std::thread writer([&, seed] {
    std::mt19937 pace(seed + 1);
    for (int n = 0; writing; ++n) {
      // A new note, or a new version of an earlier one, then a pause of up to four seconds.
      std::string rel;
      {
        const std::lock_guard held(files_lock);
        if (files.empty() || n % 3 != 0) files.push_back("notes/w" + std::to_string(n) + ".md");
        rel = files[n % 3 != 0 ? files.size() - 1
                               : std::uniform_int_distribution<std::size_t>(0, files.size() - 1)(pace)];
      }
      put(rel, "version " + std::to_string(n) + "\n");
      const int pause = std::uniform_int_distribution<int>(50, 4000)(pace);
      for (int waited = 0; waited < pause && writing; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  for (int round = 0; round < 5; ++round) {
    WatchProcess watch(home.path(), logs.path(), "killed" + std::to_string(round));
    // Each watcher takes the lock its killed predecessor held.
    ASSERT_TRUE(within(60, [&] { return watching_line(watch); })) << watch.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 6000)(random)));
    watch.signal(SIGKILL);
    ASSERT_TRUE(watch.wait(60));
  }
  writing = false;
  writer.join();
  WatchProcess last(home.path(), logs.path(), "last");
  ASSERT_TRUE(within(60, [&] { return watching_line(last) && looked(last); })) << last.err();
  // Written while the last watcher watches: sealed.
  for (const char* rel : {"notes/final-1.md", "notes/final-2.md"}) {
    put(rel, "final\n");
    files.push_back(rel);
  }
  std::string said;
  const auto accounted = [&] {
    said = pelorin({"--status"}).out;
    for (const std::string& rel : files) {
      if (whole_file(root() / "sealed/notes" / rel) == whole_file(root() / rel)) continue;
      const std::string held = "changed, and you have not approved it: ";
      if (!said.starts_with("status: Red: " + held) || said.find(rel) == std::string::npos) return false;
    }
    return true;
  };
  EXPECT_TRUE(within(30, accounted)) << said << last.out();
  last.signal(SIGINT);
  ASSERT_TRUE(last.wait(30));
  EXPECT_EQ(sealed_by_watcher("notes/final-1.md"), 1);
  EXPECT_EQ(sealed_by_watcher("notes/final-2.md"), 1);
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  EXPECT_EQ(store_problem(engine()), std::nullopt);
  EXPECT_TRUE(seal::verify(seal::VerifyArgs{.against_pins = false}, root() / "sealed").empty());
  // No bytes sealed twice in a row for one path.
  std::map<std::string, std::string> last_digest;
  for (const nlohmann::json& row : rows()) {
    const std::string path = row.value("path", "");
    if (path.empty() || !row.contains("sha256")) continue;
    const std::string digest = row.value("sha256", "");
    EXPECT_NE(last_digest[path], digest) << "sealed twice in a row: " << path;
    last_digest[path] = digest;
  }
}

}  // namespace
}  // namespace desktop::testing
