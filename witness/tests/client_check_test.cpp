// check-receipt and check-statement as a person runs them: every answer word with its
// field, reason and replay table row, the witness key from hex or from a signed
// witness_statement, and the exit codes.
#include <gtest/gtest.h>

#include "client_test_folder.h"
#include "witness/client/runner.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/folds/monthly.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

// Two chains of the right form that differ, so that two heads can share one n and still disagree.
const std::string kChain = std::string(64, 'a');
const std::string kOther = std::string(64, 'b');

// Runs the client's commands inside the process and keeps what they print. The helpers write
// receipts, heads and statements into the test's folder and return their paths, which then go in
// as command words. The receipts are signed with witness_, and key_hex gives the key that checks
// them.
class Checks : public testing::TempFolder {
 protected:
  struct Ran {
    // Starts at -1, which none of the tests expects, so a code that was never set cannot pass.
    int code = -1;
    std::vector<std::string> lines;
  };
  Ran run(const std::vector<std::string>& words) {
    Ran r;
    RunIo io;
    // Both sinks add to one list, which keeps the order of the lines. The "error: " in front makes
    // a line sent to the wrong sink fail the comparison.
    io.results = [&](const std::string& l) { r.lines.push_back(l); };
    io.errors = [&](const std::string& l) { r.lines.push_back("error: " + l); };
    r.code = run_client(words, PROGRAM_NAME, io);
    return r;
  }
  std::string put(const std::string& name, const std::string& bytes) {
    write(path(name), bytes, 0644);
    return path(name).string();
  }
  // The head inside has kChain as its chain, so only n and the namespace vary. The bytes are
  // canonical with no line feed after them.
  std::string receipt(std::int64_t n, const std::string& ns = "alpha") {
    return contract::canonical(
        contract::make_receipt(witness_, ns, contract::make_head(n, kChain), 9, "2026-10-03T10:00:00Z"));
  }
  std::string head(std::int64_t n, const std::string& chain = kChain) {
    // The name holds n and the first letter of the chain, as in head-5a.json and head-5b.json, so
    // two heads with the same n do not overwrite each other. The line feed at the end is accepted
    // for a head, unlike for a receipt.
    return put("head-" + std::to_string(n) + chain.substr(0, 1) + ".json",
               contract::canonical(contract::make_head(n, chain)) + "\n");
  }
  std::string key_hex() const { return to_hex(public_bytes(witness_)); }
  Ran check_receipt(const std::string& receipt_path, const std::string& head_path, std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"check-receipt", "--receipt", receipt_path, "--head", head_path};
    words.insert(words.end(), more.begin(), more.end());
    return run(words);
  }

  // A fixed seed, so the key is the same in every run. The stored monthly statement verifies under
  // it, so another seed here would make MonthlyStatement fail.
  PrivateKey witness_ = private_from_bytes(Bytes(32, 0x57));
};

TEST_F(Checks, ReceiptAgainstTheHeadGiven) {
  const std::string good = put("r.json", receipt(5));
  // The same receipt with one line feed more. Its bytes are no longer the canonical ones, and it
  // must end as not checkable, exit 2, and not as a disagreement.
  const std::string with_lf = put("r-lf.json", receipt(5) + "\n");
  const std::vector<std::string> key = {"--witness-key", key_hex()};

  Ran r = check_receipt(with_lf, head(5), key);
  EXPECT_EQ(r.code, 2);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "COULD NOT CHECK at field receipt");

  r = check_receipt(good, head(5), key);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{"AGREES", "the receipt holds this head in namespace alpha: n 5, chain " + kChain,
                                      "replay table row: current: may proceed"}));

  struct Case {
    std::string head;
    int code;
    std::vector<std::string> lines;
  };
  // The receipt stays at n 5 while the head given changes. Against n 7 it is old and against n 3
  // it is ahead, both exit 2. Against n 5 with another chain the two contradict each other, which
  // is exit 1.
  const std::vector<Case> cases = {
      {head(7),
       2,
       {"COULD NOT CHECK at field n",
        "the receipt's head, n 5, is behind the current head given, n 7; the receipt is evidence of the past, not "
        "permission for the current head",
        "replay table row: the past: REFUSE as permission, keep as evidence"}},
      {head(3),
       2,
       {"COULD NOT CHECK at field n",
        "the receipt's head, n 5, is ahead of the current head given, n 3; a receipt for a point the ledger has not "
        "reached is unknown",
        "replay table row: unknown: REFUSE"}},
      {head(5, kOther),
       1,
       {"DISAGREES at field chain",
        "the receipt holds n 5 with the chain " + kChain + ", but the current head given has the chain " + kOther +
            "; the ledger was rewritten",
        "replay table row: n equal, chain differs: REFUSE, field chain (the ledger was rewritten)"}},
  };
  for (const Case& c : cases) {
    r = check_receipt(good, c.head, key);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.lines, c.lines);
  }

  // With --json the answer is a single line with its keys in alphabetical order and a space after
  // each colon and comma. The field is null when the receipt agrees, and row holds the replay
  // table text without its "replay table row: " start.
  r = check_receipt(good, head(5), {"--witness-key", key_hex(), "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "{\"answer\": \"AGREES\", \"field\": null, \"object\": \"head\", \"reason\": \"the receipt "
                         "holds this head in namespace alpha: n 5, chain " +
                         kChain + "\", \"row\": \"current: may proceed\"}"}));
}

