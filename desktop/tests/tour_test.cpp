// The first-run tour: its state file, the practice note and its change from outside the sealed
// path, the tour's own rows and their removal, and the guide's steps over a real controller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/tour/practice_note.h"
#include "desktop/pelorin_desktop/tour/tour_approval.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"
#include "desktop/pelorin_desktop/tour_guide/guide.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"

namespace desktop::testing {
namespace {

using tour::Guide;

// The tests take the tour's functions first on plain bytes, then over an engine folder, and last
// through a Guide on a real controller. The folder and its rows are the shared state: a test acts,
// reads the last row to see what was sealed and by whom, and compares row counts to show that a
// refused step sealed nothing. The guide's calls depend on their order: go to 2, build to reach 3,
// practice to reach 4, settle the practice file, go to 5, then finish.
const std::string PRACTICE_PATH(PRACTICE);

// A folder as setup leaves it, with a fresh backup and drill, no agent connected.
class TourTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    // Comes after the base set-up, since it is handed the base fixture's engine.
    tour::load(engine());
  }
  std::size_t row_count() const { return rows().size(); }
  // Turns a refusal into its message so a test can compare it in one line. A step that goes
  // through gives "no refusal", which then fails the comparison with readable text. An exception
  // that is not an Error passes through and fails the test.
  std::string error_of(const std::function<void()>& step) {
    try {
      step();
    } catch (const Error& e) {
      return e.what();
    }
    return "no refusal";
  }
};

TEST(TourState, EveryFieldIsCheckedAndTheFileNamed) {
  // Each case has a single bad field, so the message must name that one. JSON true does not pass
  // for the number 1, 3.0 is refused although it equals 3, 0 does not pass for false, and an
  // absent field gets the same words as a wrong one.
  const struct {
    const char* bytes;
    const char* refusal;
  } cases[] = {
      {R"({"v": 1, "step": true, "finished": false})", "tour.json: field step is not a number from 1 to 5"},
      {R"({"v": 1, "step": 6, "finished": false})", "tour.json: field step is not a number from 1 to 5"},
      {R"({"v": 1, "step": 0, "finished": false})", "tour.json: field step is not a number from 1 to 5"},
      {R"({"v": 1, "step": 3.0, "finished": false})", "tour.json: field step is not a number from 1 to 5"},
      {R"({"v": 1, "finished": false})", "tour.json: field step is not a number from 1 to 5"},
      {R"({"v": 2, "step": 1, "finished": false})", "tour.json: field v is not 1"},
      {R"({"v": true, "step": 1, "finished": false})", "tour.json: field v is not 1"},
      {R"({"v": 1, "step": 1, "finished": 0})", "tour.json: field finished is not true or false"},
      {R"({"v": 1, "step": 1})", "tour.json: field finished is not true or false"},
  };
  for (const auto& c : cases) {
    try {
      tour::parse_state(c.bytes);
      // Not fatal, so the remaining cases still run after one that was wrongly read.
      ADD_FAILURE() << c.bytes << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal) << c.bytes;
    }
  }
  // "[1]" is valid JSON but not an object, and a repeated key is refused instead of one value
  // quietly winning. Both get the same opening words as broken or empty input, so only that
  // opening is compared.
  for (const char* broken : {"{", "[1]", "", R"({"v": 1, "v": 1, "step": 1, "finished": false})"}) {
    try {
      tour::parse_state(broken);
      ADD_FAILURE() << broken << " was read";
    } catch (const Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("tour.json is not readable JSON: ")) << e.what();
    }
  }
  // An unknown field is accepted and kept in extras, so a rewrite of the state can carry it along.
  const tour::TourState read = tour::parse_state(R"({"v": 1, "step": 4, "finished": true, "mine": [1]})");
  EXPECT_EQ(read.step, 4);
  EXPECT_TRUE(read.finished);
  // The inner {1} becomes the array [1]. Exact equality also shows that v, step and finished are
  // not copied into extras.
  EXPECT_EQ(read.extras, nlohmann::json({{"mine", {1}}}));
}

