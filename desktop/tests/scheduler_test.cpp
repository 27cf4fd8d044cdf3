// The scheduler layer: schedules and job names with their refusals, the task definition's
// bytes and the command line against python3's own (scheduler_vectors.py), and the Windows
// backend through a fake schtasks.exe runner.
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "desktop/pelorin_desktop/system_scheduler/task_definition.h"
#include "desktop/pelorin_desktop/system_scheduler/text_units.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Parsed on the first call and kept for the rest of the run, so the tests share one copy. A file
// that cannot be opened leaves empty text, which makes the parse throw instead of yielding no
// cases and a test that passes on nothing.
const nlohmann::json& scheduler_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream in(std::string(DESKTOP_TEST_SOURCE_DIR) + "/data/scheduler_vectors.json");
    std::stringstream all;
    all << in.rdbuf();
    return nlohmann::json::parse(all.str());
  }();
  return vectors;
}

// Returns the message of the Error that the step throws, and also fails the test if its kind is
// not refused. A step that throws nothing gives a marker text, so the caller's comparison fails
// with a readable reason. Exceptions of other types pass through.
std::string refusal_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::refused) << e.what();
    return e.what();
  }
  return "(no refusal)";
}

// The loop variable is unsigned because a plain char may be signed, and a byte such as 0xe9 would
// then give a negative index. Here it gives 14 and 9, so "e9".
std::string hex_of(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Schedule, RefusesWhatIsNotEveryNMinutesOrDailyAtATime) {
  struct Case {
    std::optional<long long> minutes;
    std::optional<std::string> daily_at;
    std::string sentence;
  };
  // The values sit just outside the rules: 0 and 1440 on either side of 1 to 1439, an hour without
  // its leading zero, hour 24, minute 60, added seconds, and digits that are not ASCII. The last
  // two rows give both forms and neither, since exactly one must be set.
  const std::vector<Case> cases = {
      {0, std::nullopt, "minutes must be a whole number from 1 to 1439, not 0"},
      {1440, std::nullopt, "minutes must be a whole number from 1 to 1439, not 1440"},
      {-5, std::nullopt, "minutes must be a whole number from 1 to 1439, not -5"},
      {std::nullopt, "3:00", "daily_at must be HH:MM, not '3:00'"},
      {std::nullopt, "24:00", "daily_at must be HH:MM, not '24:00'"},
      {std::nullopt, "12:60", "daily_at must be HH:MM, not '12:60'"},
      {std::nullopt, "12:00:00", "daily_at must be HH:MM, not '12:00:00'"},
      {std::nullopt, "١٢:٠٠", "daily_at must be HH:MM, not '١٢:٠٠'"},
      {std::nullopt, "", "daily_at must be HH:MM, not ''"},
      {30, "03:00", "a schedule is every N minutes or daily at a time, exactly one"},
      {std::nullopt, std::nullopt, "a schedule is every N minutes or daily at a time, exactly one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of([&] { Schedule(c.minutes, c.daily_at); }), c.sentence);
  }
  EXPECT_EQ(Schedule::every(1).interval_seconds(), 60);
  // The longest interval is 86340 seconds, one minute short of the 86400 that a daily schedule
  // reports.
  EXPECT_EQ(Schedule::every(1439).interval_seconds(), 1439 * 60);
  EXPECT_EQ(Schedule::daily("00:00").interval_seconds(), 86400);
  EXPECT_EQ(Schedule::daily("23:59").daily_at(), "23:59");
}

TEST(Schedule, JobNamesAreLettersDigitsAndUnderscores) {
  EXPECT_EQ(checked_job_name("pin_2"), "pin_2");
  for (std::string bad : {"", "a-b", "a b", "tick\n", "é"}) {
    // The bad name is quoted in the message. The newline of "tick\n" must show there as a
    // backslash and an n, keeping the sentence on one line, while "é" appears as it is.
    EXPECT_EQ(refusal_of([&] { checked_job_name(bad); }),
              "a job name is letters, digits and underscores, not " + std::string(bad == ""      ? "''"
                                                                                  : bad == "a-b" ? "'a-b'"
                                                                                  : bad == "a b" ? "'a b'"
                                                                                  : bad == "é"   ? "'é'"
                                                                                                 : "'tick\\n'"));
  }
}

TEST(TaskDefinition, IsByteForByteWhatPythonWritesInUtf16) {
  for (const auto& c : scheduler_vectors()["definitions"]) {
    // A vector carries either minutes or daily_at, and the key that is present picks the kind of
    // schedule.
    Schedule schedule = c.contains("minutes") ? Schedule::every(c["minutes"].get<long long>())
                                              : Schedule::daily(c["daily_at"].get<std::string>());
    std::string bytes = utf16_with_bom(task_xml(c["name"], c["program"], c["job_args"], schedule));
    // Compared as hex because UTF-16 text holds zero bytes and would be unreadable in a failure
    // message.
    EXPECT_EQ(hex_of(bytes), c["hex"].get<std::string>()) << c["name"];
  }
}

TEST(TaskDefinition, QuotesWordsAsTheCRuntimeSplitsThem) {
  for (const auto& c : scheduler_vectors()["command_lines"]) {
    // A failure prints the word list as JSON, so the vector at fault can be found in the data
    // file.
    EXPECT_EQ(windows_command_line(c["words"]), c["line"].get<std::string>()) << c["words"].dump();
  }
}

TEST(TaskDefinition, TurnsOffTheBatteryDefaultsAndNamesTheTrigger) {
  std::string tick =
      task_xml("tick", {"C:\\Program Files\\Pelorin\\pelorin.exe"}, {"lifecycle", "tick"}, Schedule::every(30));
  // An interval schedule starts from a fixed date at midnight, whereas the daily one below puts
  // its own time, 03:00, into the same date.
  EXPECT_NE(tick.find("<TimeTrigger>\n      <StartBoundary>2026-01-01T00:00:00</StartBoundary>"), std::string::npos);
  EXPECT_NE(tick.find("<Interval>PT30M</Interval>"), std::string::npos);
  // Task Scheduler takes both battery settings as true when a definition leaves them out, which
  // would keep a job from starting, or stop it, on a laptop running on battery. They must
  // therefore be written out as false.
  EXPECT_NE(tick.find("<DisallowStartIfOnBatteries>false<"), std::string::npos);
  EXPECT_NE(tick.find("<StopIfGoingOnBatteries>false<"), std::string::npos);
  // Lets a run that was missed, for instance while the computer was off, start once it can. The
  // scheduler's default is false.
  EXPECT_NE(tick.find("<StartWhenAvailable>true<"), std::string::npos);
  EXPECT_NE(tick.find("<Command>C:\\Program Files\\Pelorin\\pelorin.exe</Command>"), std::string::npos);
  EXPECT_NE(tick.find("<Arguments>lifecycle tick</Arguments>"), std::string::npos);
  std::string verify = task_xml("verify", {"p.exe"}, {}, Schedule::daily("03:00"));
  EXPECT_NE(verify.find("<CalendarTrigger>\n      <StartBoundary>2026-01-01T03:00:00</StartBoundary>"),
            std::string::npos);
  EXPECT_NE(verify.find("<DaysInterval>1</DaysInterval>"), std::string::npos);
  // With no job arguments the definition falls back to --job and the job's name; the tick job
  // above shows given arguments used as they stand.
  EXPECT_NE(verify.find("<Arguments>--job verify</Arguments>"), std::string::npos);
  try {
    task_xml("tick", {}, {}, Schedule::every(30));
    // Reached if nothing was thrown; without it the test would pass when an empty program is
    // accepted.
    ADD_FAILURE() << "an empty program was scheduled";
  } catch (const SchedulerError& e) {
    EXPECT_STREQ(e.what(), "there is no program to schedule");
  }
}

TEST(TextUnits, ReplacesWhatIsNotUtf8) {
  EXPECT_EQ(replaced_utf8("ok \xc3\xa9"), "ok \xc3\xa9");
  // The literal is split because a hex escape takes every hex digit that follows, so "\xffb" would
  // be read as a single escape.
  EXPECT_EQ(replaced_utf8("a\xff"
                          "b"),
            "a\xef\xbf\xbd"
            "b");
  // The first two bytes of a three-byte character, cut short, become one replacement character,
  // not one for each byte.
  EXPECT_EQ(replaced_utf8("\xe2\x82"), "\xef\xbf\xbd");
  // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow; the whole
  // sequence becomes one replacement.
  EXPECT_EQ(replaced_utf8("\xed\xa0\x80"), "\xef\xbf\xbd");
  // Little-endian after the mark ff fe: U+00E9 is e9 00, and U+1F600 lies beyond 16 bits, so it
  // becomes the pair d83d de00, written 3d d8 00 de.
  EXPECT_EQ(hex_of(utf16_with_bom("\xc3\xa9\xf0\x9f\x98\x80")), "fffee9003dd800de");
}

TEST(TaskListing, ReadsJobNamesFromTheQueryCsv) {
  // Rows that must be passed over: a task in another folder, the prefix Pelorin2, a name with a
  // further backslash, and the INFO line. Rows that must be read: one whose second field holds
  // doubled quotes and a line break, and one with no quotes and two leading backslashes. The tick
  // task appears twice and is listed once.
  std::string csv =
      "\r\n\"\\Pelorin tick\",\"12/15/2026 3:30:00 PM\",\"Ready\"\r\n"
      "\"\\Other\\Pelorin verify\",\"N/A\",\"Ready\"\r\n"
      "\"\\Pelorin2 tick\",\"N/A\",\"Ready\"\r\n"
      "\"\\Pelorin pin\\inner\",\"N/A\",\"Ready\"\r\n"
      "\"\\Pelorin verify\",\"a, \"\"quoted\"\"\nline\",\"Ready\"\r\n"
      "\\\\Pelorin heartbeat,N/A,Ready\n"
      "\"\\Pelorin tick\",\"N/A\",\"Running\"\r\n"
      "INFO: There are no scheduled tasks presently available at your access rights level.\r\n";
  // The result is sorted by name, not in the order of the rows.
  EXPECT_EQ(listed_jobs(csv), (std::vector<std::string>{"heartbeat", "tick", "verify"}));
  EXPECT_TRUE(listed_jobs("").empty());
  EXPECT_TRUE(listed_jobs("\"\\Other\\Pelorin tick\"\n\"\\Pelorin2 tick\"").empty());
}

// A schtasks.exe of the test's own: it records each call's words and answers from a script.
struct FakeSchtasks {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> definitions;
  // Used from the front, one for each call; a test queues them before the step that needs them.
  std::vector<CommandAnswer> answers;

  // The returned function holds a pointer to this object, so the fake must outlive the scheduler
  // it is given to.
  CommandRunner runner() {
    return [this](const std::vector<std::string>& words) {
      calls.push_back(words);
      auto xml = std::find(words.begin(), words.end(), "/XML");
      // The definition is read during the call because the scheduler deletes its temporary folder
      // before create returns; afterwards there would be nothing left to compare. The second test
      // guards against /XML being the last word.
      if (xml != words.end() && xml + 1 != words.end()) {
        std::ifstream in(*(xml + 1), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        definitions.push_back(all.str());
      }
      // With nothing queued, a default answer stands for success, so tests that expect no failure
      // need no script.
      if (answers.empty()) return CommandAnswer{};
      CommandAnswer next = answers.front();
      answers.erase(answers.begin());
      return next;
    };
  }
};

// Like refusal_of, but for failures of the scheduler itself; a refusal that is not a
// SchedulerError passes through and fails the test.
std::string scheduler_error_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const SchedulerError& e) {
    return e.what();
  }
  return "(no scheduler error)";
}