TEST_F(Checks, ReceiptInputsThatCannotBeUsed) {
  const std::string good = put("r.json", receipt(5));
  // The witness's own signed statement can take the place of --witness-key.
  const std::string statement =
      put("statement.json", contract::canonical(contract::make_statement(witness_, "2026-01-01T00:00:00Z")));
  // A well-formed statement by a different key. It gives a usable key, so the receipt is then
  // found to disagree.
  const std::string other_statement =
      put("other.json",
          contract::canonical(contract::make_statement(private_from_bytes(Bytes(32, 1)), "2026-01-01T00:00:00Z")));
  std::string negative_head = contract::canonical(contract::make_head(5, kChain));
  // Changed as text after the head was made, so the bad number reaches the command's own reader.
  // It relies on canonical JSON having no space after the colon: "n":5 is the 5 characters
  // replaced.
  negative_head.replace(negative_head.find("\"n\":5"), 5, "\"n\":-1");
  const std::string negative = put("neg.json", negative_head);
  // Here first is the whole first line of the plain output, and json_object is the input that the
  // --json form must name as its object.
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string first, json_object;
  };
  // Exit 2 is for an input that cannot be used: no key, two keys that differ, a malformed key, a
  // missing or empty file, a negative n. Exit 1 is for inputs that can be read but contradict the
  // receipt, such as another witness's key or the namespace beta.
  const std::vector<Case> cases = {
      {{"check-receipt", "--receipt", good, "--head", head(5)}, 2, "COULD NOT CHECK at field key_id", "receipt"},
      {{"check-receipt", "--receipt", good, "--head", head(5), "--statement", statement}, 0, "AGREES", "head"},
      {{"check-receipt", "--receipt", good, "--head", head(5), "--statement", statement, "--witness-key",
        to_hex(public_bytes(private_from_bytes(Bytes(32, 1))))},
       2,
       "COULD NOT CHECK at field witness_key",
       "witness_key"},
      {{"check-receipt", "--receipt", good, "--head", head(5), "--witness-key", "ABC"},
       2,
       "COULD NOT CHECK at field witness_key",
       "witness_key"},
      {{"check-receipt", "--receipt", good, "--head", head(5), "--statement", other_statement},
       1,
       "DISAGREES at field key_id",
       "receipt"},
      {{"check-receipt", "--receipt", good, "--head", path("missing").string(), "--witness-key", key_hex()},
       2,
       "COULD NOT CHECK at field head",
       "head"},
      {{"check-receipt", "--receipt", good, "--head", negative, "--witness-key", key_hex()},
       2,
       "COULD NOT CHECK at field head.n",
       "head"},
      {{"check-receipt", "--receipt", put("empty.json", ""), "--head", head(5), "--witness-key", key_hex()},
       2,
       "COULD NOT CHECK at field receipt",
       "receipt"},
      {{"check-receipt", "--receipt", good, "--head", head(5), "--witness-key", key_hex(), "--namespace", "beta"},
       1,
       "DISAGREES at field namespace",
       "receipt"},
  };
  for (const Case& c : cases) {
    Ran r = run(c.words);
    EXPECT_EQ(r.code, c.code) << c.first;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], c.first);
    // Each case runs a second time with --json, which must give one line whatever the answer is.
    std::vector<std::string> json_words = c.words;
    json_words.push_back("--json");
    r = run(json_words);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find("\"object\": \"" + c.json_object + "\""), std::string::npos) << r.lines[0];
  }

  // An upper-case namespace is refused, not answered.
  Ran r = check_receipt(good, head(5), {"--witness-key", key_hex(), "--namespace", "Alpha"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "refused: field namespace: must be 1 to 64 characters from a to z, 0 to 9, dot, underscore "
                         "and hyphen, starting with a letter or digit"}));
  // No witness key is given here, yet the refusal names the namespace. The option's form is
  // therefore looked at before the missing key, which by itself would give an answer at key_id.
  r = check_receipt(good, head(5), {"--namespace", "Alpha", "--json"});
  EXPECT_EQ(r.code, 2);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].starts_with("{\"refused\": {\"field\": \"namespace\""));
}