TEST(TourState, BytesAsPythonsSortedDumpWritesThem) {
  // json.dumps(..., sort_keys=True) + "\n", worked out with python3.
  EXPECT_EQ(tour::state_bytes(3, false, {{"finished_at", "2026-12-17T10:00:00Z"}, {"note", "caf\u00e9"}}),
            "{\"finished\": false, \"finished_at\": \"2026-12-17T10:00:00Z\", \"note\": \"caf\\u00e9\", \"step\": 3, "
            "\"v\": 1}\n");
  // Extras never stand in for the state's own fields.
  EXPECT_EQ(tour::state_bytes(2, true, {{"step", 5}, {"v", 9}}), "{\"finished\": true, \"step\": 2, \"v\": 1}\n");
}

// A plain TEST, because the TourTest set-up calls tour::load itself. Here the "tour" author has to
// come from the engine that EntryFolders builds.
TEST(TourLoad, TheProgramsEngineKnowsTheToursRemovals) {
  // A removal by the tour that a crash left unfinished is one a later pass may finish.
  TempFolder home;
  EntryFolders folders(FolderSource{.home_setting = home.path().string()}, {});
  // Must be fatal: the next line goes through this pointer.
  ASSERT_TRUE(folders.engine().engine);
  EXPECT_TRUE(folders.engine().engine->kept().removal_authors.contains("tour"));
}

TEST_F(TourTest, StateIsSealedByTheTourAndNeverOverAnOutsideEdit) {
  // With no tour.json there is simply no state; this is not an error.
  EXPECT_FALSE(tour::read_state(engine()));
  tour::write_state(engine(), 2, false, {{"kept", "x"}});
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["path"], "tour.json");
  EXPECT_EQ(row["by"], "tour");
  EXPECT_EQ(row["sample"], true);
  EXPECT_EQ(row["note"], "the first run tour, step 2");
  // The same extras are passed again because write_state takes the whole state, extras included,
  // on each call.
  tour::write_state(engine(), 5, true, {{"kept", "x"}});
  EXPECT_EQ(rows().back()["note"], "the first run tour, step 5, finished");
  EXPECT_EQ(tour::read_state(engine())->extras, nlohmann::json({{"kept", "x"}}));

  // Changed outside the app: refused, the file kept as the person left it, no row.
  put("tour.json", R"({"v": 1, "step": 1, "finished": false})");
  // Counted after the outside edit and before the refused write, so the last check covers that
  // write alone.
  const std::size_t before = row_count();
  // The refusal has to come before the file is touched, or the person's edit would be lost.
  EXPECT_EQ(error_of([&] { tour::write_state(engine(), 3, false, {}); }), tour::STATE_CHANGED_OUTSIDE);
  EXPECT_EQ(read("tour.json"), R"({"v": 1, "step": 1, "finished": false})");
  EXPECT_EQ(row_count(), before);
}

TEST_F(TourTest, PracticeChangesOneWordOutsideTheSealedPath) {
  // Seals the note with "left" and names the word the later change will put in its place. Nothing
  // is waiting yet, as the file and its sealed copy agree.
  const tour::Prepared prepared = tour::prepare_practice(engine());
  EXPECT_FALSE(prepared.waiting);
  EXPECT_EQ(prepared.before, "left");
  EXPECT_EQ(prepared.after, "right");
  EXPECT_EQ(read(PRACTICE_PATH), tour::practice_text("left"));
  EXPECT_EQ(rows().back()["note"], "the practice file for the first run tour");
  EXPECT_EQ(rows().back()["sample"], true);

  // The inode is taken before the change. Writing a new file and renaming it over the old one
  // would give a different number, while writing in place keeps it.
  struct stat before_change {};
  ASSERT_EQ(::stat((root() / PRACTICE_PATH).c_str(), &before_change), 0);
  const std::size_t sealed_rows = row_count();
  const tour::Changed changed = tour::change_practice(engine());
  EXPECT_EQ(changed.before, "left");
  EXPECT_EQ(changed.after, "right");
  EXPECT_EQ(read(PRACTICE_PATH), tour::practice_text("right"));
  struct stat after_change {};
  ASSERT_EQ(::stat((root() / PRACTICE_PATH).c_str(), &after_change), 0);
  // The same file written in place, and nothing sealed.
  EXPECT_EQ(after_change.st_ino, before_change.st_ino);
  // With no new row, the sealed copy still says "left" while the disk says "right". That
  // difference is the waiting change which the rest of the test works on.
  EXPECT_EQ(row_count(), sealed_rows);

  const tour::PracticeView view = tour::practice_view(engine());
  EXPECT_TRUE(view.waiting);
  EXPECT_TRUE(tour::tours_own_change(view));
  // A second change is refused while the first still waits for approval.
  EXPECT_EQ(error_of([&] { tour::change_practice(engine()); }), tour::ALREADY_WAITING);
  // Step 4 again leaves the waiting change for the person.
  const tour::Prepared again = tour::prepare_practice(engine());
  // The words still read left to right, as on the first call, and the next check shows that
  // preparing again sealed nothing.
  EXPECT_TRUE(again.waiting);
  EXPECT_EQ(again.before, "left");
  EXPECT_EQ(again.after, "right");
  EXPECT_EQ(row_count(), sealed_rows);

  // Approving seals the changed note under the tour's name, and the answer's seq is that of the
  // row it wrote.
  const nlohmann::json approved = tour::approve_practice(engine());
  EXPECT_EQ(approved["approved"], nlohmann::json::array({PRACTICE_PATH}));
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["by"], "tour");
  EXPECT_EQ(row["approved"], true);
  EXPECT_EQ(row["sample"], true);
  EXPECT_EQ(row["note"], tour::TOUR_APPROVED);
  EXPECT_EQ(approved["seq"], row["seq"]);
}

