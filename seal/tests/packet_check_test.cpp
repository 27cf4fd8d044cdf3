// The packet check: a packet as made passes (OK when tied or without receipts, UNVERIFIED
// when its receipts are of a later head); a packet changed after it was made, with its
// manifest redone to match, gives the problem of what changed and carries no texts.
#include "seal/exports/packet_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "seal/contract/canonical.h"
#include "seal/exports/bundle.h"
#include "seal/exports/manifest.h"
#include "seal/exports/packet.h"
#include "seal/tests/raw_zip.h"
#include "seal/tests/seal_run.h"
#include "seal/tests/store_fixture.h"
#include "seal/tests/test_signer.h"

namespace seal::testing {
namespace {

// Packs the row of a.md, the first of three, as a one record packet and checks it both by calling
// check_packet and through the commands. Packets come two ways: write_packet writes a finished
// archive, while members() collects the contents so that a test can alter them and zip_of() packs
// them again. Receipts are read while a packet is collected, so witnessed() has to run first, and
// it signs heads of the ledger as it then stands.
constexpr const char* MADE = "2026-01-02T03:04:05.000000Z";

class PacketCheckTest : public StoreTest {
 protected:
  void SetUp() override {
    set_time(MADE);
    // The order of the writes fixes the rows: a.md is row 0, b.md row 1 and c.md row 2, so the
    // head after 1 row is the point right after the packet's own row.
    store().write("a.md", "hello");
    store().write("b.md", "later");
    store().write("c.md", "latest");
  }
  std::filesystem::path at(const std::string& name) const { return scratch_.path() / name; }
  // Receipts of the heads after these row counts, and the witness's statement.
  PacketOptions witnessed(const std::vector<std::int64_t>& heads) {
    const auto receipts = scratch_.path() / "receipts";
    std::filesystem::create_directories(receipts);
    std::int64_t seq = 1;
    // Receipt numbers follow the list, not the row counts: {2} gives store.1.json over the head
    // after 2 rows. A count must be one that ledger_head_at finds, since its result is
    // dereferenced here.
    for (auto n : heads) {
      write_text(receipts / ("store." + std::to_string(seq) + ".json"),
                 canonical_bytes(signer_.receipt(*ledger_head_at(rows(), n), "store", seq)));
      ++seq;
    }
    write_text(scratch_.path() / "statement.json", canonical_bytes(signer_.statement()));
    return {.receipts = receipts, .statement = scratch_.path() / "statement.json"};
  }
  Members members(const PacketOptions& options = {}) { return collect_packet(store(), "a.md", options, MADE).members; }
  // The members as an archive with a manifest redone over them.
  std::filesystem::path zip_of(const Members& m, const std::string& name = "p.zip") {
    // The manifest is made from the members as passed in, so an earlier change to them agrees with
    // it and has to be found by the checks behind it.
    std::vector<RawEntry> entries{{.name = "manifest.json", .data = indented_json(manifest_of(m, MADE))}};
    for (const auto& [n, bytes] : m) entries.push_back({.name = n, .data = bytes});
    // The temporary stream closes at the end of this statement, so the archive is complete on disk
    // before its path is returned.
    std::ofstream(at(name), std::ios::binary) << raw_zip(entries);
    return at(name);
  }
  const TestSigner signer_{3};
};

TEST_F(PacketCheckTest, APacketTiedToItsWitnessPasses) {
  const PacketChecked c = check_packet(zip_of(members(witnessed({1, 2})), "tied.zip"));
  EXPECT_TRUE(c.problems.empty()) << c.problems.front().line();
  EXPECT_TRUE(c.unverified.empty());
  EXPECT_TRUE(c.manifest_ok);
  EXPECT_TRUE(c.direct);
  EXPECT_TRUE(c.witnessed);
  // Of the receipts over 1 and 2 rows, number 1 is the one right after row 0; 3 is the row count
  // of the whole ledger.
  EXPECT_EQ(c.facts["witness_seq"], 1);
  EXPECT_EQ(c.facts["later_size"], 3);
  EXPECT_EQ(c.texts.size(), 2u);
  EXPECT_FALSE(c.facts["exhibit"].get<std::string>().empty());
  EXPECT_NE(std::find(c.lines.begin(), c.lines.end(),
                      "tie: the signed head is the point right after the row, and its chain recomputes from the row "
                      "itself"),
            c.lines.end());
}

TEST_F(PacketCheckTest, AFreshPacketChecksOkThroughTheCommands) {
  write_packet(store(), "a.md", at("p.zip"));
  for (const char* command : {"verify-proof", "verify-bundle"}) {
    const Ran ran = seal_run({command, at("p.zip").string()});
    EXPECT_EQ(ran.code, 0) << command << ran.out << ran.err;
    EXPECT_TRUE(ran.out.ends_with("\nOK 0 problems\n")) << ran.out;
  }
  // Exit code 2 marks a refusal, apart from 0 for OK and 1 for UNVERIFIED, and the message names
  // both options that need a ledger.
  const Ran ran = seal_run({"verify-bundle", at("p.zip").string(), "--pins", "P", "--witness-key-id", "k"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.err, "refused: " + at("p.zip").string() +
                         " is a one record packet, which holds no ledger to check --pins, --witness-key-id against\n");
}

TEST_F(PacketCheckTest, ReceiptsOfALaterHeadLeaveItUnverified) {
  // The head after 2 rows takes in row 1 as well, so it lies 1 row past the packet's row 0 and no
  // receipt ties that row directly.
  write_packet(store(), "a.md", at("later.zip"), witnessed({2}));
  const Ran ran = seal_run({"verify-proof", at("later.zip").string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("PACKET_TIE_UNVERIFIED: the head the witness signed comes 1 row after row 0"),
            std::string::npos)
      << ran.out;
  EXPECT_TRUE(ran.out.ends_with("\nUNVERIFIED 0 problems, 1 step this packet cannot check alone; not OK\n")) << ran.out;
}

TEST_F(PacketCheckTest, ChangesMadeAfterThePacketGiveTheirProblems) {
  struct Case {
    std::string what;
    std::function<void(Members&)> change;
    std::string first;  // the first problem's line
  };
  const std::vector<Case> cases = {
      {"one byte of the exhibit", [](Members& m) { m["EXHIBIT.txt"][0] ^= 1; },
       "PACKET_TEXT_MISMATCH: EXHIBIT.txt: it is not the text the packet's own checked contents give, so it says "
       "something the check does not back; do not rely on its words"},
      {"two notes", [](Members& m) { m["notes/z.md"] = "x"; },
       "MEMBER_UNKNOWN: notes/: a packet holds exactly one note, this one holds 2"},
      {"the whole ledger", [](Members& m) { m["ledger.jsonl"] = "x"; },
       "MEMBER_UNKNOWN: 'ledger.jsonl': refused, a one record packet holds one row, "
       "never the whole ledger or its folds"},
      {"the note edited", [](Members& m) { m["notes/a.md"] = "HELLO"; }, ""},
      {"a line feed after the row", [](Members& m) { m["row.json"] += "\n"; },
       "ROW_FORM: row.json: not the row's fixed text form, as the ledger writes it"},
      {"no exhibit", [](Members& m) { m.erase("EXHIBIT.txt"); },
       "MEMBER_MISSING: EXHIBIT.txt: missing, every bundle holds it"},
  };
  for (const Case& c : cases) {
    Members m = members();
    c.change(m);
    const PacketChecked got = check_packet(zip_of(m));
    ASSERT_FALSE(got.problems.empty()) << c.what;
    // This case is matched by its code alone, so its expected line stays empty in the table. The
    // new text is as long as the old, so size cannot give it away.
    if (c.what == "the note edited") {
      EXPECT_EQ(got.problems[0].code, "FILE_CHANGED") << c.what;
      EXPECT_TRUE(got.texts.empty()) << c.what;
    } else {
      EXPECT_EQ(got.problems[0].line(), c.first) << c.what;
    }
    // The default makes a missing exhibit and an empty one pass alike.
    EXPECT_TRUE(got.facts.value("exhibit", std::string()).empty()) << c.what;
  }
}

TEST_F(PacketCheckTest, OnlyAPacketIsAPacket) {
  write_packet(store(), "a.md", at("p.zip"));
  export_bundle(store(), at("b.zip"));
  write_text(at("text.zip"), "no zip");
  Members m = members();
  // The archive is whole and its manifest fits, yet without proof.json it does not count as a
  // packet.
  m.erase("proof.json");
  EXPECT_TRUE(is_packet(at("p.zip")));
  EXPECT_FALSE(is_packet(at("b.zip")));
  EXPECT_FALSE(is_packet(at("text.zip")));
  EXPECT_FALSE(is_packet(zip_of(m, "noproof.zip")));
}

}  // namespace
}  // namespace seal::testing
