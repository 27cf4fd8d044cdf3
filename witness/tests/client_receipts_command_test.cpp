// The receipts command over a receipts folder: each file an entry of its own, the totals
// per namespace and day, and the exit code telling whether everything checked out.
#include <gtest/gtest.h>

#include "client_test_folder.h"
#include "witness/client/receipts_folder.h"
#include "witness/client/runner.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/rows/log_rows.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

// Fixture that plays both sides: it signs receipts with witness_, lays them out as files, then
// runs the client in the same process and keeps its exit code and printed lines. SetUp leaves a
// folder holding just the witness record, so a test adds the receipt files it wants before calling
// run().
class Receipts : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    fs::create_directory(folder());
    // The record's did, key id and hex key all come from the key that signs the receipts below. If
    // they came from another key, the "ok" lines expected by the tests could not appear.
    const Bytes pub = public_bytes(witness_);
    const WitnessKey key{did_from_public(pub), witness::key_id(pub), to_hex(pub)};
    write(folder() / WITNESS_RECORD, witness_record_line(key, "https://witness.example"));
  }
  fs::path folder() const { return path("receipts"); }
  std::string key_id() const { return witness::key_id(public_bytes(witness_)); }

  // The file name is passed apart from ns and seq so that a test can make them disagree. Whatever
  // is in end follows the canonical bytes, which lets a file differ from a good one by a single
  // newline. The same seq serves as the head's n and as the place in the log.
  void contract_receipt(const std::string& file, const std::string& ns, std::int64_t seq,
                        const std::string& received_at, const std::string& end = "") {
    const Json receipt =
        contract::make_receipt(witness_, ns, contract::make_head(seq, std::string(64, 'a')), seq, received_at);
    write(folder() / file, contract::canonical(receipt) + end);
  }
  // Builds the older form in two steps: an owner key signs a pin, then the witness signs a receipt
  // over a log row holding that pin. One received_at feeds both the pin's time and the row's, so
  // the two agree.
  void old_receipt(const std::string& file, std::int64_t seq, const std::string& received_at) {
    const PrivateKey owner = private_from_bytes(Bytes(32, 3));
    const Json pin = older::make_pin(owner, "old", JsonObject{{"n", seq}, {"chain", std::string(32, 'a')}}, Json(),
                                     parse_at(received_at));
    const Json row = log::make_row(seq, received_at, pin, log::ZERO_CHAIN);
    write(folder() / file, dumps(older::make_receipt(witness_, row)));
  }

  struct Ran {
    int code = -1;
    std::vector<std::string> lines;
  };
  Ran run(std::vector<std::string> more = {}) {
    Ran r;
    RunIo io;
    // The callback holds r by reference, which works because run_client gets it and finishes
    // before r is returned.
    io.results = [&](const std::string& l) { r.lines.push_back(l); };
    std::vector<std::string> words = {"receipts", "--receipts", folder().string()};
    words.insert(words.end(), more.begin(), more.end());
    r.code = run_client(words, PROGRAM_NAME, io);
    return r;
  }

  // A fixed seed gives the same key id on each run, and the member is ready before SetUp reads it.
  PrivateKey witness_ = private_from_bytes(Bytes(32, 9));
};

TEST_F(Receipts, EveryFileIsAnEntryAndTheGoodOnesAreTotalled) {
  contract_receipt("a.2.json", "a", 2, "2026-01-02T03:00:00Z");
  contract_receipt("a.1.json", "a", 1, "2026-01-02T01:00:00Z");
  // The name says 5 while the receipt says 6; the next file has the right number but the wrong
  // namespace. Each bad file breaks one rule, so its message can be matched exactly.
  contract_receipt("ns.5.json", "ns", 6, "2026-01-02T01:00:00Z");
  contract_receipt("a.5.json", "b", 5, "2026-01-02T01:00:00Z");
  contract_receipt("a.7.json", "a", 7, "2026-01-02T01:00:00Z", "\n");
  write(folder() / "notes.txt", "hello");
  const Ran r = run();
  EXPECT_EQ(r.code, 1);
  // Entries come out by name, although a.2 was written before a.1. Bad files stay out of the
  // totals: a.7.json carries namespace a and seq 7, yet the total is 2 pins with highest seq 2.
  // Six files give 2 that verify and 4 that do not, hence exit code 1.
  const std::vector<std::string> expected = {
      "ok a.1.json: seq 1, namespace a, received_at 2026-01-02T01:00:00Z",
      "ok a.2.json: seq 2, namespace a, received_at 2026-01-02T03:00:00Z",
      "bad a.5.json: field namespace: the file name does not match the receipt's namespace",
      "bad a.7.json: field receipt: the file is not the receipt's canonical bytes, with no trailing newline",
      "bad ns.5.json: field witness_seq: the file name does not match the receipt's place in the log",
      "bad notes.txt: field file: is not a receipt file",
      "namespace a on 2026-01-02: 2 pins, 2 receipts, first 2026-01-02T01:00:00Z, last 2026-01-02T03:00:00Z, "
      "highest seq 2",
      "6 receipts: 2 verify, 4 do not, under witness key_id " + key_id(),
  };
  EXPECT_EQ(r.lines, expected);

  const Ran json = run({"--json"});
  EXPECT_EQ(json.code, 1);
  ASSERT_EQ(json.lines.size(), 1u);
  EXPECT_NE(json.lines[0].find("\"failed\": 4"), std::string::npos) << json.lines[0];
  EXPECT_NE(json.lines[0].find("\"verified\": 2"), std::string::npos);
}

// Two files give five lines: two entries, a total of zero, a separate count of 2 unbound pins, and
// the summary. Both signatures verify, so the exit code is 0 even though nothing is counted.
TEST_F(Receipts, AVersionOneFolderIsNeverCounted) {
  old_receipt("1.json", 1, "2026-01-03T01:00:00Z");
  old_receipt("2.json", 2, "2026-01-03T02:00:00Z");
  const Ran r = run();
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_EQ(r.lines[0], "ok 1.json: seq 1, namespace old, received_at 2026-01-03T01:00:00Z");
  EXPECT_EQ(r.lines[2],
            "namespace old on 2026-01-03: 0 pins, 0 receipts, first not given, last not given, "
            "highest seq not given");
  EXPECT_EQ(r.lines[3],
            "namespace old on 2026-01-03, not bound to this witness and never counted toward a limit: 2 pins");
  EXPECT_EQ(r.lines[4], "2 receipts: 2 verify, 0 do not, under witness key_id " + key_id());
}

TEST_F(Receipts, AFolderWithoutItsWitnessIsRefused) {
  // SetUp wrote this record, so removing it leaves an empty folder, and the refusal is about the
  // missing key rather than about a receipt.
  fs::remove(folder() / WITNESS_RECORD);
  const Ran r = run();
  EXPECT_EQ(r.code, 1);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines[0],
            "refused: field receipts: there is no witness.json in this folder, so no witness key to check against");
}

}  // namespace
}  // namespace witness::client