TEST_F(TourTest, ThePersonsTextInThePracticeFileIsNeverTouched) {
  tour::prepare_practice(engine());
  // The file now differs from its sealed copy, but not by the tour's own change. Both changing and
  // approving must therefore refuse and leave the text and the rows alone.
  put(PRACTICE_PATH, "my own words\n");
  const std::size_t before = row_count();
  EXPECT_EQ(error_of([&] { tour::change_practice(engine()); }), tour::NOT_PRACTICE);
  EXPECT_FALSE(tour::tours_own_change(tour::practice_view(engine())));
  EXPECT_EQ(error_of([&] { tour::approve_practice(engine()); }), tour::NOT_OURS);
  EXPECT_EQ(read(PRACTICE_PATH), "my own words\n");
  EXPECT_EQ(row_count(), before);
  // A version of the note over a sealed copy that is not one is no tour change either.
  seal_now(engine(), PRACTICE_PATH, std::nullopt, "person");
  // The disk holds the tour's "right" text, but the sealed copy is now the person's words. Looking
  // at the file alone would approve this by mistake; the sealed side has to be a practice text
  // too.
  put(PRACTICE_PATH, tour::practice_text("right"));
  EXPECT_EQ(error_of([&] { tour::approve_practice(engine()); }), tour::NOT_OURS);
}

TEST_F(TourTest, TheToursOwnFilesGoWithoutAnAlarm) {
  tour::prepare_practice(engine());
  tour::write_state(engine(), 4, false, {});
  // A file sealed by the person, which must stay out of the tour's own files below and serves as
  // the contrast at the end.
  seal_now(engine(), "notes.txt", "mine\n", "person");
  EXPECT_EQ(tour::own_files(engine()), (PathSet{"practice/practice_note.txt", "tour.json"}));
  // Every file there: nothing to retire.
  EXPECT_TRUE(tour::retire_removed(engine()).empty());

  // Deleted straight from the disk, as a person might do it, so no row records the removal yet.
  std::filesystem::remove(root() / PRACTICE_PATH);
  Controller controller(inputs());
  // The refresh itself has to write the removal row for the tour's file; otherwise the missing
  // file would be reported as a reason for alarm.
  const Status after = controller.refresh();
  EXPECT_EQ(after.reason().find("removed from the engine folder"), std::string::npos) << after.line();
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["path"], PRACTICE_PATH);
  EXPECT_EQ(row["kind"], "removed");
  EXPECT_EQ(row["by"], "tour");
  EXPECT_EQ(row["sample"], true);
  EXPECT_EQ(row["reason"], tour::GONE);
  EXPECT_EQ(row["note"], tour::GONE);
  // A removed file is no longer the tour's own; the person's own file taken away stays red.
  EXPECT_EQ(tour::own_files(engine()), (PathSet{"tour.json"}));
  // The same controller meets a missing file that is not the tour's, which shows that the quiet
  // removal does not spread to other files.
  std::filesystem::remove(root() / "notes.txt");
  EXPECT_NE(controller.refresh().reason().find("removed from the engine folder after it was sealed: notes.txt"),
            std::string::npos);
}