TEST(WindowsScheduler, CreatesFromADefinitionInATemporaryFolderAndRemovesIt) {
  FakeSchtasks fake;
  WindowsScheduler scheduler({.program = std::vector<std::string>{"C:\\Program Files\\Pelorin\\pelorin.exe"},
                              .runner = fake.runner(),
                              .schtasks = fs::path("C:\\Windows\\system32\\schtasks.exe")});
  scheduler.create("verify", Schedule::daily("03:00"), {"--job", "verify"});
  ASSERT_EQ(fake.calls.size(), 1u);
  const auto& words = fake.calls[0];
  // Stops the test here if the count differs, since the checks below index up to words[6].
  ASSERT_EQ(words.size(), 7u);
  EXPECT_EQ(words[0], "C:\\Windows\\system32\\schtasks.exe");
  EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.begin() + 4),
            (std::vector<std::string>{"/Create", "/TN", "Pelorin verify"}));
  EXPECT_EQ(words[4], "/XML");
  EXPECT_EQ(words[6], "/F");
  // The folder's name differs from run to run, so the path is checked by its file name and its
  // folder's prefix.
  fs::path xml = words[5];
  EXPECT_EQ(xml.filename(), "task.xml");
  EXPECT_TRUE(xml.parent_path().filename().string().starts_with("pelorin-task-"));
  EXPECT_FALSE(fs::exists(xml.parent_path())) << "the temporary folder is removed";
  ASSERT_EQ(fake.definitions.size(), 1u);
  // The file holds exactly what the definition tests cover, byte-order mark included.
  EXPECT_EQ(fake.definitions[0], utf16_with_bom(task_xml("verify", {"C:\\Program Files\\Pelorin\\pelorin.exe"},
                                                         {"--job", "verify"}, Schedule::daily("03:00"))));

  // A failing create still removes its folder.
  fake.answers.push_back({1, "", "ERROR: Access is denied.\r\n"});
  // The exit code and the error text go into one sentence, with the trailing line break trimmed
  // off.
  EXPECT_EQ(scheduler_error_of([&] { scheduler.create("tick", Schedule::every(30), {}); }),
            "schtasks /Create exited 1: ERROR: Access is denied.");
  EXPECT_FALSE(fs::exists(fs::path(fake.calls.back()[5]).parent_path()));
}

