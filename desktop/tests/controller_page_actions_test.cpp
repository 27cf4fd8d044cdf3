// The person's page actions through the controller: the action and read frames, the Rules page,
// the Backup page with its suggested folder, restore and rollback with their own failures, the
// outputs held back while the light is red, the first run's setup from the window, the Connect
// page's agent, Repair the trace, Resume and the edit of an instruction file.
#include <gtest/gtest.h>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/app/page_parts.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Answer = Controller::Answer;

// Adds to the guard fixture what the page actions read besides the engine folder. A test that
// wants a controller without these parts calls inputs() directly, as the last step of the restore
// and rollback test does.
class PageActionsTest : public ControllerGuardTest {
 protected:
  // Documents is a path under the test's own home folder, so a suggested or used backup folder
  // lands there and not in the Documents of whoever runs the tests. The assets are read from the
  // source tree, one level up from the tests.
  ControllerInputs page_inputs() {
    ControllerInputs given = inputs();
    given.documents = home.path() / "Documents";
    given.parts = page_parts();
    given.assets = fs::path(DESKTOP_TEST_SOURCE_DIR) / ".." / "pelorin_desktop" / "assets";
    return given;
  }
  // The files under a folder, as paths relative to it.
  static std::vector<std::string> files_under(const fs::path& top) {
    // Serves as the proof that nothing was written, so a missing top counts as empty. The walk
    // lists folders as well as files: an empty "packet" folder left in out would give {"packet"}
    // and fail an empty() check. Sorting is needed because the walk's order is unspecified, and
    // one test takes back() as the last name.
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(top, ec)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(top)) found.push_back(fs::relative(entry.path(), top));
    std::sort(found.begin(), found.end());
    return found;
  }
  fs::path out_folder() {
    const fs::path out = home.path() / "out";
    // Does nothing when the folder is already there, so a test may call this more than once.
    fs::create_directories(out);
    return out;
  }
};

// With no engine there is nothing to hand the callback a reference to, so each action must answer
// from the reason given beside the null pointer. The same cause, "no profile folder", comes back
// behind a different opening for each action.
TEST_F(PageActionsTest, AFrameWithoutAnEngineFolderRefusesBeforeAnythingRuns) {
  ControllerInputs given = page_inputs();
  given.engine = {nullptr, "no profile folder"};
  Controller controller(std::move(given));
  bool ran = false;
  const Answer acted = controller.act([&](Engine&) {
    ran = true;
    return Answer::object();
  });
  EXPECT_FALSE(ran);
  // Comparing the whole answer also proves that no status is carried: one more key would make the
  // two unequal.
  EXPECT_EQ(acted, (Answer{{"ok", false}, {"error", "could not find the engine folder: no profile folder"}}));
  // A read differs from an act here: it fails too, but still brings the light under "record".
  const Answer read = controller.rules_page();
  EXPECT_EQ(read["ok"], false);
  EXPECT_EQ(read["error"], "could not find the engine folder: no profile folder");
  // The verdict is still given, and never a green.
  EXPECT_NE(read["record"]["state"], "green") << read.dump();
  const std::string packet = controller.make_packet("memory/INDEX.md", out_folder() / "p")["error"];
  EXPECT_EQ(packet, "No court packet was made: could not find the engine folder: no profile folder");
  EXPECT_EQ(controller.suggested_backup_folder()["error"], "could not find the memory folder: no profile folder");
  EXPECT_EQ(controller.make_proof(out_folder())["error"],
            "No proof bundle was made: could not find the engine folder: no profile folder");
}

