// The record verdict over a table of stores made in-process: which pins count, the verdict's
// word and fields, when it only waits for a pin, and the problem objects it carries.
#include "mcp_door/seal_door/verdict/verdict.h"

#include "door_fixture.h"

namespace door_testing {
namespace {

using door::DoorProblem;
using door::Verdict;

class VerdictTest : public DoorFixture {
 protected:
  Verdict verdict(const std::optional<std::string>& note = std::nullopt) {
    door::Door door = make_door();
    seal::Store s = door.open_store();
    return door::take_verdict(door, s, note);
  }
  void three_rows() {
    write("a.md", "one");
    write("b.md", "two");
    write("c.md", "three");
  }
  static std::vector<std::string> codes(const Verdict& v) {
    std::vector<std::string> out;
    for (const DoorProblem& p : v.problems) out.push_back(p.code.value_or("null"));
    return out;
  }
  static std::vector<std::string> keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, _] : object.items()) out.push_back(key);
    return out;
  }
};

TEST_F(VerdictTest, RowsWithNoPinWaitOnlyForAnOutsideCopy) {
  three_rows();
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "NO_OUTSIDE_COPY");
  EXPECT_FALSE(v.pins_age_seconds);
  EXPECT_FALSE(v.outside_copy);
  EXPECT_TRUE(door::only_waits(v));
  EXPECT_TRUE(door::holds(v));
  EXPECT_EQ(v.line,
            "no outside copy: the store passes its own check, but its 3 rows have no pin kept outside the "
            "store, so nothing outside it vouches for them");
  EXPECT_EQ(v.pins, "no outside copy: no pin in " + (engine() / "pins").string() + "; the last pin was not checked");
  EXPECT_EQ(keys(v.object()),
            (std::vector<std::string>{"verdict", "problems", "pins", "line", "pins_age_seconds", "outside_copy"}));
}

TEST_F(VerdictTest, AnAgreeingOutsidePinIsOkUpToFourteenDaysOld) {
  three_rows();
  later(1);
  pin();
  const seal::Moment pinned = now;
  struct Case {
    std::int64_t age;
    std::string word;
  };
  for (const Case& c : {Case{0, "OK"}, Case{1209600, "OK"}, Case{1209601, "STALE_PIN"}}) {
    now = pinned + std::chrono::seconds(c.age);
    const Verdict v = verdict();
    EXPECT_EQ(v.word, c.word) << c.age;
    EXPECT_EQ(v.pins_age_seconds, c.age);
    EXPECT_TRUE(v.outside_copy);
    EXPECT_TRUE(door::holds(v)) << c.age;
    if (c.word == "OK") {
      EXPECT_TRUE(v.problems.empty());
      EXPECT_EQ(keys(v.object()),
                (std::vector<std::string>{"verdict", "problems", "pins", "pins_age_seconds", "outside_copy"}));
      EXPECT_EQ(v.pins, "compared against the pins kept outside the store in " + (engine() / "pins").string() +
                            "; the newest is " + std::to_string(c.age) + " seconds old");
    } else {
      EXPECT_EQ(codes(v), std::vector<std::string>{"PINS_STALE"});
      EXPECT_TRUE(door::only_waits(v));
      EXPECT_EQ(v.line,
                "nothing disagrees, but the newest pin kept outside the store is 1209601 seconds old, more "
                "than the limit of 1209600 (14 days, two pin cadences): the rows written since have no "
                "outside copy");
      EXPECT_EQ(keys(v.object()),
                (std::vector<std::string>{"verdict", "problems", "pins", "pins_age_seconds", "outside_copy", "line"}));
    }
  }
}

TEST_F(VerdictTest, ANewestPinFromTheFutureIsAClockAPersonMustLookAt) {
  three_rows();
  later(10);
  pin();
  later(-1);  // one second before the pin was made
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "STALE_PIN");
  EXPECT_EQ(v.pins_age_seconds, -1);
  EXPECT_EQ(codes(v), std::vector<std::string>{"PINS_STALE"});
  EXPECT_FALSE(door::only_waits(v));
  EXPECT_FALSE(door::holds(v));
  EXPECT_FALSE(v.line);
  // A fraction of a second ahead is still ahead: the age rounds toward minus infinity.
  now += std::chrono::microseconds(999999);
  EXPECT_EQ(verdict().pins_age_seconds, -1);
}

TEST_F(VerdictTest, ALedgerEmptiedAfterAPinSawRowsIsNeverEmpty) {
  three_rows();
  later(1);
  pin();
  write_file(root() / "ledger.jsonl", "");
  for (const char* note : {"a.md", "b.md", "c.md"}) fs::remove(root() / "notes" / note);
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "STALE_PIN");
  EXPECT_NE(std::find(codes(v).begin(), codes(v).end(), "PIN_DISAGREES"), codes(v).end()) << v.object().dump();
  EXPECT_EQ(v.line,
            "a pin kept outside the store names rows and the store has none: the store was emptied or "
            "replaced after that pin, so this is never called EMPTY");
  EXPECT_FALSE(door::holds(v));
}

