#include "seal/contract/receipts_folder.h"

#include <gtest/gtest.h>

#include "seal/contract/contract_objects.h"
#include "seal/evidence/store_head.h"
#include "seal/store/namespace_rows.h"
#include "store_fixture.h"
#include "test_signer.h"

namespace seal::testing {
namespace {

TEST(ReceiptNames, FoundByNameAlone) {
  struct Case {
    std::string name;
    std::optional<std::string> ns;
    std::int64_t seq = 0;
  };
  const std::vector<Case> cases = {
      {"ops.12.json", "ops", 12},
      {"a.b_c-d.1.json", "a.b_c-d", 1},
      {"x.1234567890123456.json", "x", 1234567890123456},
      {"x.12345678901234567.json", std::nullopt},  // 17 digits
      {"store.0123.json", std::nullopt},           // leading zero
      {"store.0.json", std::nullopt},
      {"Store.1.json", std::nullopt},              // breaks the namespace rule
      {"-ops.1.json", std::nullopt},
      {"12.json", std::nullopt},                   // the old name, with no namespace
      {".1.json", std::nullopt},
      {"ops.1.json.tmp", std::nullopt},
      {"ops.1a.json", std::nullopt},
      {"ops.+1.json", std::nullopt},
      {"witness.json", std::nullopt},
      {"witness_statement.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = receipt_name(c.name);
    ASSERT_EQ(read.has_value(), c.ns.has_value()) << c.name;
    if (read) {
      EXPECT_EQ(read->ns, *c.ns) << c.name;
      EXPECT_EQ(read->witness_seq, c.seq) << c.name;
    }
  }
}

class ReceiptsFolder : public StoreTest {
 protected:
  std::filesystem::path receipts() {
    auto p = scratch_.path() / "receipts";
    std::filesystem::create_directories(p);
    return p;
  }
  std::filesystem::path pins() {
    auto p = scratch_.path() / "pins";
    std::filesystem::create_directories(p);
    return p;
  }
  void put(const std::filesystem::path& file, const Json& object) { write_text(file, canonical_bytes(object)); }
  TestSigner witness_{7}, other_{9};
};

TEST_F(ReceiptsFolder, WitnessKeyBelievedOnlyUnderTheTrustedKeyId) {
  auto folder = receipts();
  EXPECT_FALSE(trusted_witness_key(folder, witness_.key_id()));
  write_text(folder / "witness.json", witness_.record());
  EXPECT_EQ(trusted_witness_key(folder, witness_.key_id()), witness_.public_key());
  EXPECT_FALSE(trusted_witness_key(folder, other_.key_id()));
  // The statement is read first; a statement of another key does not hide the record.
  put(folder / "witness_statement.json", other_.statement());
  EXPECT_EQ(trusted_witness_key(folder, other_.key_id()), other_.public_key());
  EXPECT_EQ(trusted_witness_key(folder, witness_.key_id()), witness_.public_key());
  // A statement whose signature fails proves nothing; a record that does not parse is passed over.
  Json forged = other_.statement();
  forged["started_at"] = "2026-02-01T00:00:00Z";
  put(folder / "witness_statement.json", forged);
  EXPECT_FALSE(trusted_witness_key(folder, other_.key_id()));
  write_text(folder / "witness.json", "{\"public_key\":");
  EXPECT_FALSE(trusted_witness_key(folder, witness_.key_id()));
}

TEST_F(ReceiptsFolder, ReceiptsAndPinsProveTheLedgerOnlyUnderTheTrustedWitness) {
  store().namespace_given = "ops";
  store().write("a.md", "one");
  store().write("b.md", "two");
  const Json head = store_head(store());
  ASSERT_EQ(head["n"], 2);
  auto folder = receipts();
  put(folder / "ops.1.json", witness_.receipt(head, "ops", 1));
  put(folder / "ops.3.json", witness_.receipt(head, "ops", 2));    // its name says another witness_seq
  put(folder / "dev.1.json", other_.receipt(head, "dev", 1));      // signed by a witness not trusted
  put(folder / "qa.1.json", witness_.receipt(make_head(1, std::string(64, 'a')), "qa", 1));  // another ledger
  put(folder / "ops.4.json", witness_.receipt(make_head(0, ZERO_CHAIN), "ops", 4));          // n 0 proves nothing
  write_text(folder / "witness.json", witness_.record());
  auto ledger = store().ledger;

  auto without_key = witness_evidence(std::nullopt, folder, ledger, std::nullopt);
  EXPECT_TRUE(without_key.believed.empty());
  EXPECT_EQ(without_key.need_witness,
            (std::vector<std::filesystem::path>{folder / "dev.1.json", folder / "ops.1.json"}));
  EXPECT_EQ(without_key.named.size(), 3u);

  auto with_key = witness_evidence(std::nullopt, folder, ledger, witness_.key_id());
  ASSERT_EQ(with_key.believed.size(), 1u);
  EXPECT_EQ(with_key.believed["ops"], (std::vector<std::filesystem::path>{folder / "ops.1.json"}));
  EXPECT_EQ(with_key.need_witness, (std::vector<std::filesystem::path>{folder / "dev.1.json"}));

  // A key left beside the receipts that is not the trusted witness's proves nothing.
  write_text(folder / "witness.json", other_.record());
  EXPECT_TRUE(witness_evidence(std::nullopt, folder, ledger, witness_.key_id()).believed.empty());

  auto pin_folder = pins();
  write_text(pin_folder / "pin-1.json", Json{{"namespace", "pinned"}, {"head", head}}.dump());
  write_text(pin_folder / "pin-2.json", Json{{"namespace", "zero"}, {"head", make_head(0, ZERO_CHAIN)}}.dump());
  Json old_head = make_head(1, std::string(64, 'b'));
  write_text(pin_folder / "pin-3.json", Json{{"namespace", "other"}, {"head", old_head}}.dump());
  auto pinned = witness_evidence(pin_folder, std::nullopt, ledger, std::nullopt);
  ASSERT_EQ(pinned.believed.size(), 1u);
  EXPECT_EQ(pinned.believed.begin()->first, "pinned");
  EXPECT_EQ(pinned.named.size(), 3u);
}

}  // namespace
}  // namespace seal::testing
