// Verify since a checkpoint: both roads give the full verify's answer, the vouched road reads
// only the rows after the checkpoint, and the lines say what became of the checkpoint.
#include "seal/verify/verify_since.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "seal/core/problem_codes.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/store/switch_sealing.h"
#include "seal/tests/problem_lists.h"
#include "seal/witness/pin_step.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace std::chrono_literals;

// Runs verify_since against stores on disk and holds its two roads to the findings of full_verify.
// The fixture keeps the pins and the checkpoint beside the store root, moves a shared clock before
// its writes and pins, and offers a fresh StoreCore where cached state could hide what was read.
// The vouched road depends on an order: rows, a pin, a checkpoint, then a second pin carrying that
// checkpoint's mark, and new rows after it. save_rows and rechain change the ledger behind the
// store's back, so a test can choose whether the chain still fits.
class VerifySinceTest : public StoreTest {
 protected:
  std::filesystem::path pins() const { return scratch_.path() / "pins"; }
  std::filesystem::path cp() const { return scratch_.path() / "cp.json"; }

  void writes(int count, const std::string& prefix = "n") {
    for (int i = 0; i < count; ++i) {
      advance(1min);
      // The file names repeat after three while the text keeps changing, so writes(6) gives n0.md,
      // n1.md and n2.md two rows each, and the ledger holds notes with more than one row.
      store().write(prefix + std::to_string(i % 3) + ".md", "text " + prefix + std::to_string(i));
    }
  }
  PinKept pin_now(std::optional<CheckpointMark> mark = std::nullopt) {
    advance(1min);
    return pin(store(), PinOptions{.pins_folder = pins(), .checkpoint = mark});
  }
  // A store as a new process sees it: no leaf cache, no counters.
  std::unique_ptr<StoreCore> fresh() {
    // The clock is read through the fixture at each call, so a later advance() is seen here too,
    // and the object must not outlive the test.
    return std::make_unique<StoreCore>(store_root(), [this] { return now_; });
  }
  // Rows, a plain pin, a first checkpoint, a pin that records it, then more rows.
  std::int64_t pinned_checkpoint(int later_rows) {
    writes(6);
    pin_now();
    // No checkpoint exists yet, so this is a full verify that writes the first one, at six rows.
    Outcome first = verify_since(store(), cp(), SinceOptions{.against_pins = pins()});
    // The index into the list is evaluated only when the expectation fails, so an empty list is
    // not indexed.
    EXPECT_TRUE(first.problems.empty()) << lines_in(first.problems)[0];
    EXPECT_TRUE(first.advanced);
    // The mark goes into a pin made after the checkpoint. Without this second pin nothing vouches
    // for the checkpoint, and later calls would take the full road.
    pin_now(first.pin_record());
    writes(later_rows, "m");
    // The size is both the number of rows covered and the position of the first row after them: at
    // size 6, the new rows start at row 6.
    return Json::parse(read_text(cp()))["size"].get<std::int64_t>();
  }
  void save_rows(const std::vector<Row>& rows) {
    std::string text;
    // Rows go out in the canonical form with a line ending each, so a spoiled ledger is judged for
    // its contents and not for its text form.
    for (const Row& r : rows) text += canonical(r) + "\n";
    write_text(store_root() / "ledger.jsonl", text);
  }
  static void rechain(std::vector<Row>& rows, std::size_t from) {
    for (std::size_t i = from; i < rows.size(); ++i) {
      // Going forward matters: each row takes its prev from the chain just made for the row
      // before. The row ahead of the starting one keeps its chain and must already be right.
      rows[i]["prev"] = i == 0 ? Json(GENESIS) : rows[i - 1]["chain"];
      // The old chain value is dropped first, so that it cannot enter the new one, which is made
      // over the row with its new prev.
      rows[i].erase("chain");
      rows[i]["chain"] = chain_of(rows[i]);
    }
  }
};