TEST_F(VerdictTest, AnEmptyStoreVouchesForNothing) {
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "EMPTY");
  EXPECT_EQ(v.pins, "not compared: the store has no rows");
  EXPECT_EQ(v.line, "the store has no rows yet: nothing has been sealed, so nothing is vouched for");
  EXPECT_FALSE(door::holds(v));
  EXPECT_EQ(keys(v.object()),
            (std::vector<std::string>{"verdict", "problems", "line", "pins", "pins_age_seconds", "outside_copy"}));
}

TEST_F(VerdictTest, PinsInsideTheStoreAreComparedButNeverCount) {
  three_rows();
  later(1);
  pin(root() / "pins");
  Verdict v = verdict();
  EXPECT_EQ(v.word, "NO_OUTSIDE_COPY");
  EXPECT_NE(v.pins.find("the pins inside the store (pins/ in the store folder) do not count, since what can rewrite "
                        "the ledger can rewrite them"),
            std::string::npos)
      << v.pins;
  // One that the ledger no longer agrees with is seen all the same.
  write_file(root() / "ledger.jsonl", lines_of(read_file(root() / "ledger.jsonl"))[0] + "\n");
  fs::remove(root() / "notes" / "b.md");
  fs::remove(root() / "notes" / "c.md");
  v = verdict();
  EXPECT_EQ(v.word, "STALE_PIN") << v.object().dump();
  EXPECT_NE(std::find(codes(v).begin(), codes(v).end(), "PIN_DISAGREES"), codes(v).end());
  EXPECT_FALSE(v.outside_copy);
}

TEST_F(VerdictTest, FilesThatAreNotPinsAreNeverReadAsPins) {
  three_rows();
  later(1);
  const seal::PinWritten made = pin();
  write_file(engine() / "pins" / (made.path.stem().string() + ".head.json"), "{\"not\": \"a pin\"}");
  write_file(engine() / "pins" / "notes.json", "[]");
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "OK") << v.object().dump();
}

TEST_F(VerdictTest, PinsNamedInsideTheStoreAreNeverAnOutsideCopy) {
  three_rows();
  later(1);
  pins_setting = root() / "kept";
  pin(root() / "kept");
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "NO_OUTSIDE_COPY");
  EXPECT_FALSE(v.outside_copy);
  EXPECT_NE(v.pins.find("SEAL_PINS names " + (root() / "kept").string() + ", a folder inside the store"),
            std::string::npos)
      << v.pins;
}

TEST_F(VerdictTest, ABrokenRowNamesTheFirstRowAtFault) {
  for (int i = 0; i < 8; ++i) write("n" + std::to_string(i) + ".md", "text " + std::to_string(i));
  std::vector<std::string> rows = lines_of(read_file(root() / "ledger.jsonl"));
  nlohmann::json fourth = nlohmann::json::parse(rows[4]);
  fourth["size"] = 99;  // the row no longer matches its own chain
  rows[4] = fourth.dump();
  std::string ledger;
  for (const std::string& row : rows) ledger += row + "\n";
  write_file(root() / "ledger.jsonl", ledger);
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "BROKEN at ledger row 4") << v.object().dump();
  EXPECT_FALSE(door::holds(v));
  EXPECT_EQ(keys(v.object()),
            (std::vector<std::string>{"verdict", "problems", "pins", "pins_age_seconds", "outside_copy"}));
}

TEST_F(VerdictTest, ANoteProblemTheStoreAlsoFoundIsListedOnce) {
  three_rows();
  write_file(root() / "notes" / "b.md", "changed outside");
  const Verdict v = verdict("b.md");
  ASSERT_TRUE(v.note_problems);
  EXPECT_FALSE(v.note_problems->empty());
  std::vector<DoorProblem> seen;
  for (const DoorProblem& p : v.problems) {
    EXPECT_EQ(std::count(v.problems.begin(), v.problems.end(), p), 1) << p.text;
    seen.push_back(p);
  }
  EXPECT_EQ(v.word.rfind("BROKEN", 0), 0u);
  const door::NoteVerdict own = door::note_verdict(*std::make_unique<seal::Store>(store()), "b.md");
  EXPECT_EQ(own.word.rfind("BROKEN", 0), 0u);
  EXPECT_EQ(own.line.rfind("b.md failed its own check: ", 0), 0u) << own.line;
  const door::NoteVerdict fine = door::note_verdict(*std::make_unique<seal::Store>(store()), "a.md");
  EXPECT_EQ(fine.word, "OK");
  EXPECT_EQ(fine.line, "a.md matches its last ledger row, and the chain under it holds");
}

TEST_F(VerdictTest, ANoteWithNoRowMakesTheVerdictBroken) {
  three_rows();
  const Verdict v = verdict("missing.md");
  EXPECT_EQ(v.word.rfind("BROKEN", 0), 0u);
  EXPECT_EQ(codes(v), std::vector<std::string>{"NO_NOTE"});
}

TEST_F(VerdictTest, ACopiedPinIsComparedButNeverCounts) {
  three_rows();
  later(1);
  pin(engine() / "pins_copied");
  const Verdict v = verdict();
  EXPECT_EQ(v.word, "NO_OUTSIDE_COPY");
  EXPECT_NE(v.pins.find("were copied from inside the store, so they show no origin outside it and do not count"),
            std::string::npos)
      << v.pins;
}

}  // namespace
}  // namespace door_testing
