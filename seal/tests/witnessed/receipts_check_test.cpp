// The witness's receipts against the ledger, with receipts and statements the witness
// library made.
#include "seal/evidence/receipts_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "seal/core/sha256.h"
#include "witness_maker.h"

namespace seal::testing {
namespace {

// Reduces problems to their codes, in the order they were reported, for tests that care about the
// kind of problem and not its wording.
std::vector<std::string> codes(const Problems& problems) {
  std::vector<std::string> out;
  for (const auto& p : problems) out.push_back(p.code);
  return out;
}

// Runs check_receipts over a real store and files on disk. The key id asked for is always that of
// witness_, so whatever other_ signs stands for a different witness.
class ReceiptsCheck : public WitnessedStoreTest {
 protected:
  // Keeps the store's lock until the result is built. Its arguments also have side effects:
  // receipts() creates the folder and statement() writes witness_'s statement if none is there,
  // while one a test has put there stays as it is.
  Witnessed check() {
    auto hold = store().locked();
    return check_receipts(store().ledger(), receipts(), statement(), witness_.key_id(), "store");
  }
};

TEST_F(ReceiptsCheck, AFolderWithoutReceiptsWitnessesNothing) {
  write_rows(3);
  statement();
  write_text(receipts() / "witness.json", "{\"v\":2}\n");
  const Witnessed w = check();
  ASSERT_EQ(w.problems.size(), 1u);
  EXPECT_EQ(w.problems[0].line(), "NOT_WITNESSED: no receipt signed by witness " + witness_.key_id() +
                                      " names a head of this ledger, so none of its 3 rows is witnessed; a pin alone "
                                      "is the seal's own note, never proof");
  // The two files are witness.json and witness_statement.json, since the statement lies in the
  // receipts folder and is counted among the others.
  EXPECT_EQ(w.lines,
            std::vector<std::string>{
                "receipts: 2 other files left alone, receipts of other namespaces and the witness client's own"});
}

// With no rows there is nothing left to be witnessed, so the absence of receipts is no problem
// here, unlike in the test above.
TEST_F(ReceiptsCheck, AnEmptyLedgerWithNoReceiptHasNoProblem) { EXPECT_TRUE(check().problems.empty()); }

TEST_F(ReceiptsCheck, SignedReceiptsNameTheNewestWitnessedHead) {
  write_rows(5);
  receipt(2, 1);
  receipt(4, 2, "2026-10-17T11:00:00Z");
  // Properly signed and with a true chain of this ledger, but made for namespace other. It must
  // not count, which is why two heads are expected below and not three.
  write_text(receipts() / "other.1.json", witness_.receipt_bytes("other", 2, chain_at(2), 1));
  const Witnessed w = check();
  EXPECT_TRUE(w.problems.empty());
  ASSERT_TRUE(w.newest);
  EXPECT_EQ((*w.newest)["n"], 4);
  EXPECT_EQ(w.heads.size(), 2u);
  // The second receipt was given 11:00 while the first kept the default 10:00, so this shows that
  // each time stays with its own receipt.
  EXPECT_EQ(w.received[1].second, "2026-10-17T11:00:00Z");
  EXPECT_EQ(w.lines.back(),
            "receipts: the newest head the witness signed for is n 4; 1 rows after it are not witnessed yet");
}

TEST_F(ReceiptsCheck, AReceiptOfTheEmptyHeadPrintsNoNewestLine) {
  write_rows(2);
  write_text(receipts() / "store.1.json", witness_.receipt_bytes("store", 0, std::string(64, '0'), 1));
  const Witnessed w = check();
  // A receipt for n 0 is accepted as a head of this ledger, yet it covers neither of the 2 rows,
  // so NOT_WITNESSED is still reported.
  EXPECT_EQ(w.heads.size(), 1u);
  EXPECT_EQ(codes(w.problems), std::vector<std::string>{"NOT_WITNESSED"});
}

TEST_F(ReceiptsCheck, EachBadReceiptIsOneProblemAndTheOthersAreStillChecked) {
  write_rows(10);
  // Named for witness_seq 1 but holding 2; signed by another witness; more rows than the
  // ledger has; another chain at n 3; a signature that does not verify.
  write_text(receipts() / "store.1.json", witness_.receipt_bytes("store", 2, chain_at(2), 2));
  // Name and witness_seq agree here, so that only the signing key can be the reason for the
  // refusal.
  write_text(receipts() / "store.2.json", other_.receipt_bytes("store", 2, chain_at(2), 2));
  // n 12 is beyond the 10 rows, so the row count settles it and the made-up chain never shows up
  // in the message.
  write_text(receipts() / "store.3.json", witness_.receipt_bytes("store", 12, std::string(64, 'a'), 3));
  write_text(receipts() / "store.4.json", witness_.receipt_bytes("store", 3, std::string(64, 'b'), 4));
  std::string forged = witness_.receipt_bytes("store", 5, chain_at(5), 5);
  // Overwrites the first two hex digits after the 7 characters that open the sig field. Digits
  // that already are 00 become 11, so the signature always changes, while the JSON and the length
  // of the field stay valid and the failure can only come from verifying it.
  forged.replace(forged.find("\"sig\":\"") + 7, 2,
                 forged.substr(forged.find("\"sig\":\"") + 7, 2) == "00" ? "11" : "00");
  write_text(receipts() / "store.5.json", forged);
  receipt(6, 6);
  const Witnessed w = check();
  std::vector<std::string> lines;
  for (const auto& p : w.problems) lines.push_back(p.line());
  // Five problems from six receipts, and not in file order: unreadable receipts 1, 2 and 5 come
  // first, then 3 and 4, which were read but disagree with the ledger.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "RECEIPT_UNREADABLE: receipt store.1.json: field namespace: it holds a receipt of namespace store "
            "at witness_seq 2, which its name does not say");
  EXPECT_EQ(lines[1], "RECEIPT_UNREADABLE: receipt store.2.json: field key_id: it is signed for witness " +
                          other_.key_id() + ", not witness " + witness_.key_id() + ", the one named");
  EXPECT_EQ(lines[2],
            "RECEIPT_UNREADABLE: receipt store.5.json: field sig: it does not verify under the witness's key");
  EXPECT_EQ(lines[3],
            "RECEIPT_DISAGREES: receipt store.3.json: field n: the witness took n 12 at witness_seq 3, but the "
            "ledger has 10 rows; rows the witness saw are gone");
  EXPECT_EQ(lines[4], "RECEIPT_DISAGREES: receipt store.4.json: field chain: the witness took n 3 with the chain " +
                          std::string(64, 'b') + " at witness_seq 4, the ledger gives " + chain_at(3) +
                          "; the ledger was rewritten after the witness saw it");
  ASSERT_TRUE(w.newest);
  // The good receipt written last wins although store.3.json claims n 12, because a receipt that
  // disagrees with the ledger never becomes the newest head.
  EXPECT_EQ((*w.newest)["n"], 6);
}

TEST_F(ReceiptsCheck, OnlyNamesOfReceiptsAreRead) {
  write_rows(3);
  receipt(3, 1);
  // Not receipt names, whatever they hold.
  for (const char* name : {"store.07.json", "store.1.json.bak", "1.json", "store.json", "witness.json", "x.1.json"})
    write_text(receipts() / name, "not json");
  // Had any of these files been parsed, its text would have shown up as a problem. The 7 left
  // alone are the six from the loop and the statement that check() writes; store.1.json is the one
  // receipt read.
  const Witnessed w = check();
  EXPECT_TRUE(w.problems.empty());
  EXPECT_EQ(w.lines[0],
            "receipts: 7 other files left alone, receipts of other namespaces and the witness client's own");
}

TEST_F(ReceiptsCheck, TheStatementDecidesBeforeAnyReceiptIsRead) {
  write_rows(2);
  receipt(2, 1);
  // Replaces the statement before check() runs. The receipt beside it is good, so the single
  // problem below shows that the wrong statement alone ends the check, without even a
  // NOT_WITNESSED.
  write_text(statement(), other_.statement_bytes());
  Witnessed w = check();
  ASSERT_EQ(w.problems.size(), 1u);
  EXPECT_EQ(w.problems[0].line(), "RECEIPT_UNREADABLE: the witness statement " + statement().string() +
                                      ": field key_id: it is witness " + other_.key_id() + "'s, not witness " +
                                      witness_.key_id() + "'s, the one named");
  // The identity point as the statement's key: weak, whatever its signature.
  const std::string weak = "01" + std::string(62, '0');
  // The key_id is the true hash of this public key, so the statement agrees with itself, although
  // it is not the key_id of witness_.
  write_text(statement(), wc::canonical(witness::Json(witness::JsonObject{{"key_id", sha256_hex(from_hex(weak))},
                                                                          {"kind", "witness_statement"},
                                                                          {"public_key", weak},
                                                                          {"sig", std::string(128, '0')},
                                                                          {"started_at", "2026-01-01T00:00:00Z"},
                                                                          {"v", 1}})));
  w = check();
  // Both the key_id and the signature are wrong here too, yet this is the one code reported, so
  // the key itself is judged ahead of them.
  EXPECT_EQ(codes(w.problems), std::vector<std::string>{"WITNESS_KEY_WEAK"});
  EXPECT_NE(w.problems[0].message.find("field public_key: is a weak key"), std::string::npos);
}

TEST_F(ReceiptsCheck, HostileReceiptFilesAreUnreadableNeverACrashOrAHang) {
  write_rows(3);
  receipt(3, 1);
  const auto r = receipts();
  // There are two size limits. 5000 bytes pass the file limit of 65536 and fail the receipt limit
  // of 4096, while the 70000 of the next file fail the first one, hence the two wordings below.
  write_text(r / "store.2.json", std::string(5000, ' '));
  write_text(r / "store.3.json", std::string(70000, ' '));
  std::filesystem::create_symlink(r / "store.1.json", r / "store.4.json");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  ASSERT_EQ(::mkfifo((r / "store.5.json").c_str(), 0600), 0);
  std::filesystem::create_directory(r / "store.6.json");
  write_text(r / "store.7.json", "{\"a\":\"\xff\"}");
  // 4080 bytes stay under the 4096 limit on purpose: the depth of 2040 nested arrays has to be
  // refused by the parser, not by the size check.
  write_text(r / "store.8.json", std::string(2040, '[') + std::string(2040, ']'));
  // A hard link gives store.1.json a second name, so the receipt that was good until now is
  // expected to be unreadable under both names.
  ASSERT_EQ(::link((r / "store.1.json").c_str(), (r / "store.9.json").c_str()), 0);
  const Witnessed w = check();
  std::vector<std::string> lines;
  for (const auto& p : w.problems) lines.push_back(p.line());
  const std::string at = r.string() + "/";
  // The list is compared whole, so it also shows that no NOT_WITNESSED is added for the 3 rows
  // when every receipt is unreadable.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "RECEIPT_UNREADABLE: receipt store.1.json: field receipt: " + at + "store.1.json cannot be read",
                       "RECEIPT_UNREADABLE: receipt store.2.json: field receipt: is larger than 4096 bytes",
                       "RECEIPT_UNREADABLE: receipt store.3.json: field receipt: " + at +
                           "store.3.json is larger than 65536 bytes",
                       "RECEIPT_UNREADABLE: receipt store.4.json: field receipt: " + at + "store.4.json cannot be read",
                       "RECEIPT_UNREADABLE: receipt store.5.json: field receipt: " + at + "store.5.json cannot be read",
                       "RECEIPT_UNREADABLE: receipt store.6.json: field receipt: " + at + "store.6.json cannot be read",
                       "RECEIPT_UNREADABLE: receipt store.7.json: field receipt: is not valid UTF-8",
                       "RECEIPT_UNREADABLE: receipt store.8.json: field receipt: is not valid JSON",
                       "RECEIPT_UNREADABLE: receipt store.9.json: field receipt: " + at + "store.9.json cannot be read",
                   }));
}