TEST_F(VerifySinceTest, VouchedRoadReadsOnlyTheNewRowsAndAdvances) {
  // Six rows lie under the checkpoint and four after it, so at is 6 and total is 10. The expected
  // parse count is 10 - 6 + 1 = 5, and the new rows are 6 to 9.
  const std::int64_t at = pinned_checkpoint(4);
  const std::int64_t total = static_cast<std::int64_t>(rows().size());
  auto other = fresh();
  Outcome out = verify_since(*other, cp(), SinceOptions{.against_pins = pins()});
  EXPECT_EQ(lines_in(out.problems), std::vector<std::string>{});
  ASSERT_TRUE(out.trusted.has_value());
  EXPECT_TRUE(out.trusted->starts_with("pin-"));
  EXPECT_FALSE(out.read_all);
  EXPECT_TRUE(out.incremental);
  EXPECT_TRUE(out.advanced);
  EXPECT_EQ(out.size, total);
  // Only the rows after the checkpoint, and its tip, were parsed; the store's own readers
  // never read the ledger.
  EXPECT_EQ(out.parsed, total - at + 1);
  // Both counters belong to the store object's own readers, which is why a fresh object is used:
  // counts left by earlier calls would blur the zeroes.
  EXPECT_EQ(other->verify_stats().rows, 0);
  EXPECT_EQ(other->head_stats().leaves, 0);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "checkpoint: pin " + *out.trusted +
                              " records this checkpoint, so only the rows after it were read, rows " +
                              std::to_string(at) + " to " + std::to_string(total - 1) +
                              " are new since it, advanced to " + std::to_string(total) + " rows");
  const Json written = Json::parse(*out.written);
  EXPECT_EQ(written["size"], total);
  // What the vouched road carried on is what a full read of the ledger gives.
  auto third = fresh();
  // The second checkpoint path has no file yet, which forces a full read with the same pins and
  // gives an independent value for each carried field.
  Outcome full = verify_since(*third, scratch_.path() / "cp2.json", SinceOptions{.against_pins = pins()});
  const Json again = Json::parse(*full.written);
  // Fields that depend on the checkpoint before, such as previous_head, are not in this list,
  // since the two files have different histories.
  for (const char* key : {"size", "bytes", "sha256", "head", "frontier", "state", "last", "days"})
    EXPECT_EQ(written[key], again[key]) << key;
  // The full read parsed every row.
  EXPECT_EQ(third->verify_stats().rows, total);
}