TEST(WindowsScheduler, ListsAndRemovesWithTheirOwnWords) {
  FakeSchtasks fake;
  WindowsScheduler scheduler({.program = std::vector<std::string>{"p.exe"},
                              .runner = fake.runner(),
                              .schtasks = fs::path("S:\\schtasks.exe")});
  fake.answers.push_back({0, "\"\\Pelorin verify\",\"N/A\",\"Ready\"\r\n\"\\Pelorin tick\",\"N/A\",\"Ready\"\r\n", ""});
  // The queued answer names verify first, so this also shows that the listing is sorted.
  EXPECT_EQ(scheduler.list(), (std::vector<std::string>{"tick", "verify"}));
  // The queue is empty by now, so the deletion gets the default answer and succeeds.
  scheduler.remove("tick");
  // Asks for CSV without a header row, the form that listed_jobs reads.
  EXPECT_EQ(fake.calls[0], (std::vector<std::string>{"S:\\schtasks.exe", "/Query", "/FO", "CSV", "/NH"}));
  EXPECT_EQ(fake.calls[1], (std::vector<std::string>{"S:\\schtasks.exe", "/Delete", "/TN", "Pelorin tick", "/F"}));
  EXPECT_EQ(WindowsScheduler::task_name("pin"), "Pelorin pin");
}

