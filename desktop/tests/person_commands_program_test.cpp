// The person's commands as a person runs them, with HOME set to a folder of the test's own:
// use-key-service keeping only a typed yes at a pseudo-terminal, show-change and its put-back
// line run in a shell, the support report, restore without an engine folder, and the connect
// and disconnect cases that wait on a watcher or write a report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/platform/user_database.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Every test gets a new TempFolder as its home, and each run helper hands that folder to
// run_program, so nothing one test leaves behind reaches the next. The engine folder is not there
// at the start: root() only names where it will be.
class PersonCommands : public ::testing::Test {
 protected:
  // This is not gtest's SetUp, so it runs only where a test calls it: the restore test and the
  // first half of the support report need a home with no engine folder. It returns void because
  // ASSERT_EQ can only be used in such a function.
  void set_up() { ASSERT_EQ(run({"--setup", "--person", "Ana", "--agent", "Bo"}).exit_code, 0); }
  fs::path root() const { return home_.path() / ".local/share/pelorin"; }
  ChildResult run(const std::vector<std::string>& words, const std::string& input = "") {
    return run_program(PELORIN_PROGRAM, words, home_.path(), input);
  }
  // Standard input from a file of the test's own, or from the null device.
  ChildResult run_from(const std::string& words, const std::string& input) {
    // The word after the -c script becomes $0, so the program's path needs no quoting inside the
    // script. The words are pasted in as shell text, so a caller must quote its own arguments.
    return run_program("/bin/sh", {"-c", "exec \"$0\" " + words + " <" + shell_quoted(input), PELORIN_PROGRAM},
                       home_.path());
  }
  // At a pseudo-terminal, the answer typed in.
  ChildResult run_tty(const std::string& words, const std::string& answer) {
    // With -e, script ends with the command's own exit code; without it the exit code checks would
    // say nothing about the program. The added newline ends the typed line, as the Enter key
    // would.
    return run_program("/usr/bin/script", {"-qec", shell_quoted(PELORIN_PROGRAM) + " " + words, "/dev/null"},
                       home_.path(), answer + "\n");
  }
  // A started watcher or holder takes the single-instance lock a moment after it starts; the
  // commands that need a watcher refuse until it does.
  bool lock_held_within_30_seconds() {
    Engine engine(root());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The steady clock keeps the limit at 30 seconds even if the system's time is set meanwhile.
    while (!app_running(engine) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop ends both when the lock is seen and when time runs out, so the answer is asked for
    // once more here.
    return app_running(engine);
  }
  TempFolder home_;
};

TEST_F(PersonCommands, UseKeyServiceKeepsOnlyAPersonsYesAndTheSealedKeyId) {
  set_up();
  // Nothing in this test listens at this path or creates it, and the last run still exits with 0,
  // so the command keeps an address without needing a service there.
  const std::string socket = (home_.path() / "key.sock").string();
  ChildResult r = run_tty("use-key-service " + shell_quoted(socket), "yes");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("refused: set the witness on the Witness card in Settings first"), std::string::npos) << r.out;
  // A yes is already waiting as input, so the missing question shows that the refusal comes before
  // anyone is asked.
  EXPECT_EQ(r.out.find("Type yes"), std::string::npos) << r.out;