TEST_F(VerifySinceTest, TheTwoRoadsReportWhatAFullVerifyReports) {
  struct Case {
    const char* name;
    // Called with the checkpoint's size, once the pinned checkpoint and its four later rows are in
    // place.
    std::function<void(std::int64_t)> spoil;
    const char* first_code;  // the checkpoint's own problem, put first; empty for none
    bool vouched;            // the vouched road answers
  };
  // With the checkpoint at 6 and ten rows in all, the cases touch row 3 before it and row 7 after
  // it, or cut the ledger to 4 rows, below the checkpoint's size.
  const std::vector<Case> cases = {
      {"clean", [](std::int64_t) {}, "", true},
      {"rows added since", [this](std::int64_t) { writes(3, "z"); }, "", true},
      {"a row edited before the checkpoint",
       [this](std::int64_t at) {
         auto all = rows();
         all[static_cast<std::size_t>(at - 3)]["size"] = 999;
         save_rows(all);
       },
       codes::CHECKPOINT_MISMATCH, false},
      {"a row edited after the checkpoint",
       [this](std::int64_t at) {
         auto all = rows();
         all[static_cast<std::size_t>(at + 1)]["size"] = 999;
         save_rows(all);
       },
       "", true},
      {"a cut ledger",
       [this](std::int64_t at) {
         auto all = rows();
         all.resize(static_cast<std::size_t>(at - 2));
         save_rows(all);
       },
       codes::CHECKPOINT_MISMATCH, false},
      {"a rewritten and re-chained ledger",
       [this](std::int64_t) {
         auto all = rows();
         all[2]["size"] = 999;
         // With every chain from row 2 made again, the rows agree with each other, so the chain by
         // itself no longer shows the edit.
         rechain(all, 2);
         save_rows(all);
       },
       codes::CHECKPOINT_MISMATCH, false},
      {"a deleted pin the checkpoint compared",
       [this](std::int64_t) {
         std::set<std::string> names;
         // The set sorts the names, because a directory is listed in no fixed order.
         for (const auto& e : std::filesystem::directory_iterator(pins())) names.insert(e.path().filename().string());
         std::filesystem::remove(pins() / *names.begin());  // the oldest, which the checkpoint compared
       },
       codes::PIN_VANISHED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one scratch folder, so the ledger, pins, checkpoint and pin pointer of the
    // last case are cleared first.
    std::filesystem::remove_all(store_root());
    std::filesystem::remove_all(pins());
    std::filesystem::remove(cp());
    std::filesystem::remove(pointer_path(pins()));
    // The store object goes with its folder, or what it holds of the old ledger would carry into
    // the next case.
    store_.reset();
    const std::int64_t at = pinned_checkpoint(4);
    c.spoil(at);
    auto one = fresh();
    // With replace off the existing checkpoint stays as it is, so no case may report an advance.
    // Each verify gets its own store object, so neither gains from what the other read.
    Outcome since = verify_since(*one, cp(), SinceOptions{.against_pins = pins(), .replace = false});
    auto two = fresh();
    Outcome full = full_verify(*two, pins());
    Problems rest = since.problems;
    // An empty string stands for no checkpoint problem, so its first character is the test. The
    // checkpoint's own problem is taken off before the comparison, since a full verify knows
    // nothing of the checkpoint.
    if (*c.first_code) {
      // This has to stop the test, since front() on an empty list is undefined.
      ASSERT_FALSE(rest.empty());
      EXPECT_EQ(rest.front().code, c.first_code);
      rest.erase(rest.begin());
    }
    EXPECT_EQ(lines_in(rest), lines_in(full.problems));
    EXPECT_EQ(since.windows, full.windows);
    EXPECT_EQ(since.size, full.size);
    EXPECT_EQ(!since.read_all, c.vouched);
    if (c.vouched) {
      EXPECT_EQ(one->verify_stats().rows, 0);
    }
    EXPECT_FALSE(since.advanced);
  }
}

// A witnesses list sealed before the checkpoint sets the floor a later list is judged by: the
// vouched road finds it again by its bytes and reports the lowered list a full verify reports.
TEST_F(VerifySinceTest, TheSwitchRowsBeforeTheCheckpointStillCount) {
  // These rows and the witnesses list come before the six rows that pinned_checkpoint writes,
  // which puts the list under the checkpoint.
  writes(2);
  seal_witnesses(store(), {std::string(64, 'a'), std::string(64, 'b')}, 2);
  pinned_checkpoint(1);
  std::vector<Row> all = rows();
  Row lowered;
  // The sealed row is copied as a template, so the forged one keeps its other fields and differs
  // in the list, position, time and chain.
  for (const Row& row : all)
    if (row.contains("witnesses")) lowered = row;
  ASSERT_FALSE(lowered.is_null());
  lowered["witnesses"] = {{"k", 1}, {"keys", {std::string(64, 'a')}}, {"n", 1}};
  // Taken before the push, the row count is the position the new row will have.
  lowered["seq"] = all.size();
  // The clock moves on so that the row is not dated before the one ahead of it, which would bring
  // in a time order problem as well.
  advance(1min);
  lowered["ts"] = format_ts(now_);
  all.push_back(lowered);
  // Only the added row is chained again. The rows under the checkpoint keep their bytes, so it
  // still matches and the vouched road stays open.
  rechain(all, all.size() - 1);
  save_rows(all);
  Outcome since = verify_since(*fresh(), cp(), SinceOptions{.against_pins = pins(), .replace = false});
  Outcome full = full_verify(*fresh(), pins());
  EXPECT_FALSE(since.read_all);
  ASSERT_FALSE(full.problems.empty());
  EXPECT_EQ(full.problems.back().code, "WITNESSES_LOWERED") << lines_in(full.problems).back();
  EXPECT_EQ(lines_in(since.problems), lines_in(full.problems));
}

TEST_F(VerifySinceTest, LinesOfTheFullRoad) {
  // Three rows now and two more below put the first checkpoint at 3, so the new rows are 3 to 4
  // and the next size is 5.
  writes(3);
  // No checkpoint yet: one is written, even with replace off.
  Outcome first = verify_since(store(), cp(), SinceOptions{.replace = false});
  EXPECT_EQ(first.lines, (std::vector<std::string>{"checkpoint: none at cp.json yet, ran a full verify",
                                                   "checkpoint: advanced to 3 rows"}));
  writes(2);
  // A checkpoint and new rows, no pins compared: compared and kept.
  Outcome kept = verify_since(store(), cp(), SinceOptions{.replace = false});
  EXPECT_EQ(kept.lines,
            (std::vector<std::string>{
                "checkpoint: no pins are compared in this verify, so no pin can vouch for the checkpoint; ran a full "
                "verify, give --against-pins to read only the new rows",
                "checkpoint: agrees with the store, rows 3 to 4 are new since it; left as it is, since only the "
                "witness runner replaces a checkpoint, so that the pin it makes next records the new one"}));
  EXPECT_FALSE(kept.advanced);
  // Incremental says that the checkpoint agreed and new rows were told apart from old ones; it
  // holds here although a full verify ran and nothing was written.
  EXPECT_TRUE(kept.incremental);
  // With replace on it advances.
  Outcome moved = verify_since(store(), cp());
  EXPECT_EQ(moved.lines.back(), "checkpoint: agrees with the store, rows 3 to 4 are new since it, advanced to 5 rows");
  // With no new rows the checkpoint is still written again, and its previous_head links it to the
  // one it replaced.
  Outcome again = verify_since(store(), cp());
  EXPECT_EQ(again.lines.back(), "checkpoint: agrees with the store, no new rows after it, written again at 5 rows");
  EXPECT_EQ(Json::parse(*again.written)["previous_head"], Json::parse(*moved.written)["head"]);
  // advance off writes nothing.
  writes(1);
  // A sixth row exists by now, so unchanged bytes show that the file stayed at 5 rows even though
  // there was something to advance to.
  const std::string before = read_text(cp());
  Outcome left = verify_since(store(), cp(), SinceOptions{.advance = false});
  EXPECT_EQ(left.lines.back(), "checkpoint: left as it was at 5 rows, nothing written");
  EXPECT_EQ(read_text(cp()), before);
}

TEST_F(VerifySinceTest, AFileThatCannotBeUsedIsAProblemAndNeverReplaced) {
  writes(2);
  write_text(cp(), "{\"checkpoint\": 6, \"spec\": \"6\", \"note\": 1}\n");
  // Default options would replace a usable checkpoint, so the unchanged file at the end shows that
  // the unknown field is what holds it back.
  Outcome out = verify_since(store(), cp());
  ASSERT_FALSE(out.problems.empty());
  EXPECT_EQ(out.problems[0].line(),
            "CHECKPOINT_MISMATCH: the checkpoint cp.json disagrees with the store, unreadable checkpoint: it holds a "
            "field this layout does not have: note; the lines after this one are a full verify");
  // The rows themselves verify without a problem, so the checkpoint's is the only one.
  EXPECT_EQ(out.problems.size(), 1u);
  EXPECT_EQ(out.lines.back(),
            "checkpoint: not advanced, it disagrees with the store; keep it for whoever looks into this, and move it "
            "aside to start a new one");
  EXPECT_EQ(read_text(cp()), "{\"checkpoint\": 6, \"spec\": \"6\", \"note\": 1}\n");
}

TEST_F(VerifySinceTest, AnOlderLayoutIsReportedAndOnlyTheRunnerReplacesIt) {
  writes(2);
  write_text(cp(), "{\"checkpoint\": 5}\n");
  // An older layout is no problem, only a line, but with replace off the file stays even though
  // nothing in it was used.
  Outcome kept = verify_since(store(), cp(), SinceOptions{.replace = false});
  EXPECT_TRUE(kept.problems.empty());
  EXPECT_EQ(kept.lines.front(),
            "checkpoint: cp.json has the older layout version 5, written by an earlier version of this package, which "
            "this code no longer reads; nothing in it was used, ran a full verify");
  EXPECT_EQ(kept.lines.back(),
            "checkpoint: left as it is, since only the witness runner replaces a checkpoint; its next round writes "
            "one in the current layout");
  EXPECT_EQ(read_text(cp()), "{\"checkpoint\": 5}\n");
  // The defaults allow a replacement, which is how the runner's call differs from the one above.
  Outcome runner = verify_since(store(), cp());
  EXPECT_TRUE(runner.advanced);
  EXPECT_EQ(runner.lines.back(), "checkpoint: advanced to 2 rows");
}

TEST_F(VerifySinceTest, PlacesACheckpointMayNotLie) {
  writes(1);
  std::filesystem::create_directories(pins());
  // A checkpoint inside the pins folder is refused by throwing, while one inside the store is a
  // problem beside a full verify, and a missing parent folder gives only a line.
  EXPECT_EQ(refusal([&] { verify_since(store(), pins() / "cp.json", SinceOptions{.pins_home = pins()}); }),
            "the checkpoint " + (pins() / "cp.json").string() + " is inside the pins folder " + pins().string() +
                ", where seal never puts a file");
  Outcome inside_store = verify_since(store(), store_root() / "cp.json");
  ASSERT_EQ(inside_store.problems.size(), 1u);
  EXPECT_EQ(inside_store.problems[0].code, codes::CHECKPOINT_INSIDE_STORE);
  EXPECT_EQ(inside_store.lines,
            std::vector<std::string>{"checkpoint: refused, it must live outside the store root; ran a full verify"});
  EXPECT_FALSE(std::filesystem::exists(store_root() / "cp.json"));
  Outcome no_folder = verify_since(store(), scratch_.path() / "nowhere" / "cp.json");
  EXPECT_EQ(no_folder.lines,
            std::vector<std::string>{"checkpoint: the folder " + (scratch_.path() / "nowhere").string() +
                                     " does not exist, ran a full verify and wrote no checkpoint"});
  EXPECT_EQ(refusal([&] { verify_since(store(), cp(), SinceOptions{.cadence = 0}); }),
            "the cadence must be a whole number of seconds above zero, not 0");
}

TEST_F(VerifySinceTest, AChangedCheckpointThatAPinRecordedIsUsedForNothing) {
  pinned_checkpoint(2);
  Json object = Json::parse(read_text(cp()));
  // One carried value changes and the file is encoded again, so it still reads as a checkpoint.
  // What gives it away is the pin that recorded it earlier.
  object["state"]["seq"]["offset"] = 5;
  write_text(cp(), encode_checkpoint(object));
  Outcome out = verify_since(*fresh(), cp(), SinceOptions{.against_pins = pins()});
  ASSERT_FALSE(out.problems.empty());
  EXPECT_EQ(out.problems[0].code, codes::CHECKPOINT_MISMATCH);
  EXPECT_NE(out.problems[0].message.find("checkpoint changed after it was pinned: pin "), std::string::npos);
  EXPECT_TRUE(out.read_all);
}

TEST_F(VerifySinceTest, TrustOffReadsEveryRowAndWritesNothingNotEvenALockFile) {
  pinned_checkpoint(2);
  // Cleared so that a lock file found at the end could only come from the call under test.
  std::filesystem::remove(checkpoint_lock_path(cp()));
  const std::string before = read_text(cp());
  auto other = fresh();
  // The pin does record this checkpoint, but with trust off that does not shorten the read. With
  // advance off too, the file stays at 6 rows while the ledger has 8.
  Outcome out = verify_since(*other, cp(), SinceOptions{.against_pins = pins(), .advance = false, .trust = false});
  EXPECT_TRUE(out.problems.empty());
  EXPECT_TRUE(out.read_all);
  EXPECT_NE(out.lines[0].find("but a pin is unsigned and vouches for nothing here; ran a full verify"),
            std::string::npos);
  EXPECT_GT(other->verify_stats().rows, 0);
  EXPECT_EQ(out.lines.back(), "checkpoint: left as it was at 6 rows, nothing written");
  EXPECT_FALSE(std::filesystem::exists(checkpoint_lock_path(cp())));
  EXPECT_EQ(read_text(cp()), before);
}

TEST_F(VerifySinceTest, AnotherPackageVersionIsComparedAndKept) {
  writes(2);
  ASSERT_TRUE(verify_since(store(), cp()).advanced);
  Json object = Json::parse(read_text(cp()));
  // Only the package version differs, so the checkpoint still describes these rows. It is set
  // aside because another version may have judged them by other rules.
  object["package"] = "1.0.0";
  write_text(cp(), encode_checkpoint(object));
  writes(1);
  Outcome kept = verify_since(store(), cp(), SinceOptions{.replace = false});
  EXPECT_TRUE(kept.problems.empty());
  EXPECT_EQ(kept.lines.front(),
            "checkpoint: cp.json was written by package version 1.0.0, not 1.4.1, which may judge the rows before it "
            "differently; nothing it carries was used, ran a full verify");
  EXPECT_FALSE(kept.advanced);
  Outcome runner = verify_since(store(), cp());
  EXPECT_TRUE(runner.advanced);
  EXPECT_EQ(Json::parse(read_text(cp()))["package"], "1.4.1");
}

TEST_F(VerifySinceTest, ALastLineWithoutItsEndIsReportedAndNoCheckpointIsWritten) {
  writes(2);
  // The temporary stream closes at the end of this statement, so the cut line is in the file
  // before verify reads it.
  std::ofstream(store_root() / "ledger.jsonl", std::ios::app) << "{\"cut";
  Outcome out = verify_since(store(), cp());
  EXPECT_FALSE(out.problems.empty());
  EXPECT_FALSE(out.advanced);
  EXPECT_FALSE(std::filesystem::exists(cp()));
  // The checkpoint adds no problem of its own here; the findings are those of a plain full verify.
  EXPECT_EQ(lines_in(out.problems), lines_in(full_verify(*fresh()).problems));
}

TEST_F(VerifySinceTest, ATighterCadenceReadsEveryRow) {
  writes(2);
  // Each wait is 5400 seconds. The default cadence of 3600 allows 7200 seconds of silence, so the
  // wait between the two heartbeats passes, but a cadence of 60 allows only 120.
  advance(90min);
  ASSERT_TRUE(store().heartbeat(3600));
  advance(90min);
  ASSERT_TRUE(store().heartbeat(3600));
  pin_now();
  Outcome first = verify_since(store(), cp(), SinceOptions{.against_pins = pins()});
  ASSERT_TRUE(first.advanced);
  pin_now(first.pin_record());
  writes(1, "m");
  // The silence now too long lies before the checkpoint, and the carried state cannot say which
  // rows it falls between, so even a vouched checkpoint leads to a full read.
  Outcome out = verify_since(*fresh(), cp(), SinceOptions{.against_pins = pins(), .cadence = 60, .replace = false});
  EXPECT_TRUE(out.read_all);
  EXPECT_NE(out.lines[0].find("needs rows or tree nodes from before it"), std::string::npos);
}

}  // namespace
}  // namespace seal::testing
