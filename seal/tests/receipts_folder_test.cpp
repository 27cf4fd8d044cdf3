/*
 * Tests how receipts, witness records and statements, and pins found in a folder become evidence
 * for a ledger. The first test needs file names alone; the others share a fixture that adds
 * scratch folders and two signers to the store fixture. Files go to disk first, then the readers
 * are asked for a witness key, a receipt or the gathered evidence. Receipts count only once a key
 * matching the trusted id is found in the same folder, while pins are believed without one. The
 * last two tests hold the readers to exact bytes and exact refusal reasons.
 */
#include "seal/contract/receipts_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "noncanonical_forms.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/strict_reader.h"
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
    // Compared only when the name is accepted, so refused cases leave it at 0.
    std::int64_t seq = 0;
  };
  // The numeric limit is tested from both sides: 16 digits are read as a number, 17 make the whole
  // name refused.
  const std::vector<Case> cases = {
      {"ops.12.json", "ops", 12},
      {"a.b_c-d.1.json", "a.b_c-d", 1},
      {"x.1234567890123456.json", "x", 1234567890123456},
      {"x.12345678901234567.json", std::nullopt},  // 17 digits
      {"store.0123.json", std::nullopt},           // leading zero
      {"store.0.json", std::nullopt},
      {"Store.1.json", std::nullopt},  // breaks the namespace rule
      {"-ops.1.json", std::nullopt},
      {"12.json", std::nullopt},  // the old name, with no namespace
      {".1.json", std::nullopt},
      {"ops.1.json.tmp", std::nullopt},
      {"ops.1a.json", std::nullopt},
      {"ops.+1.json", std::nullopt},
      {"witness.json", std::nullopt},
      {"witness_statement.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = receipt_name(c.name);
    // Fatal on purpose: past this point a name that was read also has an expected namespace, so
    // dereferencing c.ns below is sound.
    ASSERT_EQ(read.has_value(), c.ns.has_value()) << c.name;
    if (read) {
      EXPECT_EQ(read->ns, *c.ns) << c.name;
      EXPECT_EQ(read->witness_seq, c.seq) << c.name;
    }
  }
}

class ReceiptsFolder : public StoreTest {
 protected:
  // Can be called repeatedly, since create_directories accepts a folder that is already there.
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
  // Writes canonical bytes, so a refusal in a test using this comes from the object's content,
  // name or signer and not from its spelling.
  void put(const std::filesystem::path& file, const Json& object) { write_text(file, canonical_bytes(object)); }
  // Two signers with different keys: the tests trust one by its key id and use the other as the
  // stranger.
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
  // Changed after signing, with the old signature kept. The file is still canonical, so the
  // signature is the only thing wrong with it.
  forged["started_at"] = "2026-02-01T00:00:00Z";
  put(folder / "witness_statement.json", forged);
  EXPECT_FALSE(trusted_witness_key(folder, other_.key_id()));
  // Cut off in the middle of the object. The forged statement is still in the folder, so neither
  // file can supply a key now.
  write_text(folder / "witness.json", "{\"public_key\":");
  EXPECT_FALSE(trusted_witness_key(folder, witness_.key_id()));
}