TEST_F(TourTest, WhereTheTourShowsOnALaunch) {
  // A null file means no tour.json. Unfinished steps 3 and 4 start again at 1, step 5 is resumed
  // as it stands, and a finished tour stays hidden while still reporting its saved step, 2.
  const struct {
    const char* file;
    bool show;
    int step;
  } cases[] = {
      {nullptr, true, 1},
      {R"({"v": 1, "step": 3, "finished": false})", true, 1},
      {R"({"v": 1, "step": 4, "finished": false})", true, 1},
      {R"({"v": 1, "step": 5, "finished": false})", true, 5},
      {R"({"v": 1, "step": 2, "finished": true})", false, 2},
  };
  for (const auto& c : cases) {
    // Clears the last case's file. Removing a file that is not there is no error, so the first
    // round passes too.
    std::filesystem::remove(root() / "tour.json");
    if (c.file) put("tour.json", c.file);
    // A new controller and guide for each case stand for a new launch, with nothing carried over
    // in memory.
    Controller controller(inputs());
    Guide guide(controller);
    const nlohmann::json info = guide.info();
    EXPECT_EQ(info["show"], c.show) << (c.file ? c.file : "no file");
    EXPECT_EQ(info["step"], c.step) << (c.file ? c.file : "no file");
    EXPECT_TRUE(info["problem"].is_null());
    EXPECT_EQ(info["person"], "P");
    EXPECT_FALSE(guide.holds_connection());
  }
  // A state that cannot be read does not stop the launch: the tour shows from step 1 and the
  // parser's message is passed on as the problem.
  for (const char* broken :
       {R"({"v": 1, "step": true, "finished": false})", R"({"v": 1, "step": 6, "finished": false})"}) {
    put("tour.json", broken);
    Controller controller(inputs());
    const nlohmann::json info = Guide(controller).info();
    EXPECT_EQ(info["problem"], "tour.json: field step is not a number from 1 to 5");
    EXPECT_EQ(info["show"], true);
    EXPECT_EQ(info["step"], 1);
  }
}

TEST_F(TourTest, HelpsReplayOfAFinishedTourWritesNothing) {
  put("tour.json", R"({"v": 1, "step": 5, "finished": true})");
  // Sealed under the tour's name with the sample mark, so the finished state is not taken for an
  // outside edit.
  seal_now(engine(), "tour.json", std::nullopt, "tour", {{"sample", true}});
  Controller controller(inputs());
  Guide& guide = tour::guide(controller);
  // The same controller gives the same guide, so a replay begun through one call is seen by the
  // next.
  EXPECT_EQ(&guide, &tour::guide(controller));
  EXPECT_EQ(guide.info()["show"], false);
  const std::size_t before = row_count();
  EXPECT_EQ(guide.replay(), nlohmann::json({{"ok", true}, {"step", 1}}));
  EXPECT_EQ(guide.info()["show"], true);
  // Outside a replay, going to step 2 saves it to tour.json. Here the step moves in memory alone,
  // as the row count and the file's bytes show.
  EXPECT_EQ(guide.go(2)["ok"], true);
  EXPECT_EQ(row_count(), before);
  EXPECT_EQ(read("tour.json"), R"({"v": 1, "step": 5, "finished": true})");
  // Afterwards the saved state decides again, and it says finished.
  guide.end_replay();
  EXPECT_EQ(guide.info()["show"], false);
}