TEST_F(Checks, MonthlyStatement) {
  // The folder comes from a macro that the build has to define; the vectors are read from the
  // source tree and not from the test's folder.
  const fs::path vectors = fs::path(WITNESS_TEST_SOURCE_DIR) / "monthly_vectors";
  const std::string good = (vectors / "planned.json").string();
  // The inner read loads the file and the outer one parses it. The owner and key_id expected below
  // are taken from the parsed statement and not written out again.
  const Json statement = monthly::read(read(good));
  const std::string owner = statement.find("owner")->as_string();
  const std::string key = key_hex();

  // Line 7 changed and signed again by the witness.
  Json changed = statement;
  // Counted from zero, so this is the eighth entry, and the refusal names it text.7.
  changed["text"].as_array()[7] =
      "Days fully green: 31 of 31. Days with a hiccup: 0. Days before this namespace's first pin: 0.";
  // Signed again after the change, so the signature holds and only the comparison of the words
  // with the numbers can refuse it. Without that step the case would stop at the signature.
  const std::string line7 = put("line7.json", contract::canonical(contract::sign(witness_, changed)));

  struct Case {
    std::vector<std::string> words;
    int code;
    std::vector<std::string> lines;
  };
  // A malformed option value differs from a wrong one: month 2026-13 is no month and gives exit 2,
  // while 2026-09 is well formed but not the statement's month and gives exit 1. An owner written
  // as a did:key is refused for its form, since a key_id in hex is wanted.
  const std::vector<Case> cases = {
      {{"--monthly", good, "--witness-key", key, "--owner", owner, "--month", "2026-10"},
       0,
       {"AGREES", "the statement for 2026-10, owner key " + owner + ", overall bad, is signed by the witness " +
                      statement.find("key_id")->as_string()}},
      {{"--monthly", line7, "--witness-key", key},
       1,
       {"DISAGREES at field text.7", "the statement's words are not the words its own numbers make"}},
      {{"--monthly", good, "--witness-key", key, "--month", "2026-13"},
       2,
       {"COULD NOT CHECK at field month", "must be a month written YYYY-MM, such as 2026-10"}},
      {{"--monthly", good, "--witness-key", key, "--owner", "did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK"},
       2,
       {"COULD NOT CHECK at field owner", "must be the owner's key_id, exactly 64 lower case hex characters"}},
      {{"--monthly", good},
       2,
       {"COULD NOT CHECK at field key_id",
        "no witness key was given to bind key_id to; give --witness-key or --statement"}},
      {{"--monthly", put("empty.json", ""), "--witness-key", key},
       2,
       {"COULD NOT CHECK at field monthly", "the file is empty, zero bytes"}},
      {{"--monthly", good, "--witness-key", key, "--month", "2026-09"},
       1,
       {"DISAGREES at field month", "the statement is for 2026-10, not 2026-09"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"check-statement"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Ran r = run(words);
    // The first expected line names the case in a failure, as the cases have no names of their
    // own.
    EXPECT_EQ(r.code, c.code) << c.lines[0];
    EXPECT_EQ(r.lines, c.lines);
  }
  const std::string statement_file =
      put("statement.json", contract::canonical(contract::make_statement(witness_, "2026-01-01T00:00:00Z")));
  // The key now comes from the statement file instead of the command line.
  const Ran r = run({"check-statement", "--monthly", good, "--statement", statement_file, "--json"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  // Only the start is compared, as the reason goes on with the owner key. Unlike the answer of
  // check-receipt, this one has no object between field and reason.
  EXPECT_TRUE(
      r.lines[0].starts_with("{\"answer\": \"AGREES\", \"field\": null, \"reason\": \"the statement for 2026-10"))
      << r.lines[0];
}

}  // namespace
}  // namespace witness::client