// Covers the three ways out of act: a refusal becomes ok false with its sentence, a returned
// object is given ok and the light as it stands afterwards, and other exceptions pass through.
// connect() comes first because without an agent the light would be grey, not green.
TEST_F(PageActionsTest, TheFrameAnswersARefusalWithoutStatusAndAnActWithTheLightAfter) {
  connect();
  Controller controller(page_inputs());
  // The return type is spelled out because the body has no return statement, and the lambda would
  // otherwise be deduced to return void.
  const Answer refused = controller.act([](Engine&) -> Answer { refuse("not today"); });
  EXPECT_EQ(refused, (Answer{{"ok", false}, {"error", "not today"}}));
  // A failure with no sentence is named by its kind.
  const Answer unnamed = controller.act([](Engine&) -> Answer { refuse(""); });
  EXPECT_EQ(unnamed["error"], "Error");
  const Answer acted = controller.act([](Engine&) { return Answer{{"done", 3}}; });
  EXPECT_EQ(acted["ok"], true);
  EXPECT_EQ(acted["done"], 3);
  EXPECT_EQ(acted["status"]["state"], "green") << acted.dump();
  // A bug of ours is not a refusal: it goes on up.
  EXPECT_THROW(controller.act([](Engine&) -> Answer { throw std::logic_error("a bug"); }), std::logic_error);
}

// Follows one rule by its id through the three calls: add_rule answers the id, try_rule tests a
// text against it, and rules_page must list it.
TEST_F(PageActionsTest, RulesAreAddedTriedAndShownWithTheVerdictFirst) {
  connect();
  Controller controller(page_inputs());
  const Answer added = controller.add_rule("never run rm -rf /", "it deletes everything");
  ASSERT_EQ(added["ok"], true) << added.dump();
  const std::string id = added["rule"]["id"];
  // The person's name from engine.json is the rule's author.
  const nlohmann::json sealed = rows().back();
  // Adding a rule changes a sealed file, so the newest ledger row must be the seal of the rules
  // file, made in the person's name.
  EXPECT_EQ(sealed["path"], "rules/rules.json");
  EXPECT_EQ(sealed["by"], "person");

  const Answer tried = controller.try_rule(id, "please never run rm -rf / here");
  EXPECT_EQ(tried["ok"], true) << tried.dump();
  EXPECT_EQ(tried["verdict"], "BLOCK");
  // Holds only because the answer keeps its keys in the order they were put in. Sorted by name,
  // "ok" would come before "record".
  EXPECT_EQ(tried.begin().key(), "record");
  EXPECT_EQ(controller.try_rule(id, "ls -la")["verdict"], "OK");

  const Answer page = controller.rules_page();
  ASSERT_EQ(page["ok"], true) << page.dump();
  EXPECT_EQ(page["record"]["state"], "green");
  bool listed = false;
  // Looks for the id rather than a position or a count, so other rules on the page do not matter.
  for (const auto& rule : page["rules"]) listed = listed || rule["id"] == id;
  EXPECT_TRUE(listed) << page.dump();

  // A refusal writes nothing and carries no status.
  const std::size_t before = rows().size();
  // A text of spaces alone counts as no rule. The row count was taken after the first rule was
  // sealed, so it measures this refusal alone.
  const Answer empty = controller.add_rule("  ", "why");
  EXPECT_EQ(empty["ok"], false);
  EXPECT_FALSE(empty.contains("status"));
  EXPECT_EQ(rows().size(), before);
}

// No agent is connected here, so the light is not green, and choosing a backup folder must work
// all the same.
TEST_F(PageActionsTest, TheBackupFolderIsSuggestedInDocumentsAndUsed) {
  Controller controller(page_inputs());
  const fs::path suggested = home.path() / "Documents" / "Pelorin backup";
  EXPECT_EQ(controller.suggested_backup_folder(), (Answer{{"ok", true}, {"folder", suggested.string()}}));
  // Nothing is made by suggesting.
  EXPECT_FALSE(fs::exists(suggested));
  const Answer used = controller.use_suggested_backup_folder();
  ASSERT_EQ(used["ok"], true) << used.dump();
  // The answer and the stored settings are checked apart, so the page cannot name a folder that
  // was never saved.
  EXPECT_EQ(used["settings"], suggested.string());
  EXPECT_EQ(backup::read_settings(engine()).folder, suggested);

  const Answer info = controller.backup_info();
  EXPECT_EQ(info["suggested"], suggested.string());
  EXPECT_EQ(info["tip"], "Tip: a folder on another disk also survives if this disk is lost.");

  // Without a Documents folder nothing can be suggested, and Use this folder says so.
  ControllerInputs bare = page_inputs();
  // With the folder gone, documents_error is the cause that the sentences below carry: the
  // suggestion wraps it once, and Use this folder wraps the suggestion's whole sentence again.
  bare.documents.reset();
  bare.documents_error = "the system would not say";
  Controller without(std::move(bare));
  EXPECT_EQ(without.suggested_backup_folder(),
            (Answer{{"ok", false}, {"error", "your Documents folder could not be found: the system would not say"}}));
  EXPECT_EQ(without.use_suggested_backup_folder()["error"],
            "No folder can be suggested: your Documents folder could not be found: the system would not say. Choose "
            "a folder instead.");
  // The page's own read does not fail over a missing suggestion; it gives an empty one.
  EXPECT_EQ(without.backup_info()["suggested"], "");
}