TEST_F(ReceiptsFolder, ReceiptsAndPinsProveTheLedgerOnlyUnderTheTrustedWitness) {
  store().set_namespace_given("ops");
  store().write("a.md", "one");
  store().write("b.md", "two");
  const Json head = store_head(store());
  ASSERT_EQ(head["n"], 2);
  auto folder = receipts();
  put(folder / "ops.1.json", witness_.receipt(head, "ops", 1));
  put(folder / "ops.3.json", witness_.receipt(head, "ops", 2));  // its name says another witness_seq
  put(folder / "dev.1.json", other_.receipt(head, "dev", 1));    // signed by a witness not trusted
  put(folder / "qa.1.json", witness_.receipt(make_head(1, std::string(64, 'a')), "qa", 1));  // another ledger
  put(folder / "ops.4.json", witness_.receipt(make_head(0, ZERO_CHAIN), "ops", 4));          // n 0 proves nothing
  write_text(folder / "witness.json", witness_.record());
  auto ledger = store().ledger();

  // With no trusted key id nothing is believed, even though witness.json is there. The two
  // receipts that fit this ledger are listed as needing a witness; the misnamed one, the one for
  // another ledger and the one with n 0 are not. The five files carry three distinct namespaces:
  // ops, dev and qa.
  auto without_key = witness_evidence(std::nullopt, folder, ledger, std::nullopt);
  EXPECT_TRUE(without_key.believed.empty());
  EXPECT_EQ(without_key.need_witness,
            (std::vector<std::filesystem::path>{folder / "dev.1.json", folder / "ops.1.json"}));
  EXPECT_EQ(without_key.named.size(), 3u);

  // Given the id, ops.1.json moves from needing a witness to believed. dev.1.json stays behind
  // because the other signer made it.
  auto with_key = witness_evidence(std::nullopt, folder, ledger, witness_.key_id());
  ASSERT_EQ(with_key.believed.size(), 1u);
  EXPECT_EQ(with_key.believed["ops"], (std::vector<std::filesystem::path>{folder / "ops.1.json"}));
  EXPECT_EQ(with_key.need_witness, (std::vector<std::filesystem::path>{folder / "dev.1.json"}));

  // A key left beside the receipts that is not the trusted witness's proves nothing.
  write_text(folder / "witness.json", other_.record());
  EXPECT_TRUE(witness_evidence(std::nullopt, folder, ledger, witness_.key_id()).believed.empty());

  // Pins are read with no receipts folder and no key id. Only the pin holding the ledger's own
  // head is believed; n 0 and a chain value the ledger does not have are not, yet all three
  // namespaces are still named.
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

TEST_F(ReceiptsFolder, AReceiptOrStatementIsBelievedOnlyInItsCanonicalBytes) {
  store().set_namespace_given("ops");
  store().write("a.md", "one");
  const Json head = store_head(store());
  // Signed once, outside the loops, so every round writes the same two objects.
  const Json receipt = witness_.receipt(head, "ops", 1), statement = witness_.statement();
  const auto folder = scratch_.path() / "receipts";
  for (Form form : ALL_FORMS) {
    for (bool statement_in_form : {false, true}) {
      const std::string label = form_name(form) + (statement_in_form ? " statement" : " receipt");
      // Cleared each round so no file from the previous form remains. There is no witness.json
      // here, so the key can come only from the statement.
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      write_text(folder / "ops.1.json", written(receipt, statement_in_form ? Form::canonical : form));
      write_text(folder / "witness_statement.json", written(statement, statement_in_form ? form : Form::canonical));
      // Each round spells one file in the form and keeps the other canonical. For a form that is
      // not canonical, a receipt written in it is refused while the key is found; a statement
      // written in it gives no key while the receipt is read. Either way nothing is believed, as
      // evidence needs both.
      const bool canonical = form == Form::canonical;
      // Correctly signed either way: only the bytes differ.
      EXPECT_EQ(receipt_in(receipt_files(folder)[0]).has_value(), canonical || statement_in_form) << label;
      EXPECT_EQ(trusted_witness_key(folder, witness_.key_id()).has_value(), canonical || !statement_in_form) << label;
      auto evidence = witness_evidence(std::nullopt, folder, store().ledger(), witness_.key_id());
      EXPECT_EQ(evidence.believed.size(), canonical ? 1u : 0u) << label;
    }
  }
}

TEST_F(ReceiptsFolder, TheOneStrictReaderOfReceiptAndStatementFiles) {
  const auto folder = receipts();
  const Json statement = witness_.statement();
  write_text(folder / "canonical.json", canonical_bytes(statement));
  EXPECT_EQ(read_canonical_file(folder / "canonical.json", "the witness statement"), statement);
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that waited
  // would hang this test.
  ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0644), 0);
  write_text(folder / "huge.json", std::string(70000, ' '));
  // 5008 bytes in all: under the 65536 limit that stops huge.json, but over the 4096 one, whose
  // reason does not carry the path.
  write_text(folder / "big.json", "{\"a\":\"" + std::string(5000, 'x') + "\"}");
  // The same object with one byte more: it still parses as JSON, so only the comparison of bytes
  // can refuse it.
  write_text(folder / "lf.json", canonical_bytes(statement) + "\n");
  struct Case {
    std::string file, reason;
  };
  const auto at = [&](const std::string& name) { return (folder / name).string(); };
  const std::vector<Case> cases = {
      {"missing.json", at("missing.json") + " cannot be read"},
      {"pipe.json", at("pipe.json") + " cannot be read"},  // never waited on
      {"huge.json", at("huge.json") + " is larger than 65536 bytes"},
      {"big.json", "is larger than 4096 bytes"},
      {"lf.json", at("lf.json") + " is not its canonical bytes"},
  };
  for (const auto& c : cases) {
    try {
      read_canonical_file(folder / c.file, "receipt");
      // Reached only if the read did not throw; it records the failure and the loop goes on to the
      // next file.
      ADD_FAILURE() << c.file << " was read";
    } catch (const ContractError& e) {
      // The field is the label the caller passed in, while the file's path appears in the reason.
      EXPECT_EQ(e.field(), "receipt") << c.file;
      EXPECT_EQ(e.reason(), c.reason) << c.file;
    }
  }
}

}  // namespace
}  // namespace seal::testing