TEST_F(TourTest, TheStepsFromTheNamesToFinish) {
  Controller controller(inputs());
  Guide& guide = tour::guide(controller);
  const Status no_agent = controller.check();
  // The grey start matters: the green at step 3 can then come only from the tour standing in for
  // an agent.
  ASSERT_EQ(no_agent.state(), State::GREY) << no_agent.line();

  // Building is refused at step 1, and the next check shows that steps cannot be skipped.
  EXPECT_EQ(guide.build("P", "A", "", nullptr)["error"], tour::BUILD_AT_2);
  EXPECT_EQ(guide.go(3)["error"], "The tour cannot go to step 3 from step 1.");
  EXPECT_EQ(guide.go(2), nlohmann::json({{"ok", true}, {"step", 2}}));
  EXPECT_EQ(tour::read_state(engine())->step, 2);

  // The folder is already set up, so build keeps it and the present backup place, says so in two
  // lines, and moves on to step 3.
  const nlohmann::json built = guide.build("P", "A", "", nullptr);
  ASSERT_EQ(built["ok"], true) << built.dump();
  ASSERT_EQ(built["lines"].size(), 2u);
  EXPECT_EQ(built["lines"][0], tour::ALREADY_SET_UP);
  EXPECT_EQ(built["lines"][1],
            "The backup copy still goes to " + backup::read_settings(engine()).folder.string() + ".");
  EXPECT_EQ(built["step"], 3);
  EXPECT_EQ(built["checklist"]["folder"], true);
  EXPECT_EQ(built["checklist"]["agent"], "A");
  EXPECT_EQ(built["checklist"]["watching"], false);
  EXPECT_EQ(built["checklist"]["done"], false);

  // Only while the window shows step 3 or 4 does the tour stand in for an agent.
  EXPECT_TRUE(guide.holds_connection());
  const Status standing_in = controller.check();
  EXPECT_EQ(standing_in, Status::green(std::string(ENGINE_GREEN) + "; " + std::string(TOUR_AGENT)));
  guide.window_closed();
  EXPECT_EQ(controller.check().state(), State::GREY);
  EXPECT_EQ(guide.shown(), nlohmann::json({{"ok", true}, {"step", 3}, {"show", true}}));
  EXPECT_TRUE(guide.holds_connection());

  // Refused because the tour is still at step 3; practice() below prepares the note and moves it
  // to 4.
  EXPECT_EQ(guide.change()["error"], tour::CHANGE_AT_4);
  const nlohmann::json practice = guide.practice();
  ASSERT_EQ(practice["ok"], true) << practice.dump();
  EXPECT_EQ(practice["step"], 4);
  EXPECT_EQ(practice["file"], PRACTICE_PATH);
  EXPECT_EQ(practice["before"], "left");

  const nlohmann::json changed = guide.change();
  ASSERT_EQ(changed["ok"], true) << changed.dump();
  EXPECT_EQ(changed["after"], "right");
  EXPECT_EQ(changed["status"]["state"], "red");
  EXPECT_EQ(changed["status"]["line"], "Red: " + std::string(TOURS_OWN_RED));
  // A separate check gives the same red, so standing in for an agent does not hide the waiting
  // change.
  EXPECT_EQ(controller.check(), Status::red(std::string(TOURS_OWN_RED)));
  EXPECT_EQ(guide.go(5)["error"], tour::STILL_WAITING);

  const nlohmann::json approved = guide.approve();
  ASSERT_EQ(approved["ok"], true) << approved.dump();
  EXPECT_EQ(approved["row"]["note"], tour::TOUR_APPROVED);
  EXPECT_EQ(approved["row"]["by"], "tour");
  // Checks only that the red has lifted, without fixing which state follows it.
  EXPECT_NE(approved["status"]["state"], "red");

  EXPECT_EQ(guide.finish(false)["error"], tour::FINISH_AT_5);
  EXPECT_EQ(guide.go(5), nlohmann::json({{"ok", true}, {"step", 5}}));
  // Step 5 no longer stands in for an agent.
  EXPECT_FALSE(guide.holds_connection());
  // The answer carries START_NOT_BUILT and a null start_at_sign_in, yet the tour is still saved as
  // finished.
  const nlohmann::json finished = guide.finish(true);
  EXPECT_EQ(finished["lines"], nlohmann::json::array({tour::START_NOT_BUILT}));
  EXPECT_TRUE(finished["start_at_sign_in"].is_null());
  const std::optional<tour::TourState> saved = tour::read_state(engine());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->finished);
  EXPECT_TRUE(saved->extras.contains("finished_at"));
  EXPECT_EQ(guide.info()["show"], false);
  // The next launch does not show it either.
  Controller next(inputs());
  // A new controller with a guide of its own shares no memory with the first, so the answer has to
  // come from tour.json.
  EXPECT_EQ(Guide(next).info()["show"], false);
}

TEST_F(TourTest, StepFiveNeedsThePracticeFileSettled) {
  Controller controller(inputs());
  Guide guide(controller);
  guide.go(2);
  guide.build("P", "A", "", nullptr);
  guide.practice();
  // change() was not called, so no edit is waiting; the missing file alone must hold back step 5,
  // with a message of its own.
  std::filesystem::remove(root() / PRACTICE_PATH);
  EXPECT_EQ(guide.go(5)["error"], tour::PRACTICE_MISSING);
  EXPECT_EQ(guide.approve()["ok"], false);
}

}  // namespace
}  // namespace desktop::testing