TEST_F(PageActionsTest, TheSizeLimitIsSavedAndABadOneRefused) {
  Controller controller(page_inputs());
  // The folder and the limit are separate optional arguments, and nullopt means that one is not
  // given in this call. The limit arrives as JSON and is kept in bytes: 512 * 1024 * 1024 =
  // 536870912.
  const Answer saved = controller.set_backup(std::nullopt, nlohmann::json(536870912));
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(backup::read_settings(engine()).limit_bytes, 536870912u);
  // The file's text is compared, not the settings read from it, so even a rewrite with equal
  // values in another layout would show.
  const std::string before = read("backup.json");
  const Answer zero = controller.set_backup(std::nullopt, nlohmann::json(0));
  EXPECT_EQ(zero["ok"], false);
  EXPECT_FALSE(zero.contains("status"));
  EXPECT_EQ(read("backup.json"), before);
  // A folder inside the memory folder is refused with the check's sentence.
  EXPECT_EQ(controller.set_backup((root() / "inside").string(), std::nullopt)["error"], backup::INSIDE_ENGINE);
}

// Unlike a plain refusal, a failed backup still answers the whole page: "error" is there both
// times, empty on success, and "tip" is given either way.
TEST_F(PageActionsTest, BackUpNowAnswersThePageWithTheBackupsOwnResult) {
  Controller controller(page_inputs());
  put("notes.txt", "something new\n");
  seal_now(engine(), "notes.txt", std::string("something new\n"), "watcher");
  const Answer page = controller.back_up_now();
  EXPECT_EQ(page["ok"], true) << page.dump();
  EXPECT_EQ(page["error"], "");
  EXPECT_TRUE(page.contains("tip"));
  // A folder that cannot take the copy: ok false with the backup's own words, the page still given.
  const fs::path blocker = home.path() / "blocked";
  // A plain file stands where a parent folder is needed, so "blocked/below" cannot be created.
  // This also fails for a user whom permission bits would not stop.
  std::ofstream(blocker) << "a file";
  backup::save_settings(engine(), (blocker / "below").string(), std::nullopt);
  const Answer failed = controller.back_up_now();
  EXPECT_EQ(failed["ok"], false);
  EXPECT_FALSE(failed["error"].get<std::string>().empty());
  EXPECT_TRUE(failed.contains("tip"));
}

