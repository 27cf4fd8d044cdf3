// A hosted witness's saved answer: read strictly, compared with a ledger or beside a proof,
// and its receipt counted only under a key the reader confirmed another way.
#include "seal/evidence/hosted_record.h"

#include <gtest/gtest.h>

#include "seal/contract/ledger_head.h"
#include "seal/core/refused.h"
#include "seal/tests/store_fixture.h"
#include "seal/tests/test_signer.h"

namespace seal::testing {
namespace {

// Gives each test a store with a few written files, the ledger rows they left, and builders for a
// service's answer and for key files. The tests start from an answer that agrees with the ledger
// and change one thing at a time.
class HostedRecordTest : public StoreTest {
 protected:
  // The rows are read after the writes, so ledger_ is a snapshot; anything a test wrote later
  // would not be in it.
  void SetUp() override {
    for (const char* name : {"a.md", "b.md", "c.md"}) store().write(name, name);
    ledger_ = rows();
  }
  // Counts rows from 1: the chain after n rows comes from row n - 1 of the ledger. n must lie
  // between 1 and the number of rows, because 0 would turn into a huge index.
  std::string chain_at(std::int64_t n) {
    return head_after(n, ledger_[static_cast<std::size_t>(n - 1)])["chain"].get<std::string>();
  }
  // Builds a well-formed answer. Passing no seq leaves the field out altogether, which is not the
  // same as a null one: the reader takes the first and refuses the second.
  Json answer(std::int64_t n, const std::string& chain, std::optional<std::int64_t> seq = 1,
              const std::string& pinned_at = "2026-10-17T08:59:59Z") {
    Json pin = {{"namespace", "store"}, {"rows", n}, {"chain", chain}, {"pinned_at", pinned_at}};
    if (seq) pin["seq"] = *seq;
    return {{"ok", true}, {"pin", pin}, {"public_record", "https://records.example/store/1"}};
  }
  // Part of the key_id goes into the file name, so files for different signers can lie side by
  // side in the scratch folder.
  std::filesystem::path key_file(const TestSigner& signer) {
    const auto path = scratch_.path() / ("key-" + signer.key_id().substr(0, 8) + ".json");
    write_text(path,
               Json{{"key_id", signer.key_id()}, {"public_key", signer.public_hex()}, {"algorithm", "ed25519"}}.dump());
    return path;
  }
  // Turns the outcome into a string, so success and failure are compared the same way. Only
  // HostedError is caught; any other exception escapes and fails the test.
  std::string field_refused(const Json& a) {
    try {
      read_answer(a);
    } catch (const HostedError& e) {
      return e.field();
    }
    return "(read)";
  }
  std::vector<Json> ledger_;
};

TEST_F(HostedRecordTest, AnAnswerIsReadFieldByField) {
  const Json good = answer(2, chain_at(2));
  // The untouched answer must read first, or a refusal below could not be put down to the one
  // changed field.
  EXPECT_EQ(field_refused(good), "(read)");
  // Each case names a place as a JSON pointer, the value put there and the field that must be
  // blamed. The times are wrong one by one: seven fraction digits, a month 13, a second 60, and a
  // 29 February in a year without one. A rows of true checks that a boolean does not pass for the
  // number 1.
  const struct {
    const char* where;
    Json value;
    const char* field;
  } cases[] = {
      {"/pin", 5, "pin"},
      {"/pin/namespace", "a.b", "pin.namespace"},
      {"/pin/rows", 0, "pin.rows"},
      {"/pin/rows", true, "pin.rows"},
      {"/pin/seq", nullptr, "pin.seq"},
      {"/pin/chain", "abc", "pin.chain"},
      {"/pin/pinned_at", "2025-03-14T09:26:53.1234567Z", "pin.pinned_at"},
      {"/pin/pinned_at", "2025-13-14T09:26:53Z", "pin.pinned_at"},
      {"/pin/pinned_at", "2025-03-14T09:26:60Z", "pin.pinned_at"},
      {"/pin/pinned_at", "2025-02-29T09:26:00Z", "pin.pinned_at"},
      {"/commit", "ABC", "commit"},
      {"/public_record", "http://records.example", "public_record"},
      {"/public_record", "https://records.example/a b", "public_record"},
      {"/receipt", "signed", "receipt"},
  };
  for (const auto& c : cases) {
    Json a = good;
    // Writing through the pointer creates a member that is absent, which is how commit and receipt
    // get into an answer that had neither.
    a[Json::json_pointer(c.where)] = c.value;
    EXPECT_EQ(field_refused(a), c.field) << c.where << " " << c.value.dump();
  }
  // The lenient side of the same rules: a missing seq, a null public_record and a real leap day
  // are all read.
  Json a = good;
  a["pin"].erase("seq");
  a["public_record"] = nullptr;
  a["pin"]["pinned_at"] = "2024-02-29T09:26:53Z";
  const HostedRecord r = read_answer(a);
  EXPECT_FALSE(r.seq);
  EXPECT_FALSE(r.public_record);
}

TEST_F(HostedRecordTest, ARecordAgreesOrNamesAnotherHistory) {
  const std::string chain = chain_at(2);
  auto [line, problem] = against_ledger(read_answer(answer(2, chain.substr(0, 8))), ledger_, "store");
  EXPECT_FALSE(problem);
  // rfind with position 0 can only match at the very start, so this tests a prefix and leaves the
  // rest of the line free to change.
  EXPECT_EQ(line.rfind("AMBER HOSTED_OBSERVED: the hosted record names this ledger's head at 2 rows (its chain matches "
                       "the first 8 of 64 hex characters; seq 1, pinned_at 2026-10-17T08:59:59Z by the service's own "
                       "clock, public record https://records.example/store/1); an outside observation",
                       0),
            0u)
      << line;
  // A chain in capitals must give the very same line. The cast to unsigned char is needed because
  // toupper is undefined for negative values.
  std::string upper = chain.substr(0, 8);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(against_ledger(read_answer(answer(2, upper)), ledger_, "store").first, line);

  // Ten rows are more than the ledger has, so there is no line, only a problem. A different chain
  // at a row count the ledger does have is a problem too, while another namespace is none: the
  // record is just reported as not compared.
  auto far = against_ledger(read_answer(answer(10, chain)), ledger_, "store");
  EXPECT_EQ(far.first, "");
  EXPECT_EQ(far.second->code, "HOSTED_DISAGREES");
  auto other = against_ledger(read_answer(answer(2, chain_at(1))), ledger_, "store");
  EXPECT_NE(other.second->message.find("another history was recorded at that point"), std::string::npos);
  auto elsewhere = against_ledger(read_answer(answer(2, chain)), ledger_, "other");
  EXPECT_FALSE(elsewhere.second);
  EXPECT_NE(elsewhere.first.find("names the namespace store, not this ledger's other, so it was not compared"),
            std::string::npos);
  EXPECT_NE(
      against_proof(read_answer(answer(5, chain)), 7).find("names an earlier head, of 5 rows; this proof's head has 7"),
      std::string::npos);
}

TEST_F(HostedRecordTest, AReceiptCountsOnlyUnderAConfirmedKey) {
  const TestSigner witness(9);
  Json a = answer(3, chain_at(3));
  // Signed over the same head, namespace and seq that the answer names, so receipt and record
  // agree and only the keys differ in the cases that follow.
  a["receipt"] = witness.receipt(head_after(3, ledger_[2]), "store", 1);
  const HostedRecord r = read_answer(a);
  const auto file = key_file(witness);

  // Only the key file together with its key_id typed separately earns GREEN, and then the
  // receipt's line stands alone. With less, the record keeps its own line and the receipt adds an
  // AMBER one.
  HostedLines anchored = with_receipt_against_ledger(r, ledger_, "store", trusted_keys(1, {file}, {witness.key_id()}));
  ASSERT_EQ(anchored.lines.size(), 1u);
  EXPECT_EQ(anchored.lines[0].rfind("GREEN HOSTED_RECEIPT: the hosted witness's receipt, signed by key_id " +
                                        witness.key_id() +
                                        ", a key you gave and confirmed with --hosted-key-id, holds "
                                        "this ledger's head at 3 rows as its witness_seq 1",
                                    0),
            0u);
  EXPECT_TRUE(anchored.problems.empty());

  HostedLines unconfirmed = with_receipt_against_ledger(r, ledger_, "store", trusted_keys(1, {file}, {}));
  ASSERT_EQ(unconfirmed.lines.size(), 2u);
  EXPECT_EQ(unconfirmed.lines[1].rfind("AMBER HOSTED_RECEIPT_UNCONFIRMED:", 0), 0u);
  HostedLines untrusted = with_receipt_against_ledger(r, ledger_, "store", {});
  ASSERT_EQ(untrusted.lines.size(), 2u);
  EXPECT_EQ(untrusted.lines[1].rfind("AMBER HOSTED_RECEIPT_UNTRUSTED:", 0), 0u);
  // Even a confirmed key gives no GREEN when the ledger's namespace is not known, nor when there
  // is only a proof to compare with.
  HostedLines unknown =
      with_receipt_against_ledger(r, ledger_, std::nullopt, trusted_keys(1, {file}, {witness.key_id()}));
  EXPECT_EQ(unknown.lines.back().rfind("AMBER HOSTED_RECEIPT_NAMESPACE_UNKNOWN:", 0), 0u);
  HostedLines beside = with_receipt_beside_proof(r, 3, trusted_keys(1, {file}, {witness.key_id()}));
  EXPECT_EQ(beside.lines.back().rfind("AMBER HOSTED_RECEIPT_CHECKED:", 0), 0u);

  // Eight characters of chain are enough to match a record with the ledger, but not to tie a
  // receipt to that record. The problem is raised with no key given at all.
  Json short_chain = answer(3, chain_at(3).substr(0, 8));
  short_chain["receipt"] = a["receipt"];
  HostedLines foreign = with_receipt_against_ledger(read_answer(short_chain), ledger_, "store", {});
  ASSERT_EQ(foreign.problems.size(), 1u);
  EXPECT_NE(foreign.problems[0].message.find("so it is not that record's receipt"), std::string::npos);

  // The pin is put at 09:00:01, later than the receipt, which is a problem. At 09:00:00.900 it is
  // not, so a fraction within the receipt's own second is not held against it.
  Json early = answer(3, chain_at(3), 1, "2026-10-17T09:00:01Z");
  early["receipt"] = a["receipt"];
  HostedLines before = with_receipt_against_ledger(read_answer(early), ledger_, "store", trusted_keys(1, {file}, {}));
  ASSERT_EQ(before.problems.size(), 1u);
  EXPECT_NE(before.problems[0].message.find("before its record was pinned_at"), std::string::npos);
  Json same_second = answer(3, chain_at(3), 1, "2026-10-17T09:00:00.900Z");
  same_second["receipt"] = a["receipt"];
  EXPECT_TRUE(with_receipt_against_ledger(read_answer(same_second), ledger_, "store", trusted_keys(1, {file}, {}))
                  .problems.empty());
}

TEST_F(HostedRecordTest, KeyOptionsMustComeTogether) {
  const TestSigner witness(9);
  const auto file = key_file(witness);
  // Returns the refusal's text, or a marker that matches no expected sentence, so a call that
  // wrongly succeeds shows up as a plain mismatch.
  auto sentence = [](auto f) {
    try {
      f();
    } catch (const Refused& e) {
      return std::string(e.what());
    }
    return std::string("(no refusal)");
  };
  EXPECT_EQ(sentence([&] { trusted_keys(0, {file}, {}); }),
            "--hosted-key goes with --hosted: a key is only used to check a hosted answer's receipt");
  EXPECT_EQ(sentence([&] { trusted_keys(1, {}, {witness.key_id()}); }),
            "--hosted-key-id goes with --hosted-key, the file holding the key that key_id names");
  EXPECT_EQ(sentence([&] { trusted_keys(1, {file}, {"XYZ"}); }),
            "--hosted-key-id XYZ must be 64 lower case hex characters, a witness key_id");
  // Well formed, so it passes the check that XYZ fails, and is refused only because no given file
  // holds that key.
  const std::string other(64, 'a');
  EXPECT_EQ(sentence([&] { trusted_keys(1, {file}, {other}); }),
            "--hosted-key-id " + other + " is not the key_id of any key file given with --hosted-key");
  // A witness statement is a key document too.
  write_text(scratch_.path() / "statement.json", canonical_bytes(witness.statement()));
  EXPECT_EQ(read_key(scratch_.path() / "statement.json").first, witness.key_id());
  // The key_id is worked out again from public_key, so a key file cannot carry another key's name.
  write_text(scratch_.path() / "bad.json",
             Json{{"key_id", other}, {"public_key", witness.public_hex()}, {"algorithm", "ed25519"}}.dump());
  try {
    read_key(scratch_.path() / "bad.json");
    ADD_FAILURE();
  } catch (const HostedError& e) {
    EXPECT_EQ(std::string(e.what()), "field key_id: is not the SHA-256 of public_key");
  }
}

}  // namespace
}  // namespace seal::testing
