// The pin step over a real store: its namespace, every shape it writes read back through the
// pins folder reader, and the pins it leaves compared with the ledger after an honest
// growth and after a rewrite.
#include "seal/witness/pin_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "seal/contract/ledger_head.h"
#include "seal/evidence/pin_checks.h"
#include "seal/evidence/pin_view.h"
#include "seal/evidence/pins_folder.h"
#include "seal/store/day_folds.h"
#include "seal/tests/pin_ledger.h"
#include "seal/tests/problem_lists.h"
#include "seal/tests/store_fixture.h"
#include "seal/verify/fold_checks.h"
#include "seal/witness/pin_files.h"
#include "seal/witness/pin_sinks.h"

namespace seal {
namespace {

using testing::lines_in;

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Runs pin() over stores whose clock the test moves, then judges the result by working out head,
// tree root and fold again from the store's own rows. pin() settles the namespace first, which may
// append rows, and takes the head after that, so a later refusal can leave new rows but no pin.
// write_notes() supplies rows and fold_days() the folds file, which has to be written before a pin
// that should name a fold. The last test forges a copy of the rows and leaves the store as it is.
class PinStep : public testing::StoreTest {
 protected:
  fs::path pins() { return store_root() / "pins"; }
  void write_notes(int count) {
    // Each call starts again at n0.md with the same texts, and the store adds a row all the same:
    // write_notes(3) followed by write_notes(2) gives 5 rows.
    for (int i = 0; i < count; ++i) {
      store().write("n" + std::to_string(i) + ".md", "text " + std::to_string(i));
      advance(std::chrono::seconds(1));
    }
  }
  // The ledger as a reader sees it, for the checks.
  RowsView view() { return RowsView(rows()); }
  // A ledger written before rows carried a namespace: three chained rows, none naming one.
  std::vector<Row> write_unnamed_ledger(const fs::path& root) {
    testing::TestLedger old;
    for (int i = 0; i < 3; ++i) old.add("2026-10-17T08:00:0" + std::to_string(i) + ".000000Z");
    std::string text;
    for (const Json& row : old.rows) text += row.dump() + "\n";
    fs::create_directories(root);
    write_text(root / "ledger.jsonl", text);
    return old.rows;
  }
  // Writes the folds of every day before today, as the runner folds days that have ended.
  std::vector<FoldLine> fold_days() {
    const std::vector<Row> all = rows();
    const Days days = Days::of(all);
    // The first fold is chained to GENESIS and each later one to the fold before it, so every call
    // rebuilds the file from the first day.
    std::string text, prev = GENESIS;
    for (const std::string& day : days.days()) {
      // Dates written year first compare as text in time order, and the break relies on days()
      // giving them in that order.
      if (day >= format_ts(now_).substr(0, 10)) break;
      const Json row = fold_row(days.body(day), prev);
      text += fold_line(row);
      prev = row["chain"].get<std::string>();
    }
    write_text(store_root() / "folds.jsonl", text);
    return read_folds(store_root() / "folds.jsonl");
  }
};

TEST_F(PinStep, TakesItsNamespaceByTheRule) {
  EXPECT_EQ(refusal([&] { pin(store()); }),
            "namespace: the store has sealed no namespace, and none was given; its next write or pin seals one, or run "
            "seal namespace NAME");
  EXPECT_FALSE(fs::exists(pins()));

  write_notes(2);  // the first row seals "store"
  // A name other than the sealed one is refused, not taken as a replacement, and the refusal comes
  // before a pins folder is made.
  EXPECT_NE(refusal([&] { pin(store(), {.ns = "other"}); }), "(no refusal)");
  EXPECT_FALSE(fs::exists(pins()));
  EXPECT_EQ(pin(store()).record["namespace"], "store");

  MirrorSink sink(pins(), {scratch_.path() / "away"}, "store");
  const PinKept kept = pin(store(), {.sink = &sink});
  EXPECT_TRUE(fs::exists(scratch_.path() / "away" / kept.path.filename()));
  // The pointer file lies beside the pins folder, not in it, and is made from both the name and
  // the bytes of the pin just written.
  EXPECT_EQ(read_text(store_root() / "pins.newest.json"),
            pointer_bytes(kept.path.filename().string(), read_text(kept.path)));
}

TEST_F(PinStep, EveryShapeWrittenReadsBack) {
  write_notes(3);
  // The rows' day has to end before fold_days() runs: without this step no fold would be written
  // and folds.back() below would have nothing to read.
  advance(std::chrono::hours(24));
  const std::vector<FoldLine> folds = fold_days();
  const CheckpointMark mark{"2026-10-17T09:00:02.500000Z", std::string(64, 'a'), std::string(64, 'b'), 123};
  struct Shape {
    const char* what;
    bool checkpoint, mirror;
  };
  const std::vector<Shape> shapes = {{"plain", false, false},
                                     {"with a checkpoint", true, false},
                                     {"mirrored", false, true},
                                     {"mirrored with a checkpoint", true, true}};
  for (const Shape& shape : shapes) {
    // A new folder for each shape keeps the earlier pins out, so exactly one entry can be
    // expected.
    testing::ScratchFolder place;
    const fs::path folder = place / "pins";
    // Declared out here so that the sink outlives the pin() call that gets its address; shapes
    // without a mirror pass a null pointer.
    std::optional<MirrorSink> mirror;
    if (shape.mirror) mirror.emplace(folder, std::vector<fs::path>{place / "away"}, "store");
    // Moves the clock by the smallest step a timestamp shows, so each shape's pin has its own
    // date.
    advance(std::chrono::microseconds(1));
    const PinKept kept = pin(store(), {.pins_folder = folder,
                                       .checkpoint = shape.checkpoint ? std::optional(mark) : std::nullopt,
                                       .sink = mirror ? &*mirror : nullptr});
    const std::string name = kept.path.filename().string();
    EXPECT_EQ(name, stem_of(kept.record) + ".json");
    EXPECT_EQ(read_text(kept.path), pin_bytes(kept.record)) << shape.what;

    const std::vector<Row> all = rows();
    // Built from the rows and folds, not from kept.record, so a mistake in making the record
    // cannot hide by being read back unchanged.
    const PinRecord expected{format_ts(now_),
                             3,
                             head_after(3, all.back())["chain"],
                             tree_of(all).root(),
                             PinFold{(*folds.back())["day"], (*folds.back())["digest"], (*folds.back())["chain"]},
                             shape.checkpoint ? std::optional(mark) : std::nullopt};
    const PinsRead read = read_pins_hashed(folder);
    ASSERT_EQ(read.entries.size(), 1u) << shape.what;  // an agreeing send file adds no entry
    EXPECT_EQ(read.entries[0].record, expected) << shape.what;
    EXPECT_EQ(read.files.size(), shape.mirror ? 2u : 1u) << shape.what;
    const auto [through_pointer, problem] = newest_pin(folder);
    EXPECT_FALSE(problem) << shape.what;
    ASSERT_TRUE(through_pointer) << shape.what;
    EXPECT_EQ(through_pointer->entries, read.entries) << shape.what;
    if (shape.mirror) {
      // The send file carries the pin less its checkpoint. The away folder holds the full pin, as
      // its entries must equal those of the pins folder.
      PinRecord sent = expected;
      sent.checkpoint.reset();
      EXPECT_EQ(read_send(read_text(folder / send_name(name)), send_name(name)), sent) << shape.what;
      EXPECT_EQ(read_pins_hashed(place / "away").entries, read.entries) << shape.what;
    }
    EXPECT_EQ(lines_in(pin_problems(view(), folds, folder)), std::vector<std::string>{}) << shape.what;
  }
}

TEST_F(PinStep, AStoreWithRowsAndNoNamespaceSealsOneFirstAndThePinCoversIt) {
  struct Case {
    const char* folder;
    std::optional<std::string> given;
    std::optional<std::string> pinned_as;  // a pin of this ledger kept under that namespace
    std::string sealed, reason;
  };
  // The name comes from the folder when nothing else gives one, from the caller when given, and
  // from an earlier pin when its head fits the ledger; the reason text sets that last case apart.
  const std::vector<Case> cases = {
      {"plain-store", std::nullopt, std::nullopt, "plain-store",
       "namespace sealed as plain-store; no pin or receipt named one"},
      {"given-store", "team", std::nullopt, "team", "namespace sealed as team; no pin or receipt named one"},
      {"pinned-store", std::nullopt, "old", "old", "namespace sealed as old, the one its pins and receipts name"},
  };
  for (const Case& c : cases) {
    const fs::path root = scratch_.path() / c.folder;
    const std::vector<Row> before = write_unnamed_ledger(root);
    if (c.pinned_as) {
      fs::create_directories(root / "pins");
      // This pin holds just a namespace and the true head after the 3 rows. That match is what
      // lets its name count, unlike the unrelated head in the next test.
      write_text(root / "pins" / "pin-20261017T080005000000Z.json",
                 Json{{"namespace", *c.pinned_as}, {"head", head_after(3, before.back())}}.dump());
    }
    StoreCore kept(root, [this] { return now_; });
    const PinKept pinned = pin(kept, {.ns = c.given});

    std::vector<Row> after;
    for (const LedgerLine& line : kept.rows()) after.push_back(line.json());
    // The 3 old rows, the pause that seals the name and the resume after it make 5.
    ASSERT_EQ(after.size(), 5u) << c.folder;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << c.folder;
    EXPECT_EQ(after[3]["kind"], "pause") << c.folder;
    EXPECT_EQ(after[3]["namespace"], c.sealed) << c.folder;
    EXPECT_EQ(after[3]["reason"], c.reason) << c.folder;
    EXPECT_EQ(after[4]["kind"], "resume") << c.folder;
    EXPECT_EQ(pinned.record["namespace"], c.sealed) << c.folder;
    // A head over all 5 rows shows that it is taken after the sealing; one taken before would
    // cover 3 and leave the pause and resume unpinned.
    EXPECT_EQ(pinned.record["head"], head_after(5, after.back())) << c.folder;
    EXPECT_EQ(pinned.record["root_n"], 5) << c.folder;
    EXPECT_EQ(pinned.record["root"], tree_of(after).root()) << c.folder;
    // A second pin finds the namespace sealed and adds no rows.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(pin(kept).record["head"]["n"], 5) << c.folder;
  }
}

TEST_F(PinStep, TheNamespaceSealingsRefusalsPassOnAndItsRowsOutliveALaterRefusal) {
  // Pins naming another namespace, none of whose heads is one of this ledger: nothing is
  // sealed and nothing pinned.
  write_unnamed_ledger(store_root());
  fs::create_directories(pins());
  // The head claims 2 rows, which a ledger of 3 could have had, so it is the chain and not the
  // size that fails to match.
  write_text(
      pins() / "pin-20261017T080005000000Z.json",
      Json{{"namespace", "other"}, {"head", {{"chain", std::string(64, 'a')}, {"kind", "head"}, {"n", 2}, {"v", 1}}}}
          .dump());
  const std::string unrelated = ledger_text();
  EXPECT_TRUE(
      refusal([&] { pin(store()); })
          .starts_with("pins or receipts kept for this store name other, not store, and none of them shows this "
                       "ledger was witnessed under it"));
  EXPECT_EQ(ledger_text(), unrelated);
  fs::remove_all(pins());

  // A folds file ending in an unreadable line refuses the pin after the namespace was
  // sealed; the pause and resume stay.
  write_text(store_root() / "folds.jsonl", "{not a fold\n");
  EXPECT_EQ(refusal([&] { pin(store()); }),
            "fold 0, the latest fold, is not a readable fold, so no pin was written, run verify");
  EXPECT_FALSE(fs::exists(pins()));
  const std::vector<Row> after = rows();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[3]["namespace"], "store");
  EXPECT_EQ(after[4]["kind"], "resume");
}

TEST_F(PinStep, AStoreKeptAcrossPinsHashesOnlyTheNewRows) {
  write_notes(3);
  pin(store());
  // Taken after the first pin, so what is added later is the cost of the second alone: no rebuild
  // and 2 leaves, not 5.
  const HeadStats first = store().head_stats();
  write_notes(2);
  advance(std::chrono::seconds(1));
  const PinKept second = pin(store());
  EXPECT_EQ(store().head_stats().rebuilds, first.rebuilds);
  EXPECT_EQ(store().head_stats().leaves, first.leaves + 2);
  EXPECT_EQ(second.record["root"], tree_of(rows()).root());
  EXPECT_EQ(second.record["head"], head_after(5, rows().back()));
}

TEST_F(PinStep, TheLastRowIsTheLedgersLastLineAsAReaderSplitsIt) {
  write_notes(2);
  const std::string ledger = ledger_text();
  // Searching from size() - 2 skips the final line feed and finds the one before the last row.
  // With two rows of 1 byte, 4 bytes in all, the search starts at 2, finds the feed at 1, and the
  // row starts at 2.
  const std::string last_row = ledger.substr(ledger.rfind('\n', ledger.size() - 2) + 1);
  const std::string no_pin = "is not a readable row with a chain, so no pin was written, run verify";
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;  // empty: the pin is written, its head over the rows the bytes hold
  };
  // The store holds rows 0 and 1, so an added line is row 2. A full row that lacks its line feed
  // still counts as a row, and CR LF ends one as LF does; an empty or oversized last line refuses
  // the pin and is not skipped.
  const std::vector<Case> cases = {
      {"an empty line after the last row", ledger + "\n", "the ledger tip, row 2, " + no_pin},
      {"a last row cut off before its line ending", ledger + last_row.substr(0, last_row.size() - 1), ""},
      {"a last row ending in CR LF", ledger.substr(0, ledger.size() - 1) + "\r\n", ""},
      {"a last line longer than the largest row", ledger + std::string(MAX_ROW_BYTES + 1, 'x') + "\n",
       "the ledger tip, row 2, " + no_pin},
      {"a last line of only line endings past the largest row", ledger + std::string(MAX_ROW_BYTES + 3, '\r'),
       "the ledger tip, row 2, " + no_pin},
  };
  for (const Case& c : cases) {
    write_text(store_root() / "ledger.jsonl", c.bytes);
    // The expectations inside are reached when pin() does not refuse. They count by rows(), which
    // gives 3 for the row without its line ending and 2 for CR LF.
    const std::string got = refusal([&] {
      const PinKept kept = pin(store());
      const std::vector<Row> all = rows();
      EXPECT_EQ(kept.record["head"], head_after(static_cast<std::int64_t>(all.size()), all.back())) << c.what;
      EXPECT_EQ(kept.record["root"], tree_of(all).root()) << c.what;
    });
    EXPECT_EQ(got, c.refusal.empty() ? "(no refusal)" : c.refusal) << c.what;
    advance(std::chrono::seconds(1));
  }
}

