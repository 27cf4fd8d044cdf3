// The door's reading of the seal library's check of a packet, over real packets: one whose
// witness receipt is of the point right after the row (OK), one whose receipt is of a later head
// (only a step the packet cannot check alone: UNVERIFIED, not a failure), and one whose bytes
// were changed after it was written (FAIL). The witness's statement and receipt are signed by
// witness_signer.py, never by the code under test.
#include "mcp_door/seal_door/tools/packet_check.h"

#include <gtest/gtest.h>

#include "door_test_support.h"
#include "seal/public/pin_evidence.h"

namespace door_testing {
namespace {

const char* const SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const NS = "door-check";

class DoorPacketCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    store.set_namespace_given(std::string(NS));
    store.write("a.md", "first\n");
    store.write("b.md", "second\n");
  }
  // A witness's receipt of the head after the first n rows, with its statement, in a folder.
  fs::path witnessed(std::int64_t n) {
    const std::vector<std::string> lines = lines_of(read_file(store.ledger()));
    const std::string head = seal::pin_evidence::head_after(n, lines.at(static_cast<std::size_t>(n - 1))).dump();
    const fs::path folder = scratch / ("receipts-" + std::to_string(n));
    const Ran signer = run({"/usr/bin/env", "python3", std::string(DOOR_TEST_SOURCE_DIR) + "/witness_signer.py", SEED,
                            folder.string(), NS, head, "2026-05-06T12:00:00Z"});
    EXPECT_EQ(signer.code, 0) << signer.said();
    key_id = lines_of(signer.out).at(0);
    return folder;
  }
  seal::PacketChecked packet(const std::string& note, const fs::path& receipts, const std::string& name) {
    const fs::path file = scratch / name;
    seal::write_packet(note, file,
                       seal::PacketOptions{.receipts = receipts,
                                           .ns = std::string(NS),
                                           .statement = receipts / "witness_statement.json",
                                           .witness_key_id = key_id},
                       seal::StoreRoot(store));
    return seal::check_packet_file(file);
  }

  Scratch scratch;
  seal::Store store{scratch / "store"};
  std::string key_id;
};

TEST_F(DoorPacketCheck, OkUnverifiedOrFailAsTheCheckFoundIt) {
  const std::int64_t rows = store.head().size();
  const std::int64_t b_row = rows - 1;
  const fs::path receipts = witnessed(rows);

  const seal::PacketChecked tied = packet("b.md", receipts, "tied.zip");
  ASSERT_TRUE(tied.witnessed) << tied.lines.size();
  const door::PacketCheck ok = door::packet_check(tied);
  EXPECT_FALSE(ok.failed);
  EXPECT_EQ(ok.record, nlohmann::ordered_json::parse(R"({"verdict": "OK", "problems": []})"));

  // a.md's row comes before b.md's: the witness signed a later head than the one right after it.
  const door::PacketCheck untied = door::packet_check(packet("a.md", receipts, "untied.zip"));
  EXPECT_FALSE(untied.failed);
  EXPECT_EQ(untied.record["verdict"], "UNVERIFIED");
  ASSERT_EQ(untied.record["problems"].size(), 1u) << untied.record.dump();
  EXPECT_EQ(untied.record["problems"][0]["code"], "PACKET_TIE_UNVERIFIED");
  EXPECT_NE(untied.record["problems"][0]["text"].get<std::string>().find("after row " + std::to_string(b_row - 1) +
                                                                         ", and those rows are not in the packet"),
            std::string::npos)
      << untied.record.dump();

  // The note's bytes changed inside the zip after it was written.
  std::string bytes = read_file(scratch / "tied.zip");
  const std::size_t at = bytes.find("second\n");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'S';
  write_file(scratch / "changed.zip", bytes);
  const door::PacketCheck failed = door::packet_check(seal::check_packet_file(scratch / "changed.zip"));
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.record["verdict"], "FAIL");
  EXPECT_FALSE(failed.record["problems"].empty());
}

}  // namespace
}  // namespace door_testing
