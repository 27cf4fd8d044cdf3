// The automatic pin over an engine folder made by setup and receipts the test witness signed:
// the decision in its order, the month's count, the Witness card's lines, and the weekly job
// beside a running program, which it asks through the request files rather than pin itself.
#include <chrono>
#include <future>
#include <thread>

#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/job_runs/weekly_pin.h"
#include "desktop/pelorin_desktop/pin_request/request_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::auto_pin;
using namespace std::chrono_literals;

// The built-in witness of a test build is the test witness over HTTPS.
class AutoPin : public PinsFixture {
 protected:
  // Set in the constructor, so it is already true when PinsFixture::SetUp runs.
  AutoPin() { over_https = true; }
  void SetUp() override {
    PinsFixture::SetUp();
    // The build's own witness is the address and key id of the test witness, so these lines come
    // after PinsFixture::SetUp.
    build.ours = {service->base(), witness_id};
    build.pinning_on = true;
    save_witness_settings();
  }
  // A pin the witness took, with the count and head Pin now seals after it.
  void pinned() {
    // New rows first, so a second call in the same test has something new to pin.
    grow();
    const fs::path receipt = pin_now();
    const Json kept = Json::parse(read_file(receipt));
    // Count and head are both read from the receipt. Taking the head from the ledger here would go
    // wrong once save_high has sealed a row of its own, as the ledger would then be longer than
    // what the witness signed.
    desktop::pins::save_high(engine, name, kept["witness_seq"].get<std::int64_t>(), "pin");
    desktop::pins::save_head(engine, name, kept["head"], "pin");
  }
  // Asks as the weekly job would and without a pack. The time is counted from witness_now, so 7 *
  // 24h means exactly one week later.
  Decision weekly_at(std::chrono::system_clock::duration after) {
    return decide(engine, witness_now + after, true, false, build);
  }
  // A process of its own holding the single-instance lock until the test lets go.
  std::future<desktop::ChildResult> running_program(const Words& word) {
    Words program = {DESKTOP_TEST_HELPER};
    program.insert(program.end(), word.begin(), word.end());
    // The child runs on its own thread, with the words copied in because the thread outlives this
    // call. The future's destructor waits for the child, so a test must let the child go first or
    // it stands here until the time limit.
    auto held = std::async(std::launch::async, [program] {
      desktop::ChildRun run;
      run.program = program;
      run.time_limit = std::chrono::seconds(120);
      return desktop::run_child(run);
    });
    // Returning before the lock is seen held would let a test start the job while no program seems
    // to be running, and the job could then pin by itself.
    EXPECT_TRUE(wait_for([&] { return desktop::app_running(engine); }));
    return held;
  }
  // Looks before it checks the time, so a condition that already holds returns true at once. After
  // 60 seconds it gives false, and the caller decides what that means.
  static bool wait_for(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  WeeklyInputs inputs() {
    WeeklyInputs in;
    in.pin.build = build;
    in.pin.client.search = search;
    in.pin.temp = top.path();
    // Answers that there is no pack key, so these runs stay on the free pins.
    in.pin.pack_key = [](desktop::Engine&) { return std::optional<fs::path>(); };
    in.ask_step = 0.05;
    return in;
  }
  desktop::pins::SwitchBuild build;
};

TEST_F(AutoPin, TheWeekCountsFromTheNewestReceipt) {
  pinned();
  // Rows after the pinned head keep the ledger from being quiet, so the refusals below come from
  // the week alone.
  grow();
  struct Case {
    std::chrono::system_clock::duration after;
    std::string line;
    bool look;
  };
  // 6 days and 23 hours is told as "6 days", the started day dropped, while 30 hours is told in
  // hours and minutes. A clock one minute behind the receipt gives no age at all, so that line
  // asks the user to look.
  for (const Case& c : {Case{6 * 24h + 23h, not_due("6 days"), false}, Case{30h, not_due("30 h 0 min"), false},
                        Case{-1min, std::string(AHEAD), true}}) {
    const Decision d = weekly_at(c.after);
    EXPECT_FALSE(d.pin);
    EXPECT_EQ(d.line, c.line);
    EXPECT_EQ(d.look, c.look);
  }
  // The bound is inclusive: at exactly seven days the pin is due.
  EXPECT_TRUE(weekly_at(7 * 24h).pin);
  // The pin after an approval does not wait for the week.
  EXPECT_TRUE(decide(engine, witness_now + 1h, false, false, build).pin);
}

TEST_F(AutoPin, OnlyTheHeartbeatAndThePinsOwnRowsSinceTheKeptHeadAreQuiet) {
  pinned();
  desktop::pins::save_verified(engine, name, head_of(), desktop::pins::AGREES, witness_now);
  desktop::seal_now(engine, "journal/HEARTBEAT.md", "beat\n", "heartbeat");
  // Eight days is past the week, so the wait can't be what holds this pin back. The rows since the
  // kept head are the heartbeat and those the save calls sealed.
  const Decision quiet = decide(engine, witness_now + 8 * 24h, true, false, build);
  EXPECT_FALSE(quiet.pin);
  EXPECT_EQ(quiet.line, QUIET);
  EXPECT_FALSE(quiet.look);
  // One ordinary change is enough: the same call at the same time now pins.
  grow();
  EXPECT_TRUE(decide(engine, witness_now + 8 * 24h, true, false, build).pin);
}

TEST_F(AutoPin, TheMonthsFreePinsAreCountedFromTheReceiptsKeptAndAJunkOneStopsTheCount) {
  pinned();
  std::vector<OddReceipt> more;
  // pinned() left one receipt and the loop adds nine, for 2 to 10, so 1 + 9 = 10 uses up the
  // month.
  for (int seq = 2; seq <= 10; ++seq)
    more.push_back(
        {name + "." + std::to_string(seq) + ".json",
         {{"head", head_of(seq)}, {"namespace", name}, {"received_at", "2026-05-01T00:00:00Z"}, {"witness_seq", seq}}});
  odd_receipts(more);
  grow();
  const Decision none = decide(engine, witness_now, false, false, build);
  EXPECT_FALSE(none.pin);
  EXPECT_EQ(none.line, none_left());
  EXPECT_NE(none.line.find("This month's 10 free pins are used"), std::string::npos);
  // Same moment and same receipts, but a pack lifts the month's limit.
  EXPECT_TRUE(decide(engine, witness_now, false, /*pack=*/true, build).pin);
  EXPECT_EQ(left_lines(engine, witness_now, false),
            (std::vector<std::string>{"Pins left this month: 0 of 10.", std::string(LEFT_NOTE)}));
  // The next month starts again.
  EXPECT_EQ(left_this_month(engine, *desktop::parse_utc_seconds("2026-06-01T00:00:00Z")), 10);

  write_file(engine.root() / "receipts" / (name + ".11.json"), "junk");
  const Decision junk = decide(engine, witness_now, false, false, build);
  // A count that can't be made stops the pin instead of passing for zero, and look is set because
  // waiting for the next month would not mend it.
  EXPECT_FALSE(junk.pin);
  EXPECT_TRUE(junk.look);
  EXPECT_TRUE(
      junk.line.starts_with("The pins the witness took could not be counted (a kept receipt does not check "
                            "out: "))
      << junk.line;
  // Without a count there is no "left this month" line with its note, so a single line remains.
  EXPECT_EQ(left_lines(engine, witness_now, false).size(), 1u);
}

TEST(AutoPinMonth, AReceiptLateOnAMonthsLastDayCountsForThatMonthInUtc) {
  const auto at = [](const char* text) { return *desktop::parse_utc_seconds(text); };
  // 23:30 in UTC is already 00:30 on 1 February one hour further east, so a count in local time
  // would put this receipt in the wrong month.
  EXPECT_TRUE(same_month(at("2026-01-31T23:30:00Z"), at("2026-01-01T00:00:00Z")));
  EXPECT_FALSE(same_month(at("2026-01-31T23:30:00Z"), at("2026-02-01T00:00:00Z")));
  // Same month and day, one year apart: the year is compared too.
  EXPECT_FALSE(same_month(at("2026-01-31T23:30:00Z"), at("2025-01-31T23:30:00Z")));
}

TEST_F(AutoPin, TheCardPromisesTheWeeklyPinOnlyWhereASchedulerCanRunIt) {
  EXPECT_EQ(card_lines(engine, false), std::vector<std::string>{std::string(CARD_AFTER)});
  EXPECT_EQ(card_lines(engine, true), (std::vector<std::string>{std::string(CARD_AFTER), std::string(CARD_NO_WEEKLY)}));
}

TEST_F(AutoPin, TheJobBesideARunningProgramAsksItAndNeverPinsItself) {
  grow();
  // Each helper ends when its own file appears: let-go for the first, stop for the second.
  const fs::path stop = top.path() / "stop";
  const fs::path request = engine.root() / "mcp_pin_request.json";
  {
    const fs::path let_go = top.path() / "let-go";
    auto held = running_program({"hold-app-lock", engine.root().string(), "100", let_go.string()});
    // A request already waits: nothing more is asked.
    write_file(request, "{}\n");
    const WeeklyPin waiting = run_weekly(engine, witness_now, inputs());
    EXPECT_EQ(waiting.code, 3);
    EXPECT_EQ(waiting.line, ALREADY_ASKED);
    EXPECT_EQ(read_file(request), "{}\n");
    // The job left the waiting request alone, so it is taken away here; otherwise the next run
    // would stop at ALREADY_ASKED again.
    fs::remove(request);

    // The running program answers that it did not pin.
    std::atomic<bool> answered{false};
    // This thread plays the running program. It waits for the job's request, then answers with the
    // id it found there, the same match the end of this test checks on the real answer.
    std::thread app([&] {
      wait_for([&] { return fs::exists(request); });
      const Json asked = Json::parse(read_file(request));
      desktop::pin_request::write_atomic(
          engine, desktop::pin_request::ANSWER, desktop::pin_request::ANSWER_TMP,
          {{"v", 1}, {"id", asked["id"]}, {"answer", {{"ok", false}, {"error", "the witness is down"}}}});
      answered = true;
    });
    const WeeklyPin refused = run_weekly(engine, witness_now, inputs());
    app.join();
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.result, "amber");
    EXPECT_EQ(refused.line, "The weekly pin was due and was not taken: the witness is down");
    // Told no, the job reports the program's reason and does not fall back to a pin of its own.
    EXPECT_TRUE(desktop::pins::receipts_for(engine, name).empty());
    // The first helper must be gone before the second starts, since both want the single-instance
    // lock.
    write_file(let_go, "");
    held.wait();
  }
  // Clears a request the refused run may have left; fs::remove does nothing when the file is
  // absent.
  fs::remove(request);
  // A program that takes the requests in turns pins with its own Pin now and answers.
  auto turns = running_program({"take-pin-turns", engine.root().string(), "100", stop.string()});
  WeeklyInputs patient = inputs();
  // The other program makes a whole pin before it answers, so this run is given longer.
  patient.ask_seconds = 60;
  const WeeklyPin pinned_by_app = run_weekly(engine, witness_now, patient);
  write_file(stop, "");
  turns.wait();
  EXPECT_EQ(pinned_by_app.code, 0) << pinned_by_app.line;
  EXPECT_TRUE(pinned_by_app.line.starts_with("The weekly pin: The witness signed a receipt at ")) << pinned_by_app.line;
  EXPECT_TRUE(fs::exists(engine.root() / "mcp_pin_request.taken.json"));
  const Json answer = Json::parse(read_file(engine.root() / "mcp_pin_answer.json"));
  EXPECT_EQ(answer["v"], 1);
  EXPECT_EQ(answer["id"], Json::parse(read_file(engine.root() / "mcp_pin_request.taken.json"))["id"]);
  EXPECT_EQ(answer["answer"]["ok"], true);
  // One receipt, so the program pinned and the job did not add a second pin.
  EXPECT_EQ(desktop::pins::receipts_for(engine, name).size(), 1u);
}