  // The person's witness, sealed as theirs.
  const std::string key_id(64, 'a');
  {
    // The block ends this Engine before the program next runs on the same folder.
    Engine engine(root());
    pins::save_settings(engine, pins::check_settings(engine, "https://witness.example", {"pelorin-witness"},
                                                     (home_.path() / "owner.key").string(), key_id));
  }
  // Taken after the witness is saved and compared after four refused runs: a refusal may neither
  // change the settings nor add a ledger row.
  const std::string settings_before = file_text(root() / "pinning.json");
  const std::string ledger_before = file_text(root() / "sealed/ledger.jsonl");
  const std::string no_one =
      "refused: no one is at this terminal to say yes, so nothing was written; run pelorin use-key-service again in "
      "a terminal to answer\n";
  const fs::path answer = home_.path() / "answer.txt";
  // The file holds the right answer, so only the lack of a terminal can cause the refusal. The
  // unnamed stream closes at the end of the statement, so the text is on disk before the program
  // reads it.
  std::ofstream(answer) << "yes\n";
  r = run_from("use-key-service " + shell_quoted(socket), answer.string());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, no_one);
  r = run_from("use-key-service " + shell_quoted(socket), "/dev/null");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, no_one);
  r = run_tty("use-key-service " + shell_quoted(socket), "y");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("Pin through the key service at " + socket + "? Type yes to keep it: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("refused: you did not say yes, so nothing was written"), std::string::npos) << r.out;
  // An address the key service's rule refuses is refused before anyone is asked.
  r = run_tty("use-key-service relative.sock", "yes");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("refused: the key service address must be the full path of its socket file"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Type yes"), std::string::npos) << r.out;
  EXPECT_EQ(file_text(root() / "pinning.json"), settings_before);
  EXPECT_EQ(file_text(root() / "sealed/ledger.jsonl"), ledger_before);

  // Blanks around the word and its case do not matter, though the shorter y above was not enough.
  r = run_tty("use-key-service " + shell_quoted(socket), " YES ");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("The witness settings are kept."), std::string::npos) << r.out;
  const nlohmann::json kept = nlohmann::json::parse(file_text(root() / "pinning.json"));
  EXPECT_EQ(kept["service"], socket);
  // The command line gave only the address, so the key id must have come from the settings saved
  // earlier.
  EXPECT_EQ(kept["witness_key_id"], key_id);
  std::string newest;
  std::stringstream rows(file_text(root() / "sealed/ledger.jsonl"));
  for (std::string line; std::getline(rows, line);) {
    const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
    // Rows are appended, so the last match is the newest. Parsing without exceptions lets a line
    // that is not JSON be skipped.
    if (!row.is_discarded() && row.value("path", std::string()) == "pinning.json") newest = row.value("by", "");
  }
  EXPECT_EQ(newest, "person");
}