// The green light that connect() gives matters twice: the rollback's refusal depends on it, and no
// other trouble in the record can be the cause of the errors checked here.
TEST_F(PageActionsTest, RestoreAndRollbackAnswerTheirOwnFailuresWithoutStatus) {
  connect();
  Controller controller(page_inputs());
  const std::vector<std::string> points = files_under(home.path() / "backups" / "manifests");
  ASSERT_FALSE(points.empty());
  // The controller knows a restore point by its file name alone, without the folders above it.
  const std::string name = fs::path(points.back()).filename().string();

  const Answer preview = controller.restore_preview(name);
  ASSERT_EQ(preview["ok"], true) << preview.dump();
  EXPECT_EQ(preview["preview"]["name"], name);
  EXPECT_TRUE(preview["preview"]["added"].is_array());

  // Taken before the first refusal and compared at the end, so one count covers both restores and
  // both rollbacks: none of them may add a row.
  const std::size_t before = rows().size();
  // The confirmation is off unless it is given, so a call with the name alone must refuse, even
  // for a point that exists.
  const Answer unconfirmed = controller.restore(name);
  EXPECT_EQ(unconfirmed,
            (Answer{{"ok", false}, {"error", "a restore needs the owner's confirmation; nothing was restored"}}));
  // Confirmed this time, so it is the unknown name that is refused.
  const Answer missing = controller.restore("no-such-point.json", true);
  EXPECT_EQ(missing["ok"], false);
  EXPECT_FALSE(missing.contains("status"));

  // The record reads green, so the rollback refuses with its own sentence and writes nothing.
  const Answer versions = controller.rollback_versions();
  ASSERT_EQ(versions["ok"], true) << versions.dump();
  ASSERT_FALSE(versions["versions"].empty());
  // The page is given versions to choose from by id; "stage" must not be among what it is told.
  EXPECT_FALSE(versions["versions"][0].contains("stage"));
  const std::string version = versions["versions"][0]["id"];
  const Answer green = controller.rollback(version, "it looked wrong", true);
  EXPECT_EQ(green["ok"], false);
  EXPECT_TRUE(green["error"].get<std::string>().starts_with("the record reads green, so there is nothing to roll back"))
      << green.dump();
  EXPECT_FALSE(green.contains("status"));
  // The record is still green, yet the answer is about the confirmation: that is asked for before
  // the light is looked at.
  EXPECT_EQ(controller.rollback(version, "why", false)["error"],
            "a rollback needs the owner's confirmation; nothing was rolled back");
  EXPECT_EQ(rows().size(), before);

  // A controller handed no rollback says so rather than pretending.
  Controller bare(inputs());
  // page_parts() is what page_inputs() adds to inputs(), and the rollback comes with it.
  EXPECT_EQ(bare.rollback_versions()["ok"], false);
}

TEST_F(PageActionsTest, NoPacketOrStampIsMadeWhileTheLightIsRed) {
  connect();
  Controller controller(page_inputs());
  // The edit goes to disk without a seal, after the controller is made, and no check is called in
  // between. The outputs must therefore look at the folder themselves and not trust an earlier
  // light.
  put("AGENTS.md", read("AGENTS.md") + "an edit nobody approved\n");
  const fs::path out = out_folder();
  const Answer packet = controller.make_packet("memory/INDEX.md", out / "packet");
  EXPECT_EQ(packet["ok"], false);
  // The flag tells the page that the light held the output back, as opposed to a note that cannot
  // be used. The sentence is a fixed opening followed by the light's own reason.
  EXPECT_EQ(packet["red"], true);
  EXPECT_TRUE(packet["error"].get<std::string>().starts_with(std::string(outputs::RED_PACKET) + "changed, and"))
      << packet.dump();
  EXPECT_FALSE(packet.contains("status"));
  const Answer stamp = controller.stamp_pdf("memory/INDEX.md", out / "stamp");
  EXPECT_EQ(stamp["red"], true);
  EXPECT_TRUE(stamp["error"].get<std::string>().starts_with(outputs::RED_STAMP));
  EXPECT_EQ(controller.make_stamp("memory/INDEX.md")["red"], true);
  // Not even an empty folder may be left behind by the packet or the stamp.
  EXPECT_TRUE(files_under(out).empty());
}

// On a green light a refusal can only be about what was asked for, so the engine's own file gets
// the "not_a_note" flag in place of "red".
TEST_F(PageActionsTest, OutputsOnAGreenRecordAnswerTheirOwnRecords) {
  connect();
  Controller controller(page_inputs());
  const fs::path out = out_folder();
  const Answer own = controller.make_packet("engine.json", out / "packet");
  EXPECT_EQ(own["ok"], false);
  EXPECT_EQ(own["not_a_note"], true) << own.dump();
  const Answer unnamed = controller.make_packet("", out / "packet");
  EXPECT_TRUE(unnamed["error"].get<std::string>().starts_with("No court packet was made: ")) << unnamed.dump();
  // Checked before make_proof, which does write into this folder.
  EXPECT_TRUE(files_under(out).empty());

  const Answer stamp = controller.make_stamp("memory/INDEX.md");
  EXPECT_EQ(stamp["ok"], true) << stamp.dump();
  EXPECT_FALSE(stamp.contains("status"));
  const Answer proof = controller.make_proof(out);
  EXPECT_EQ(proof["ok"], true) << proof.dump();
  EXPECT_FALSE(files_under(out).empty());
  // A folder that is not there is the bundle's refusal, in the page's words.
  const Answer nowhere = controller.make_proof(out / "not-there");
  EXPECT_EQ(nowhere["ok"], false);
  EXPECT_TRUE(nowhere["error"].get<std::string>().starts_with("No proof bundle was made: ")) << nowhere.dump();
}

