// Replay of the ledger against a witness export the witness library's objects make up.
#include "seal/evidence/export_replay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "witness_maker.h"

namespace seal::testing {
namespace {

class ExportReplay : public WitnessedStoreTest {
 protected:
  std::filesystem::path folder() const { return scratch_.path() / "export"; }
  // Rewrites the export from maker_ on each call, which picks up changes to maker_.rows but undoes
  // edits made to the files. Tests that alter a file on disk therefore call against_export
  // directly. A missing key means the witness's own, whereas a missing ns is passed on as missing.
  ExportAnswer replay_now(std::optional<std::string> ns = "store", std::optional<std::string> key = std::nullopt,
                          bool with_receipts = true) {
    maker_.write(folder());
    return against_export(folder(), ns, key ? key : witness_.key_id(), store(),
                          with_receipts ? std::optional(receipts()) : std::nullopt);
  }
  ExportMaker maker_{witness_, 0x61};
};

TEST_F(ExportReplay, AMatchingExportWithItsReceiptAgrees) {
  write_rows(4);
  maker_.pin("store", 2, chain_at(2));
  maker_.pin("store", 4, chain_at(4));
  // Names the newest row, witness_seq 2 at n 4. Without such a receipt the answer would not be
  // AGREES, as the last call of this test shows.
  receipt(4, 2);
  write_text(receipts() / "witness.json", "{\"v\":2}\n");  // never taken for a receipt
  const ExportAnswer a = replay_now();
  EXPECT_EQ(a.answer, "AGREES");
  EXPECT_EQ(a.row, "current: may proceed");
  EXPECT_FALSE(a.problem);
  // Stops the test here if the report is too short, since the checks below index into lines, also
  // from its end.
  ASSERT_GE(a.lines.size(), 3u);
  EXPECT_EQ(a.lines[0], "witness export: " + folder().string() + ", witness key_id " + witness_.key_id());
  EXPECT_EQ(a.lines[2],
            "witness export: every row's chain and pin signature check; 1 rows named by a receipt the witness signed");
  EXPECT_EQ(a.lines[a.lines.size() - 2], "witness export: replay table row: current: may proceed");
  EXPECT_EQ(a.lines.back(), "witness export: AGREES");
  // The same given as the path of its index, and without the receipt.
  EXPECT_EQ(against_export(folder() / "index.json", "store", witness_.key_id(), store(), receipts()).answer, "AGREES");
  // Passes no receipts folder at all. The rows still match the ledger, but only a signed receipt
  // ties the newest row to the witness.
  const ExportAnswer bare = replay_now("store", std::nullopt, false);
  EXPECT_EQ(bare.first, "COULD NOT CHECK at receipt");
  EXPECT_EQ(bare.problem->line(),
            "WITNESS_COULD_NOT_CHECK: witness export: COULD NOT CHECK at receipt: no receipt the witness signed names "
            "the newest row, witness_seq 2; the export's rows are not signed by the witness, so the row alone proves "
            "nothing");
}

TEST_F(ExportReplay, TheNewestPinBehindOrAheadOfTheLedgerCannotBeChecked) {
  write_rows(4);
  // The chain at n 3 matches, yet the ledger already has 4 rows, so the pin speaks for an earlier
  // state. No receipt is filed either, but the answer names n.
  maker_.pin("store", 3, chain_at(3));
  ExportAnswer a = replay_now();
  EXPECT_EQ(a.first, "COULD NOT CHECK at n");
  EXPECT_EQ(a.row, "the past: REFUSE as permission, keep as evidence");
  // This pin is now the newest, and n 6 is past the ledger's 4 rows, so there is no chain to
  // compare it with.
  maker_.pin("store", 6, std::string(64, 'c'));
  a = replay_now();
  EXPECT_EQ(a.first, "COULD NOT CHECK at n");
  EXPECT_EQ(a.row, "unknown: REFUSE");
}

TEST_F(ExportReplay, ALedgerRewrittenUnderAnOlderPinDisagreesEvenWhenTheNewestIsAhead) {
  write_rows(4);
  // The pin at n 2 can be compared and has the wrong chain; the one at n 9 is past the 4 rows. The
  // proven mismatch must win over the pin that cannot be checked.
  maker_.pin("store", 2, std::string(64, 'd'));
  maker_.pin("store", 9, std::string(64, 'e'));
  const ExportAnswer a = replay_now();
  EXPECT_EQ(a.first, "DISAGREES at chain");
  EXPECT_EQ(a.row, "n equal, chain differs: REFUSE, field chain (the ledger was rewritten)");
  EXPECT_EQ(a.problem->code, "WITNESS_DISAGREES");
}

TEST_F(ExportReplay, EachFaultOfTheExportNamesItsField) {
  write_rows(3);
  maker_.pin("store", 1, chain_at(1));
  maker_.pin("store", 3, chain_at(3));
  EXPECT_EQ(replay_now("store", other_.key_id()).first, "DISAGREES at key_id");
  // The namespace has to be named even though the export holds just one.
  EXPECT_EQ(replay_now(std::nullopt).first, "COULD NOT CHECK at namespace");
  EXPECT_EQ(replay_now("other").reason, "the export holds no pin for namespace other");

  // A receipt for a row the export lacks, then one with another head than its row.
  write_text(receipts() / "store.7.json", witness_.receipt_bytes("store", 3, chain_at(3), 7));
  // The export has rows 1 and 2 of store, so witness_seq 7 has no row to be compared with.
  EXPECT_EQ(replay_now().first, "COULD NOT CHECK at receipt store.7.json witness_seq");
  // Each fault is taken away before the next is set up, so that every answer comes from one fault
  // alone.
  std::filesystem::remove(receipts() / "store.7.json");
  // Row 1 pins n 1, but this receipt gives witness_seq 1 the head at n 2. The receipt is signed
  // and the row is not, so this is a disagreement and not a failure to check.
  write_text(receipts() / "store.1.json", witness_.receipt_bytes("store", 2, chain_at(2), 1));
  const ExportAnswer head = replay_now();
  EXPECT_EQ(head.first, "DISAGREES at head");
  EXPECT_EQ(head.reason,
            "the witness signed a receipt for witness_seq 1 with another head than the export holds there; "
            "the export was changed after it");
  std::filesystem::remove(receipts() / "store.1.json");
  write_text(receipts() / "store.1.json", "{}");
  EXPECT_EQ(replay_now().first, "COULD NOT CHECK at receipt store.1.json kind");
  std::filesystem::remove(receipts() / "store.1.json");

  // The statement of another witness.
  maker_.write(folder());
  write_text(folder() / "statement.json", other_.statement_bytes());
  EXPECT_EQ(against_export(folder(), "store", witness_.key_id(), store(), receipts()).first,
            "COULD NOT CHECK at statement.key_id");

  // A row with a seventh member; two pins with the same n; the index naming another newest row.
  auto rows = maker_.rows;
  maker_.rows["store"][0]["note"] = "x";
  EXPECT_EQ(replay_now().first, "COULD NOT CHECK at pins/store.json row 1 note");
  maker_.rows = rows;
  // Becomes row 3 with the n of row 2. It is refused although its chain is right, because n may
  // not repeat within a namespace.
  maker_.pin("store", 3, chain_at(3));
  EXPECT_EQ(replay_now().first, "COULD NOT CHECK at pins/store.json row 3 pin.head.n");
  maker_.rows = rows;
  // Puts the two good rows back on disk, where the last replay left three, before the index alone
  // is replaced.
  maker_.write(folder());
  // Names row 1 as the newest of store while the pins file ends with row 2. Canonical bytes are
  // used so that the index gets past the check on its form.
  write_text(folder() / "index.json",
             wc::canonical(witness::Json(
                 witness::JsonObject{{"key_id", witness_.key_id()},
                                     {"kind", "witness_export"},
                                     {"namespaces", witness::Json(witness::JsonObject{{"store", rows["store"][0]}})},
                                     {"v", 2}})));
  EXPECT_EQ(against_export(folder(), "store", witness_.key_id(), store(), receipts()).first,
            "COULD NOT CHECK at namespaces");
  write_text(folder() / "index.json",
             wc::canonical(witness::Json(witness::JsonObject{{"key_id", witness_.key_id()},
                                                             {"kind", "witness_export"},
                                                             {"namespaces", witness::Json(witness::JsonObject{})},
                                                             {"v", 1}})));
  // The index also lacks store, but the answer names v, so the version is checked before the
  // namespaces.
  EXPECT_EQ(against_export(folder(), "store", witness_.key_id(), store(), receipts()).first, "COULD NOT CHECK at v");
}

TEST_F(ExportReplay, PinsOfTwoOwnersAndHostileExportFilesCannotBeChecked) {
  write_rows(3);
  maker_.pin("store", 1, chain_at(1));
  ExportMaker second(witness_, 0x62);
  // Row 1 keeps the pin maker_ made and second adds row 2, so one namespace holds pins under two
  // keys and the fault is named at row 2.
  second.rows = maker_.rows;
  second.pin("store", 2, chain_at(2));
  second.write(folder());
  EXPECT_EQ(against_export(folder(), "store", witness_.key_id(), store(), receipts()).first,
            "COULD NOT CHECK at pins/store.json row 2 pin.key_id");
  // An index that is a link, and one that is not its canonical bytes.
  maker_.write(folder());
  std::filesystem::rename(folder() / "index.json", folder() / "real.json");
  // The link leads to the genuine index, so the refusal is due to the link and not to the content.
  std::filesystem::create_symlink(folder() / "real.json", folder() / "index.json");
  ExportAnswer a = against_export(folder(), "store", witness_.key_id(), store(), receipts());
  EXPECT_EQ(a.first, "COULD NOT CHECK at index");
  EXPECT_EQ(a.reason, (folder() / "index.json").string() + " cannot be read");
  // Deletes the link itself and not its target; real.json is read on the next line.
  std::filesystem::remove(folder() / "index.json");
  // A leading space leaves the JSON value the same and changes only the bytes.
  write_text(folder() / "index.json", " " + read_text(folder() / "real.json"));
  a = against_export(folder(), "store", witness_.key_id(), store(), receipts());
  EXPECT_EQ(a.reason, (folder() / "index.json").string() +
                          " is not its canonical bytes, as the witness writes every export file");
}

TEST_F(ExportReplay, HostileExportFilesGetTheirProblemNeverACrashOrAHang) {
  write_rows(2);
  maker_.pin("store", 2, chain_at(2));
  maker_.write(folder());
  // Does not write the export again, so the files put in place below stay as they are.
  const auto answer = [&] { return against_export(folder(), "store", witness_.key_id(), store(), receipts()); };
  // A pipe planted at the rows' name.
  std::filesystem::remove(folder() / "pins" / "store.json");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here. ASSERT is
  // used because without the pipe the next check would test something else.
  ASSERT_EQ(::mkfifo((folder() / "pins" / "store.json").c_str(), 0600), 0);
  EXPECT_EQ(answer().reason, (folder() / "pins" / "store.json").string() + " cannot be read");
  // Nesting far deeper than any export holds, and bytes that are not UTF-8.
  std::filesystem::remove(folder() / "pins" / "store.json");
  // The brackets balance and the 400000 bytes are far under the size cap, so depth is what is
  // tried. The pipe had to be removed first, as writing to it could block.
  write_text(folder() / "pins" / "store.json", std::string(200000, '[') + std::string(200000, ']'));
  EXPECT_EQ(answer().first, "COULD NOT CHECK at pins/store.json");
  // The byte c3 opens a two-byte sequence, but 28 is not a continuation byte. The deeply nested
  // pins file is still there, so this answer also shows that the statement is read before the
  // pins.
  write_text(folder() / "statement.json", "\"\xc3\x28\"");
  EXPECT_EQ(answer().reason, "is not valid UTF-8");
  // One byte past the cap of an export file.
  write_text(folder() / "index.json", "");
  // Grows the empty file to 67108865 bytes without the test building that much text. The bad
  // statement is still in place, so the index is seen to be checked first.
  std::filesystem::resize_file(folder() / "index.json", MAX_EXPORT_FILE_BYTES + 1);
  EXPECT_EQ(answer().reason, (folder() / "index.json").string() + " is larger than 67108864 bytes");
}

}  // namespace
}  // namespace seal::testing