TEST_F(PersonCommands, ShowChangeShowsTheChangeAndItsPutBackLineWorks) {
  set_up();
  ChildResult r = run({"show-change", "RESUME.md"});
  // The exit codes run opposite to diff's: 1 when there is no change to show, 0 when one is shown.
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.out, "RESUME.md is the same as its sealed copy: there is no change to show.\n");
  const std::string sealed = file_text(root() / "RESUME.md");
  std::ofstream(root() / "RESUME.md", std::ios::app) << "a line the agent added\n";
  r = run({"show-change", "RESUME.md"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("--- sealed/RESUME.md\n+++ RESUME.md\n@@ ")) << r.out;
  EXPECT_NE(r.out.find("\n+a line the agent added\n"), std::string::npos) << r.out;
  const std::size_t at = r.out.find("Put the sealed copy back: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The command is whatever stands between the label and the end of that line. It goes to a shell
  // exactly as printed, so its quoting is tested too.
  const std::size_t from = at + std::string("Put the sealed copy back: ").size();
  const std::string command = r.out.substr(from, r.out.find('\n', from) - from);
  EXPECT_EQ(run_program("/bin/sh", {"-c", command}, home_.path()).exit_code, 0) << command;
  EXPECT_EQ(file_text(root() / "RESUME.md"), sealed);
  EXPECT_EQ(run({"show-change", "../x"}).exit_code, 1);
  EXPECT_EQ(run({"show-change", "--help"}).exit_code, 0);
}

TEST_F(PersonCommands, TheSupportReportNamesNoPathOrUser) {
  ChildResult r = run({"--support-report"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\n  (there is no engine folder)\n\njobs/light.jsonl"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nWitness: could not be read: there is no engine folder\n"), std::string::npos) << r.out;
  set_up();
  r = run({"--support-report"});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> lines;
  std::stringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // This has to stop the test, because the fixed indexes below would otherwise read past the end
  // of a short report.
  ASSERT_GT(lines.size(), 18u) << r.out;
  EXPECT_EQ(lines[0], "Pelorin support report");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Made: \d{4}-\d\d-\d\d \d\d:\d\d UTC)"))) << lines[1];
  EXPECT_EQ(lines[4], "App: Pelorin 0.1.5");
  EXPECT_EQ(lines[5], "Seal: 1.4.1");
  EXPECT_EQ(lines[8], "Install: source");
  EXPECT_EQ(lines[12], "Witness: not set up");
  EXPECT_EQ(r.out.find(home_.path().string()), std::string::npos) << r.out;
  // Setup sealed its files: the seal log's lines name no file.
  EXPECT_NE(r.out.find(" sealed <a note>, row 0, "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(".md"), std::string::npos) << r.out;
  const std::string login = login_name();
  // An empty login would match between any two separators, and a single letter could turn up by
  // chance.
  if (login.size() >= 2) {
    // The angle brackets are shut out as neighbours so that placeholders do not count: a login of
    // "note" does not match in "<a note>", because the next character is ">".
    const std::regex whole_word("(^|[^A-Za-z0-9<])" + login + "($|[^A-Za-z0-9>])");
    for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_FALSE(std::regex_search(lines[i], whole_word)) << lines[i];
  }
}

TEST_F(PersonCommands, RestoreWithNoEngineFolderAndNoFromReadsNothing) {
  const fs::path into = home_.path() / "Restored";
  const ChildResult r = run({"restore", "--to", into.string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "refused: could not find the engine folder; name the backup folder with --from\n");
  // The refusal must come before the destination is made.
  EXPECT_FALSE(fs::exists(into));
}

TEST_F(PersonCommands, DisconnectReportsThatCannotBeWrittenTurnAZeroIntoTwo) {
  set_up();
  ChildResult r = run({"disconnect", "--all", "--report"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "refused: say disconnect --all, or disconnect --all --report FILE\n");

  const fs::path program = home_.path() / "bin" / "pelorin";
  fs::create_directories(program.parent_path());
  fs::copy_file(PELORIN_PROGRAM, program);
  fs::copy_file(fs::path(PELORIN_PROGRAM).parent_path() / "pelorin-source-build",
                program.parent_path() / "pelorin-source-build");
  StartedProgram watcher(start_program(program.string(), {"--watch"}, home_.path()));
  // Without the watcher's lock, disconnect could refuse for that reason instead, and the exit code
  // alone would not tell the two apart.
  ASSERT_TRUE(lock_held_within_30_seconds());
  // The parent folder is never made, so the report cannot be written. The blanks in its name also
  // try the quoting.
  const fs::path report = home_.path() / "no such folder" / "report.txt";
  r = run_tty("disconnect --all --report " + shell_quoted(report.string()), "yes");
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("nothing connected; nothing changed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the report could not be written to " + report.string() + ": "), std::string::npos) << r.out;
  // The command must not make the missing folder to get its report written.
  EXPECT_FALSE(fs::exists(report.parent_path()));
}

TEST_F(PersonCommands, ConnectWaitsForAWatchersFirstLookThenGivesUp) {
  set_up();
  // The single-instance lock held by a process that never writes a ready held note.
  const fs::path stop = home_.path() / "stop";
  StartedProgram holder(
      start_program(DESKTOP_TEST_HELPER, {"hold-app-lock", root().string(), "120", stop.string()}, home_.path()));
  ASSERT_TRUE(lock_held_within_30_seconds());
  // Timing starts once the lock is seen, so the holder's own start does not count towards the 20
  // seconds.
  const auto started = std::chrono::steady_clock::now();
  const ChildResult r = run_tty("connect claude_code", "yes");
  // Only a lower bound is checked, because a slow machine can only make the wait longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("refused: the watcher has not finished its first look at the engine folder after 20 seconds, "
                       "so what connect writes could not be sealed; try again in a moment"),
            std::string::npos)
      << r.out;
  std::ofstream(stop) << "";
}

}  // namespace
}  // namespace desktop::testing