TEST_F(PageActionsTest, AnInstructionFileIsEditedAsTextWithTheReason) {
  connect();
  Controller controller(page_inputs());
  const std::size_t before = rows().size();
  // The new text arrives as JSON, so a number can reach the controller; it is refused before a row
  // is written.
  EXPECT_EQ(controller.edit_spine("AGENTS.md", 5, "why"),
            (Answer{{"ok", false}, {"error", "the new text must be text"}}));
  EXPECT_EQ(rows().size(), before);
  const Answer edited = controller.edit_spine("AGENTS.md", "# Be brief\n", "shorter   answers");
  ASSERT_EQ(edited["ok"], true) << edited.dump();
  const nlohmann::json row = rows().back();
  EXPECT_EQ(edited["row"], row["seq"]);
  EXPECT_EQ(row["by"], "person");
  // Runs of spaces in the reason are closed up before it is sealed: "shorter   answers" becomes
  // "shorter answers". The file's text, in contrast, must be kept exactly, with its line end. A
  // reason of one space is refused.
  EXPECT_EQ(row["reason"], "shorter answers");
  EXPECT_EQ(read("AGENTS.md"), "# Be brief\n");
  EXPECT_EQ(controller.edit_spine("AGENTS.md", "x\n", " ")["ok"], false);
}

TEST_F(PageActionsTest, RepairWithNothingToRepairRefusesWithTheStatus) {
  connect();
  Controller controller(page_inputs());
  const Answer answer = controller.repair_trace();
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], guard::NOTHING_TO_REPAIR);
  // This refusal does carry the light, where the one thrown inside act does not.
  EXPECT_TRUE(answer.contains("status"));
}

// An agent must be connected for this to prove anything: without one the light is grey both during
// the pause and after it.
TEST_F(PageActionsTest, ResumeEndsThePauseAndAnswersTheStatusRecord) {
  connect();
  Controller controller(page_inputs());
  EXPECT_EQ(controller.pause().state(), State::GREY);
  const nlohmann::ordered_json record = controller.resume_checking();
  EXPECT_EQ(record["state"], "green") << record.dump();
  EXPECT_FALSE(controller.paused());
}

TEST_F(PageActionsTest, TheConnectPageNamesTheAgent) {
  connect();
  Controller controller(page_inputs());
  Answer info = controller.connect_info();
  ASSERT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["agent"], "A");
  EXPECT_EQ(info["line"], "Connected: Claude Code");
  EXPECT_EQ(info["backups"], (root() / "connect" / "backups").string());
  // The agent's name is read from engine.json at each call, and a file that cannot be parsed gives
  // an empty name rather than an exception.
  put("engine.json", "{ not json");
  EXPECT_EQ(controller.connect_info()["agent"], "");
}

// A scheduler that will not take a job, as a Windows computer's can refuse.
class RefusingScheduler : public Scheduler {
 public:
  void create(const std::string&, const Schedule&, const std::vector<std::string>&) override {
    // Thrown from create, the one call here that fails, so setup reaches the scheduler and has to
    // deal with its refusal.
    throw Error(ErrorKind::system, "the scheduler is away");
  }
  std::vector<std::string> list() override { return {}; }
  void remove(const std::string&) override {}
  // A fixed answer, so the test runs the same way on whichever system it is built for.
  std::string_view system() const override { return "windows"; }
};

// An engine folder not set up yet, beside the fixture's.
class FirstSetupTest : public PageActionsTest {
 protected:
  void SetUp() override {
    PageActionsTest::SetUp();
    fs::create_directories(fresh_root());
    // Made only after its folder exists, and after the base SetUp; the optional lets the fixture
    // be built before either.
    fresh.emplace(fresh_root());
  }
  fs::path fresh_root() const { return folder.path() / "fresh"; }
  ControllerInputs fresh_inputs() {
    ControllerInputs given = page_inputs();
    // A borrowed pointer to the fixture's member. It stays good because each test's controller is
    // a local and is gone before the fixture is.
    given.engine = {&*fresh, ""};
    return given;
  }
  std::optional<Engine> fresh;
};