TEST_F(PinStep, RefusesAFoldsFileEndingInAnUnreadableLine) {
  write_notes(2);
  advance(std::chrono::hours(24));
  fold_days();
  // fold_days() wrote one fold, number 0, so the broken line is fold 1. The readable fold before
  // it is not used in its place.
  std::ofstream(store_root() / "folds.jsonl", std::ios::app) << "{not a fold\n";
  EXPECT_EQ(refusal([&] { pin(store()); }),
            "fold 1, the latest fold, is not a readable fold, so no pin was written, run verify");
  EXPECT_FALSE(fs::exists(pins()));
}

TEST_F(PinStep, EveryPinBeforeARewriteDisagreesAndAnHonestGrowthPasses) {
  write_notes(2);
  pin(store());
  write_notes(2);
  // Moves to the next day, so fold_days() below can fold the day of the first 4 rows while the 3
  // rows written next belong to a day still open.
  advance(std::chrono::hours(24));
  pin(store());
  write_notes(3);
  std::vector<FoldLine> folds = fold_days();
  const PinKept last = pin(store());
  write_notes(2);  // grows after its pins

  EXPECT_EQ(lines_in(pin_problems(view(), folds, pins())), std::vector<std::string>{});
  advance(std::chrono::milliseconds(2500));
  // The last two notes moved the clock 2 seconds and the step above 2.5, so the age of 4.5 is told
  // as 4; 9 rows less the 7 pinned leave 2.
  EXPECT_EQ(pin_status(static_cast<std::int64_t>(rows().size()), pins(), now_),
            "pins: newest pin " + last.path.filename().string() + " made " + last.record["at"].get<std::string>() +
                ", 4 seconds ago; pins cover rows 0 to 6, 2 rows after that no pin has seen");

  // Row 1 is rewritten and every row after it chained again: each of the three pins disagrees.
  std::vector<Row> forged = rows();
  forged[1]["sha256"] = sha256_hex("forged");
  // Row 1 keeps its prev, as row 0 is untouched. prev has to be set before chain_of() runs, since
  // the chain is what carries a change on to the next row.
  for (std::size_t i = 1; i < forged.size(); ++i) {
    forged[i]["prev"] = forged[i - 1]["chain"];
    forged[i]["chain"] = chain_of(forged[i]);
  }
  const Problems found = pin_problems(RowsView(forged), folds, pins());
  // The pins cover 2, 4 and 7 rows, so even the first saw row 1; it leads the one problem and the
  // other two are counted in it.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "PIN_DISAGREES");
  EXPECT_TRUE(found[0].message.starts_with("rewritten after the fact: first disagreeing pin is pin-"))
      << found[0].message;
  EXPECT_TRUE(found[0].message.ends_with(", and 2 later pins disagree too")) << found[0].message;
}

}  // namespace
}  // namespace seal