TEST(WindowsScheduler, SaysWhatWentWrong) {
  FakeSchtasks fake;
  WindowsScheduler scheduler({.program = std::vector<std::string>{"p.exe"},
                              .runner = fake.runner(),
                              .schtasks = fs::path("S:\\schtasks.exe")});
  struct Case {
    CommandAnswer answer;
    std::string sentence;
  };
  // Each row is an exit code, standard output and standard error. Error text wins over output,
  // output is used when there is no error text, and "nothing" is said when both are blank or just
  // whitespace. Text is trimmed, and a byte that is not UTF-8 becomes the replacement character.
  const std::vector<Case> cases = {
      {{1, "", ""}, "schtasks /Delete exited 1: nothing"},
      {{1, " \r\n", "\t"}, "schtasks /Delete exited 1: nothing"},
      {{2, "said on out\r\n", ""}, "schtasks /Delete exited 2: said on out"},
      {{1, "out", "  err first \r\n"}, "schtasks /Delete exited 1: err first"},
      {{-1, "", "bad \xff byte"}, "schtasks /Delete exited -1: bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) {
    // One answer is queued for each removal and used up by it, so the rows do not affect one
    // another.
    fake.answers.push_back(c.answer);
    EXPECT_EQ(scheduler_error_of([&] { scheduler.remove("tick"); }), c.sentence);
  }
  WindowsScheduler broken({.program = std::vector<std::string>{"p.exe"},
                           .runner = [](const std::vector<std::string>&) -> CommandAnswer {
                             // A runner that throws differs from a command that fails: there is no
                             // exit code, so the sentence says that it could not run and why.
                             throw Error(ErrorKind::system, "it did not finish within 60 seconds");
                           },
                           .schtasks = fs::path("S:\\schtasks.exe")});
  EXPECT_EQ(scheduler_error_of([&] { broken.list(); }),
            "schtasks /Query could not run: it did not finish within 60 seconds");
}

TEST(WindowsScheduler, RefusesABadNameBeforeAnythingRuns) {
  FakeSchtasks fake;
  WindowsScheduler scheduler({.program = std::vector<std::string>{"p.exe"},
                              .runner = fake.runner(),
                              .schtasks = fs::path("S:\\schtasks.exe")});
  // The name is checked in both remove and create, and comes back as a refusal, not as a scheduler
  // error.
  for (std::string bad : {"a-b", "a b", ""}) {
    EXPECT_TRUE(
        refusal_of([&] { scheduler.remove(bad); }).starts_with("a job name is letters, digits and underscores"));
    EXPECT_EQ(refusal_of([&] { scheduler.create(bad, Schedule::every(5), {}); }).substr(0, 12), "a job name i");
  }
  EXPECT_TRUE(fake.calls.empty());
  WindowsScheduler empty_program(
      {.program = std::vector<std::string>{}, .runner = fake.runner(), .schtasks = fs::path("S:\\schtasks.exe")});
  // An empty program is found while the definition is built, before schtasks is called, so the
  // shared fake still has no calls.
  EXPECT_EQ(scheduler_error_of([&] { empty_program.create("tick", Schedule::every(30), {}); }),
            "there is no program to schedule");
  EXPECT_TRUE(fake.calls.empty());
}

TEST(WindowsScheduler, FindsSchtasksOnlyInTheSystemFolder) {
  FakeSchtasks fake;
  // This system reports no system folder: the call fails plainly, and nothing runs.
  WindowsScheduler scheduler({.program = std::vector<std::string>{"p.exe"}, .runner = fake.runner()});
  // Unlike the other tests, this one gives no schtasks path, so the scheduler has to ask the
  // system for it and stops with an error when there is none.
  EXPECT_EQ(scheduler_error_of([&] { scheduler.list(); }),
            "the system did not give its system folder, so schtasks.exe cannot be found");
  EXPECT_TRUE(fake.calls.empty());
}

TEST(OtherSchedulers, AnswerNotBuiltYet) {
  auto linux_backend = for_platform(Platform::other);
  auto mac_backend = for_platform(Platform::mac);
  EXPECT_EQ(linux_backend->system(), "linux");
  EXPECT_EQ(mac_backend->system(), "mac");
  EXPECT_EQ(for_platform(Platform::windows)->system(), "windows");
  const std::string linux_says =
      "scheduling on Linux (a systemd user timer, or cron where there is none) is not built in this app";
  const std::string mac_says = "scheduling on Mac (launchd) is not built in this app";
  for (auto* backend : {linux_backend.get(), mac_backend.get()}) {
    // The loop holds plain pointers, and comparing them tells which sentence to expect;
    // linux_backend and mac_backend keep ownership.
    const std::string& says = backend == linux_backend.get() ? linux_says : mac_says;
    EXPECT_THROW(backend->list(), NotBuiltYet);
    try {
      backend->create("tick", Schedule::every(30), {});
      ADD_FAILURE();
    } catch (const NotBuiltYet& e) {
      // Since says is a std::string, this compares the text, not the pointers.
      EXPECT_EQ(e.what(), says);
    }
    EXPECT_THROW(backend->remove("tick"), NotBuiltYet);
  }
  // Without an argument the platform is the one the tests run on, so this expects Linux.
  EXPECT_EQ(for_platform()->system(), "linux");
}

TEST(OtherSchedulers, AppCommandIsThisProgramsRealPath) {
  auto words = app_command();
  ASSERT_EQ(words.size(), 1u);
  // On Linux /proc/self/exe links to the running program; canonical resolves that link, so the
  // word must be the real file and not the name it was started by.
  EXPECT_EQ(fs::path(words[0]), fs::canonical("/proc/self/exe"));
}

}  // namespace
}  // namespace desktop