TEST_F(AutoPin, TheJobsLightChecksTheProgramsOwnFilesAndARedOneTakesNoPin) {
  grow();
  // An installed program folder whose list of its own files is gone.
  const fs::path program = top.path() / "program";
  write_file(program / "pelorin", "the program\n");
  WeeklyInputs installed = inputs();
  // With from_source false the folder counts as an installed one and its files are checked. It
  // holds the program but no list to check it against, which turns the light red.
  installed.install = desktop::own_files::ProgramFolder{.from_source = false, .folder = program};
  const WeeklyPin refused = run_weekly(engine, witness_now, installed);
  EXPECT_EQ(refused.code, 3);
  EXPECT_EQ(refused.result, "amber");
  EXPECT_EQ(refused.line,
            "The weekly pin was due and was not taken: Nothing was pinned: something changed that you did not "
            "approve. See what changed first, or make a proof bundle.");
  EXPECT_TRUE(desktop::pins::receipts_for(engine, name).empty());
}

TEST_F(AutoPin, TheJobWithTheSwitchOffSaysOffAndExitsZero) {
  desktop::pins::save_off(engine);
  desktop::ChildRun run;
  run.program = {PELORIN_PROGRAM, "--job", "pin"};
  // The child gets exactly these variables, so its HOME is the fixture's and not that of the
  // account running the tests.
  run.environment = std::vector<std::string>{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  run.time_limit = std::chrono::seconds(60);
  const desktop::ChildResult result = desktop::run_child(run);
  // A switch turned off is the user's choice and no failure, so a scheduler sees success.
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "pin: exit 0, Pin to our witness is off, so nothing was pinned.\n");
}

}  // namespace
}  // namespace pins_testing
