// What an agent is told when the store does not hold: the red line and whose step is next, the
// person's steps with this store's seal command lines, and the refusals of a new note or a
// correction a person must look at first.
#include "mcp_door/seal_door/verdict/guidance.h"

#include "door_fixture.h"
#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/verdict/refusals.h"
#include "mcp_door/seal_door/verdict/verdict.h"

namespace door_testing {
namespace {

using door::DoorProblem;

bool holds_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class GuidanceTest : public DoorFixture {
 protected:
  door::Guidance guidance(const std::optional<std::string>& note, const door::DoorProblems& problems,
                          const std::optional<std::string>& word = std::nullopt, const door::Verdict* v = nullptr) {
    door::Door door = make_door();
    seal::Store s = door.open_store();
    return door::red_guidance(door, s, note, problems, word, v);
  }
  door::Verdict verdict() {
    door::Door door = make_door();
    seal::Store s = door.open_store();
    return door::take_verdict(door, s);
  }
  std::string seal_line(const std::string& rest) {
    return (settings().program_folder ? settings().program_folder->string() + "/" : std::string()) + "seal --root " +
           root().string() + rest;
  }
  door::Refusal refusal_of(const std::function<void()>& look) {
    try {
      look();
    } catch (const door::Refusal& r) {
      return r;
    }
    ADD_FAILURE() << "nothing was refused";
    return door::Refusal("");
  }
};

TEST_F(GuidanceTest, AVerdictThatOnlyWaitsSaysSoAndWhatMakesAFreshPin) {
  write("a.md", "one");
  const door::Verdict v = verdict();
  const door::Guidance g = guidance(std::nullopt, v.problems, v.word, &v);
  EXPECT_EQ(g.red_line,
            "Not a change to the record: " + *v.line +
                ". record_pin makes a fresh pin, kept outside the store; call record_verify again after it.");
  EXPECT_FALSE(g.person_steps);
}

TEST_F(GuidanceTest, BenignProblemsSayWhatClearsThem) {
  write("a.md", "one");
  EXPECT_EQ(
      guidance("x.md", {DoorProblem{"NO_NOTE", std::nullopt, "x.md", "x.md: no such note and no row for it"}}).red_line,
      "No such note and no row for it: x.md. record_write makes it.");
  EXPECT_EQ(guidance(std::nullopt, {DoorProblem{"UNSEALED_TIP", 0, "a.md", "row 0 was written while paused"}}).red_line,
            "Not a change made outside the store: row 0 was written while paused. The row was written while sealing "
            "was paused; record_correct with a reason clears it.");
}

TEST_F(GuidanceTest, ANotesFileAtFaultGivesThePersonTheLinesForThatNote) {
  write("a.md", "one");
  write_file(root() / "notes" / "a.md", "changed outside");
  const door::Verdict v = verdict();
  ASSERT_FALSE(v.problems.empty());
  const DoorProblem& changed = v.problems.front();
  ASSERT_EQ(changed.code, "FILE_CHANGED");
  door::Guidance g = guidance("a.md", v.problems, v.word, &v);
  EXPECT_EQ(g.red_line, "This needs a person at this computer: a.md failed its own check: " + changed.text +
                            ". Tell the person, and do not write or correct a note to make the check pass. "
                            "docs/ERRORS.md, FILE_CHANGED, says more.");
  ASSERT_TRUE(g.person_steps);
  EXPECT_EQ(*g.person_steps,
            "Restore notes/a.md from a backup and check it against its last ledger row's sha256 "
            "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed and size 3 bytes; or, if the change is "
            "wanted, seal it as it is with: " +
                seal_line(" sync --reason REASON -- a.md") +
                ", or with new text and a reason: " + seal_line(" correct -- a.md REASON TEXT") +
                ". The lines are for a POSIX shell such as Git Bash, not PowerShell.");
  g = guidance("b.md", v.problems, v.word, &v);
  EXPECT_TRUE(holds_text(g.red_line, "a.md failed its check: ")) << g.red_line;
  g = guidance(std::nullopt, {DoorProblem{"FILE_CHANGED", std::nullopt, std::nullopt, "a file changed"}});
  EXPECT_EQ(g.red_line,
            "This needs a person at this computer: a file changed. Tell the person, and do not write or "
            "correct a note to make the check pass. record_verify with that note's name gives the steps "
            "for it. docs/ERRORS.md, FILE_CHANGED, says more.");
  EXPECT_FALSE(g.person_steps);
}

TEST_F(GuidanceTest, ARecordProblemComesBeforeAFileProblem) {
  write("a.md", "one");
  const DoorProblem file{"FILE_CHANGED", std::nullopt, "a.md", "a.md: changed"};
  const DoorProblem chain{"CHAIN_BROKEN", 3, std::nullopt, "row 3: chain broken"};
  door::Guidance g = guidance("a.md", {file, chain});
  EXPECT_EQ(g.red_line,
            "This needs a person at this computer: the record itself is broken: row 3: chain broken. Tell "
            "the person, and do not write or correct a note to make the check pass. docs/ERRORS.md, "
            "CHAIN_BROKEN, says more.");
  EXPECT_EQ(*g.person_steps,
            "Check the whole store with: " + seal_line(" verify") +
                ", and against the pins kept off this computer with: " + seal_line(" verify --against-pins") +
                ". A broken row or chain is not mended by a write or a correction; compare the store "
                "with a backup or a bundle checked earlier, and keep the store as it is until a person "
                "knows what changed. The lines are for a POSIX shell such as Git Bash, not "
                "PowerShell.");
  g = guidance(std::nullopt, {DoorProblem{"PIN_DISAGREES", std::nullopt, std::nullopt, "rewritten"}}, "STALE_PIN");
  EXPECT_TRUE(holds_text(g.red_line, "the store does not agree with a pin kept for it: rewritten.")) << g.red_line;
  g = guidance(std::nullopt, {DoorProblem{std::nullopt, std::nullopt, std::nullopt, "could not compare"}});
  EXPECT_TRUE(g.red_line.ends_with("do not write or correct a note to make the check pass.")) << g.red_line;
}

TEST_F(GuidanceTest, PersonStepsForEachFileCode) {
  write("a.md", "one");
  door::Door door = make_door();
  seal::Store s = door.open_store();
  const std::string shell = " The lines are for a POSIX shell such as Git Bash, not PowerShell.";
  EXPECT_TRUE(holds_text(door::person_steps(door, s, "a.md", "FILE_MISSING"),
                         "; or, if the note should be gone, seal that with: seal remove --root " + root().string() +
                             " --reason REASON -- a.md." + shell));
  EXPECT_EQ(door::person_steps(door, s, "a.md", "FILE_NOT_REMOVED"),
            "If what is at notes/a.md is a file that belongs, seal it as it is with: " +
                seal_line(" sync --reason REASON -- a.md") +
                "; if not, and always for a folder or a link, move it out of the notes folder." + shell);
  EXPECT_EQ(door::person_steps(door, s, "new.md", "NO_ROW"),
            "If notes/new.md belongs, seal it as it is with: " + seal_line(" sync --reason REASON -- new.md") +
                "; if not, and always for a link, move it out of the notes folder." + shell);
  EXPECT_EQ(door::person_steps(door, s, "new.md", "BAD_PATH"),
            "A link on the way to notes/new.md cannot be sealed: replace the link with the real folder or file, from a "
            "backup, check it against its last ledger row's sha256 and size (record_read with rely_on_red=true shows "
            "the row), and verify again." +
                shell);
}

TEST_F(GuidanceTest, AWritesLeftoverIsSetAsideByItsRetryAndItsStepsSaySo) {
  write("a.md", "one");
  write_file(root() / "notes" / "k.md.sealtmp", "half");
  const door::Verdict v = verdict();
  ASSERT_EQ(v.problems.size(), 1u);
  const DoorProblem& leftover = v.problems.front();
  ASSERT_EQ(leftover.code, "NO_ROW");
  const door::Guidance g = guidance(std::nullopt, v.problems, v.word, &v);
  EXPECT_EQ(g.red_line, "This needs a person at this computer: k.md.sealtmp failed its check: " + leftover.text +
                            ". Tell the person, and do not write or correct a note to make the check pass. It is what "
                            "a write of k.md left when it was cut off, never sealed: retrying that write (record_write "
                            "of it, or record_correct when it has rows) sets it aside into quarantine/. "
                            "docs/ERRORS.md, NO_ROW, says more.");
  ASSERT_TRUE(g.person_steps);
  EXPECT_EQ(*g.person_steps,
            "notes/k.md.sealtmp is the temporary file of a write of k.md that was cut off before it finished: it was "
            "never sealed and is no note, so it is never synced. The next write of k.md moves it into quarantine/ "
            "(record_write of it when it has no row, record_correct with a reason when it has; the seal program's "
            "write and correct do the same); or move it out of the notes folder by hand. Then check the whole store "
            "with: " +
                seal_line(" verify") + ". The lines are for a POSIX shell such as Git Bash, not PowerShell.");
  // The name alone is no leftover: a note may end so only with more after it.
  EXPECT_FALSE(door::leftover_of("NO_ROW", ".sealtmp"));
  EXPECT_FALSE(door::leftover_of("FILE_CHANGED", "k.md.sealtmp"));
  EXPECT_EQ(door::leftover_of("NO_ROW", "deep/k.md.sealtmp"), "deep/k.md");

  // Its own note's write goes ahead to the library; another note's waits for the person.
  door::Door door = make_door();
  seal::Store s = door.open_store();
  EXPECT_NO_THROW(door::refuse_on_red(door, s, "k.md"));
  const door::Refusal other = refusal_of([&] { door::refuse_on_red(door, s, "b.md"); });
  EXPECT_EQ(other.fields()["person_steps"], *g.person_steps);
  // Only a plain file is set aside by the write: anything else there still stands in its way.
  fs::remove(root() / "notes" / "k.md.sealtmp");
  fs::create_directories(root() / "notes" / "k.md.sealtmp");
  write_file(root() / "notes" / "k.md.sealtmp" / "x", "x");
  EXPECT_THROW(door::refuse_on_red(door, s, "k.md"), door::Refusal);
}

TEST_F(GuidanceTest, ANameThatDoesNotPrintIsShownEscapedInEverySentence) {
  write("a.md", "one");
  using namespace std::string_literals;
  EXPECT_EQ(guidance("a\0b.md"s, {DoorProblem{"NO_NOTE", std::nullopt, "a\0b.md"s, "no such note"}}).red_line,
            "No such note and no row for it: a\\x00b.md. record_write makes it.");
  door::Guidance g = guidance(
      "x.md", {DoorProblem{"NO_ROW", std::nullopt, "e\x1b[2J.md", "e\x1b[2J.md: file has no row in the ledger"}});
  EXPECT_TRUE(
      g.red_line.starts_with("This needs a person at this computer: e\\x1b[2J.md failed its check: "
                             "e\\x1b[2J.md: file has no row in the ledger."))
      << g.red_line;
  // No command line carries a NUL: the system would end the word there.
  door::Door door = make_door();
  seal::Store s = door.open_store();
  EXPECT_TRUE(door::person_steps(door, s, "a\0b.md"s, "NO_ROW").starts_with("No seal command line is given"));
  // A character that only does not print is escaped where the steps name the file, and kept
  // as it is inside the line, which must name the very file.
  g = guidance("x.md", {DoorProblem{"NO_ROW", std::nullopt, "e\u200b.md", "e\u200b.md: file has no row"}});
  ASSERT_TRUE(g.person_steps);
  EXPECT_EQ(*g.person_steps, "If notes/e\\u200b.md belongs, seal it as it is with: " +
                                 seal_line(" sync --reason REASON -- 'e\u200b.md'") +
                                 "; if not, and always for a link, move it out of the notes folder. The lines are for "
                                 "a POSIX shell such as Git Bash, not PowerShell.");
  const door::Refusal r = door::write_refusal(door, s, "a\0b.md"s, "the sentence");
  EXPECT_EQ(r.sentence(), "the engine refused: the sentence");
}

TEST_F(GuidanceTest, NoLineIsGivenForANameNoQuotingMakesSafe) {
  write("it\u2019s.md", "one");
  door::Door door = make_door();
  seal::Store s = door.open_store();
  EXPECT_EQ(door::person_steps(door, s, "it\u2019s.md", "FILE_CHANGED"),
            "No seal command line is given: this name cannot be quoted safely for PowerShell; use the app or rename "
            "(the note's name or the store's folder holds a character no quoting makes safe to paste). "
            "docs/ERRORS.md, FILE_CHANGED, says what to do.");
  EXPECT_TRUE(door::person_steps(door, s, "it\u2019s.md", std::nullopt).ends_with("safe to paste)."));
}

TEST_F(GuidanceTest, TheAppsOwnStoreMakesItsPinsInTheApp) {
  fs::create_directories(engine() / "sealed");
  write_file(engine() / "engine.json", "{}");
  const door::Door door(engine() / "sealed", settings());
  EXPECT_EQ(door::fresh_pin_line(door),
            "This store is the Pelorin app's own, and the app makes its pins: Pin now in the app makes a fresh one.");
  EXPECT_EQ(door::fresh_pin_line(make_door()),
            "record_pin makes a fresh pin, kept outside the store; call record_verify again after it.");
}

TEST_F(GuidanceTest, AWriteTheLibraryRefusedPointsToACorrection) {
  write("plan.md", "one");
  write("gone.md", "two");
  seal::Sealed(root(), root() / "notes", seal::StoreOptions{.clock = clock()}).remove("gone.md", "not needed");
  door::Door door = make_door();
  seal::Store s = door.open_store();
  door::Refusal r = door::write_refusal(door, s, "Plan.md", "refused by the engine");
  EXPECT_EQ(std::string(r.what()),
            "Plan.md, another spelling of plan.md, already exists in this store (its latest ledger row is 0), so "
            "record_write will not write over it: every change to a sealed note carries its reason, and a write has "
            "none. Nothing was written. To change this note, call record_correct with namespace plan.md, "
            "corrects_row_id 0, the new text, and a reason that says why.");
  EXPECT_EQ(r.fields().dump(),
            R"({"use_instead":"record_correct","corrects_row_id":0,"note":"plan.md","namespace":"Plan.md",)"
            R"("field":"namespace"})");
  r = door::write_refusal(door, s, "plan.md", "x");
  EXPECT_TRUE(std::string(r.what()).starts_with("plan.md already exists in this store (its latest ledger row is 0)"));
  r = door::write_refusal(door, s, "gone.md", "x");
  EXPECT_TRUE(std::string(r.what()).starts_with(
      "gone.md was removed from this store at ledger row 2; its rows are kept, so record_write will not start that "
      "name again"))
      << r.what();
  EXPECT_EQ(r.fields()["corrects_row_id"], 2);
  // A file at the name with no row: the library's own words stand.
  write_file(root() / "notes" / "stray.md", "x");
  r = door::write_refusal(door, s, "stray.md", "stray.md: a file is there with no row");
  EXPECT_EQ(std::string(r.what()), "the engine refused: stray.md: a file is there with no row");
  EXPECT_EQ(r.fields().dump(), R"({"field":"namespace"})");
  // A sealed note whose file changed: a person looks first.
  write_file(root() / "notes" / "plan.md", "changed");
  r = door::write_refusal(door, s, "plan.md", "the note already has a row");
  EXPECT_TRUE(
      std::string(r.what()).starts_with("This needs a person at this computer: plan.md failed its own check "
                                        "(its latest ledger row is 0): "))
      << r.what();
  EXPECT_EQ(r.fields()["note_verdict"], "BROKEN");
  EXPECT_EQ(r.fields()["note_problems"][0]["code"], "FILE_CHANGED");
  EXPECT_TRUE(r.fields().contains("person_steps"));
}

TEST_F(GuidanceTest, TheLooksBeforeANewNoteFailClosed) {
  write("a.md", "one");
  door::Door door = make_door();
  seal::Store s = door.open_store();
  // A store that only waits for a pin takes a new note; so does a name the library refuses itself.
  EXPECT_NO_THROW(door::refuse_on_red(door, s, "new.md"));
  EXPECT_NO_THROW(door::refuse_on_red(door, s, "a.md"));
  door::Refusal r = refusal_of([&] { door::refuse_on_red(door, s, "C:new.md"); });
  EXPECT_TRUE(std::string(r.what()).starts_with("the engine refused: note path must not name a drive")) << r.what();
  // Another note changed outside the store: the store is red, so no new note.
  write_file(root() / "notes" / "a.md", "changed");
  r = refusal_of([&] { door::refuse_on_red(door, s, "new.md"); });
  EXPECT_TRUE(holds_text(r.what(),
                         " Nothing was written: record_write seals no new note while the store's verdict is "
                         "BROKEN at ledger row 0, since a row sealed now would rest on a record that does not hold."))
      << r.what();
  EXPECT_TRUE(std::string(r.what()).starts_with("This needs a person at this computer: a.md failed its check: "));
  for (const char* field :
       {"note", "namespace", "verdict", "problems", "red_line", "pins_age_seconds", "outside_copy", "person_steps"})
    EXPECT_TRUE(r.fields().contains(field)) << field;
  EXPECT_EQ(r.fields()["verdict"], "BROKEN at ledger row 0");
}

TEST_F(GuidanceTest, ABrokenChainRefusesANewNoteAsABrokenRecord) {
  write("a.md", "one");
  write("b.md", "two");
  std::vector<std::string> rows = lines_of(read_file(root() / "ledger.jsonl"));
  nlohmann::json first = nlohmann::json::parse(rows[0]);
  first["size"] = 4;
  write_file(root() / "ledger.jsonl", first.dump() + "\n" + rows[1] + "\n");
  door::Door door = make_door();
  seal::Store s = door.open_store();
  const door::Refusal r = refusal_of([&] { door::refuse_on_red(door, s, "new.md"); });
  EXPECT_TRUE(
      std::string(r.what()).starts_with("This needs a person at this computer: the record itself is broken, "
                                        "under new.md: "))
      << r.what();
  EXPECT_TRUE(holds_text(r.what(), "Nothing was written. No write or correction mends a broken record"));
  EXPECT_EQ(r.fields()["note_verdict"], "BROKEN");
}

TEST_F(GuidanceTest, SealedSpellingsAndWhatTheLibraryWillRefuse) {
  write("Notes/Plan.md", "one");
  door::Door door = make_door();
  seal::Store s = door.open_store();
  const seal::LastRows last = seal::Store::last_rows(s.rows());
  EXPECT_EQ(door::sealed_spelling(door, "Notes/Plan.md", last), "Notes/Plan.md");
  EXPECT_EQ(door::sealed_spelling(door, "notes/plan.md", last), "Notes/Plan.md");
  EXPECT_EQ(door::sealed_spelling(door, "other.md", last), std::nullopt);
  EXPECT_TRUE(door::engine_refuses(door, s, "NOTES/plan.MD"));
  EXPECT_FALSE(door::engine_refuses(door, s, "other.md"));
  fs::create_directories(root() / "notes" / "dir");
  EXPECT_TRUE(door::engine_refuses(door, s, "dir"));
  EXPECT_FALSE(door::engine_refuses(door, s, "C:x"));
  // A name the system resolves through a link is never followed to a sealed note.
  fs::create_directory_symlink(root() / "notes" / "Notes", root() / "notes" / "alias");
  EXPECT_EQ(door::sealed_spelling(door, "alias/Plan.md", last), std::nullopt);
}

TEST_F(GuidanceTest, TheLibrarysOwnReadOfThePinsFolderIsLeftOutBesideFilesThatAreNotPins) {
  write("a.md", "one");
  const door::Door door = make_door();
  door::EnginePins handed = door::engine_pins(door);
  EXPECT_EQ(handed.folder, engine() / "pins") << "a folder that is not there has no pins";
  const seal::PinWritten made = pin();
  handed = door::engine_pins(door);
  EXPECT_EQ(handed.folder, engine() / "pins");
  EXPECT_FALSE(handed.line);
  write_file(engine() / "pins" / "done.complete.json", "{}");
  EXPECT_EQ(door::engine_pins(door).folder, engine() / "pins");
  write_file(engine() / "pins" / (made.path.stem().string() + ".head.json"), "{}");
  handed = door::engine_pins(door);
  EXPECT_FALSE(handed.folder);
  EXPECT_EQ(handed.line, "the pins folder " + (engine() / "pins").string() + " also holds files that are not pins (" +
                             made.path.stem().string() +
                             ".head.json), so the engine's own read of that folder was left out here; the verdict "
                             "compared the pins in it");
  fs::remove_all(engine() / "pins");
  write_file(engine() / "pins", "a file");
  EXPECT_FALSE(door::engine_pins(door).folder);
}

}  // namespace
}  // namespace door_testing