TEST_F(FirstSetupTest, NamesAreCheckedBeforeAnythingIsWritten) {
  Controller controller(fresh_inputs());
  // The arguments are the person's name, the agent's name, the backup folder and the reason for
  // starting again; a JSON null means not given. The empty agent name is the one at fault here.
  const Answer answer = controller.setup_from_window("Ana", "", nullptr, nullptr);
  EXPECT_EQ(answer["ok"], false);
  const std::string error = answer["error"];
  EXPECT_TRUE(error.starts_with("Setup did not finish: the agent's name")) << error;
  EXPECT_FALSE(answer.contains("wipe"));
  EXPECT_TRUE(files_under(fresh_root()).empty());
}

TEST_F(FirstSetupTest, WithoutAFolderTheSuggestedOneIsUsed) {
  Controller controller(fresh_inputs());
  // A folder of spaces alone is treated like one not given, so the suggestion is used.
  const Answer answer = controller.setup_from_window("Ana", "Bo", "   ", nullptr);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(backup::read_settings(*fresh).folder, home.path() / "Documents" / "Pelorin backup");
  // No scheduler here: no line about one.
  for (const auto& line : answer["lines"]) {
    EXPECT_FALSE(line.get<std::string>().starts_with("scheduled:")) << line;
    EXPECT_FALSE(line.get<std::string>().starts_with("not scheduled:")) << line;
  }
  EXPECT_TRUE(answer.contains("status"));
}

TEST_F(FirstSetupTest, ASchedulersRefusalIsOnlyALineOfTheReport) {
  ControllerInputs given = fresh_inputs();
  given.scheduler = std::make_shared<RefusingScheduler>();
  Controller controller(std::move(given));
  // The job is the extra part of setup: its failure leaves ok true, and the scheduler's own words
  // are kept in the report's last line.
  const Answer answer = controller.setup_from_window("Ana", "Bo", nullptr, nullptr);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const std::string last = answer["lines"].back();
  EXPECT_TRUE(last.starts_with("not scheduled: ")) << last;
  EXPECT_NE(last.find("the scheduler is away"), std::string::npos) << last;
}

// Neither a typed folder nor a suggestion is left, so setup has no place for the backup copy. The
// sentence nests three causes: setup's opening, the missing suggestion, and the system's "no
// profile".
TEST_F(FirstSetupTest, WithoutADocumentsFolderItIsRefusedBeforeAnythingIsWritten) {
  ControllerInputs given = fresh_inputs();
  given.documents.reset();
  given.documents_error = "no profile";
  Controller controller(std::move(given));
  const Answer answer = controller.setup_from_window("Ana", "Bo", nullptr, nullptr);
  EXPECT_EQ(answer["error"],
            "Setup did not finish: type a folder for the backup copy, outside the memory folder; none could be "
            "suggested (your Documents folder could not be found: no profile)");
  EXPECT_TRUE(files_under(fresh_root()).empty());
}

TEST_F(FirstSetupTest, AWipedRecordIsOfferedTheReasonAndThenStartsAgain) {
  Controller controller(fresh_inputs());
  ASSERT_EQ(controller.setup_from_window("Ana", "Bo", (home.path() / "b").string(), nullptr)["ok"], true);
  // The seals, their head and their log are removed together, while the rest of the set-up folder
  // and the backup copy in "b" stay.
  fs::remove_all(fresh_root() / "sealed");
  fs::remove(fresh_root() / "seal_head.json");
  fs::remove(fresh_root() / "seal_log.txt");
  // The names may be left out now, since the first setup gave them. "wipe" marks this refusal as
  // one that a reason can clear, and the last call differs from this one by that reason alone.
  const Answer refused = controller.setup_from_window(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["wipe"], true) << refused.dump();
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("Setup did not finish: ")) << refused.dump();
  const Answer again = controller.setup_from_window(nullptr, nullptr, nullptr, "a new disk");
  EXPECT_EQ(again["ok"], true) << again.dump();
}

}  // namespace
}  // namespace desktop::testing