// receipts_usable gives the text of the refusal, or nullopt when there is none. Naming none of the
// three settings is allowed, and so is naming all of them; naming some is not.
TEST_F(ReceiptsCheck, SettingsAreTestedBeforeAnythingIsRead) {
  write_rows(1);
  // These calls also create the folder and the statement, so the cases below fail only through the
  // one setting each of them changes.
  const std::string r = receipts().string(), s = statement().string(), k = witness_.key_id();
  const std::filesystem::path root = store_root();
  EXPECT_EQ(receipts_usable(std::nullopt, std::nullopt, std::nullopt, root), std::nullopt);
  EXPECT_EQ(receipts_usable(r, s, k, root), std::nullopt);
  EXPECT_EQ(receipts_usable(r, std::nullopt, k, root),
            "receipts need the witness's statement file and the witness key_id named with them");
  EXPECT_EQ(receipts_usable("", s, k, root),
            "the receipts folder and the statement file must be named, not empty paths");
  EXPECT_EQ(receipts_usable(r, s, "ABC", root), "the witness key_id must be 64 lower case hex characters, not 'ABC'");
  EXPECT_EQ(receipts_usable(r + "/none", s, k, root), "there is no receipts folder at " + r + "/none");
  EXPECT_EQ(receipts_usable(r, s + ".none", k, root), "there is no statement file at " + s + ".none");
  // A link to a folder inside the store is inside the store.
  std::filesystem::create_directories(root / "kept");
  // The link lies in the same folder as the receipts accepted above, so its own path is outside
  // the store. Only following it shows that it leads inside, while the refusal still prints the
  // path as given.
  std::filesystem::create_directory_symlink(root / "kept", scratch_.path() / "link");
  const std::string link = (scratch_.path() / "link").string();
  EXPECT_EQ(receipts_usable(link, s, k, root),
            "the receipts folder " + link +
                " is inside the store root; receipts live where the ledger owner keeps them, never inside the store, "
                "where a rewrite could delete the newest of them");
}

}  // namespace
}  // namespace seal::testing
