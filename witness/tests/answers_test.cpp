/*
 * Checks that a signed answer is built byte for byte as a stored vector has it, and that a damaged
 * one is refused with an exact text. The stored answer holds an envelope, its rows from newest to
 * oldest and one signature for each row. Each refusal case takes a newly read answer, changes it
 * in one function and compares the text that outcome returns. Since the texts are compared whole,
 * the cases also fix which check speaks first when several would fail.
 */
#include "witness/lib/contract/answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/tests/log_vectors.h"
#include "witness/tests/test_hex.h"

namespace witness::answers {
namespace {

using testing::hex;
using testing::log_vector;

// In this file the owner's key signs only what must be refused for being under the wrong key; the
// witness key is the one the answers are checked against.
const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

PrivateKey witness_key() { return private_from_bytes(hex(kWitnessSeed)); }
PrivateKey owner_key() { return private_from_bytes(hex(kOwnerSeed)); }
Bytes witness_public() { return public_bytes(witness_key()); }
// Newest first, so index 0 is the row with seq 3 and index 2 the one with seq 1. The refusal cases
// below count on these places.
std::vector<Json> rows_newest_first() {
  return {read_json(log_vector("row3")), read_json(log_vector("row2")), read_json(log_vector("row1"))};
}
// Reads the vector anew on each call, so damage done in one case does not reach the next.
Json answer() { return read_json(log_vector("answer")); }

// "field: reason (seq <seq>)" of the refusal, or "checks out".
std::string outcome(const Json& obj, std::string_view ns = "pelorin-test") {
  // Only an AnswerError becomes text; another exception leaves the function and fails the test.
  try {
    (void)check_answer(obj, witness_public(), ns);
  } catch (const AnswerError& e) {
    // The seq is the one the served row carries, when it has one. With the row's seq changed to 4
    // the text ends in "(seq 4)" though the signature speaks of seq 3, and with seq erased there
    // is no ending at all.
    return std::string(e.what()) + (e.seq() ? " (seq " + dumps(*e.seq()) + ")" : "");
  }
  return "checks out";
}

TEST(SignedRowAnswers, MadeAnswerMatchesIndependentSignatures) {
  // Uses the same key, namespace, rows and time as the stored answer. The comparison covers the
  // signatures too, so it holds only while signing the same bytes gives the same signature.
  const Json made = make_answer(witness_key(), "pelorin-test", rows_newest_first(), "2026-01-02T06:00:00Z");
  EXPECT_EQ(dumps(made), log_vector("answer"));
  const CheckedAnswer checked = check_answer(answer(), witness_public(), "pelorin-test");
  ASSERT_EQ(checked.rows.size(), 3u);
  EXPECT_EQ(checked.rows.front(), rows_newest_first().front());
  EXPECT_EQ(checked.envelope.find("served_at")->as_string(), "2026-01-02T06:00:00Z");
  // The oldest row holds an older pin with "fold": null and checks out like any other.
  EXPECT_TRUE(checked.rows.back().find("pin")->find("fold")->is_null());
  // The digest of a row that was read and written again equals the hash of the stored text, so the
  // vector has to be stored in canonical form with no line end after it.
  EXPECT_EQ(row_digest(rows_newest_first().back()), sha256_hex(as_bytes(log_vector("row1"))));
}

// The cases follow the order of the checks: the shape of the answer, the lists, each row with its
// signature, then the envelope. A case for a late check has to leave all earlier ones passing, or
// it would be refused with another text.
TEST(SignedRowAnswers, EachRefusalInItsOrder) {
  const std::string ns = "pelorin-test";
  const auto served = "2026-01-02T06:00:00Z";
  struct Case {
    const char* name;
    std::function<void(Json&)> spoil;
    std::string expected;
  };
  // The written return type matters: plain deduction would drop the reference, and the cases would
  // change a copy and leave the answer whole.
  auto row_at = [](Json& a, std::size_t i) -> Json& { return a["rows"].as_array()[i]; };
  auto sig_at = [](Json& a, std::size_t i) -> Json& { return a["sigs"].as_array()[i]; };
  const std::vector<Case> cases = {
      {"not an object", [](Json& a) { a = JsonArray{}; },
       "answer: the witness did not serve a signed answer: an object of exactly envelope, rows and sigs"},
      {"a fourth key", [](Json& a) { a["x"] = 1; },
       "answer: the witness did not serve a signed answer: an object of exactly envelope, rows and sigs"},
      {"no sigs", [](Json& a) { a.as_object().erase("sigs"); },
       "answer: the witness did not serve a signed answer: an object of exactly envelope, rows and sigs"},
      {"no rows before signatures",
       [](Json& a) {
         // Two faults at once: the rows are empty and sigs is a number. The expected text speaks
         // of rows, which shows that they are looked at first.
         a["rows"] = JsonArray{};
         a["sigs"] = 5;
       },
       "rows: must be a list of at least one row"},
      {"rows not a list", [](Json& a) { a["rows"] = JsonObject{}; }, "rows: must be a list of at least one row"},
      {"a signature short", [&](Json& a) { a["sigs"].as_array().pop_back(); },
       "sigs: must be a list of one witness signature for each row"},
      {"signature not an object", [&](Json& a) { sig_at(a, 0) = "sig"; },
       "sig: the witness signature of this row cannot be read: field witness_row: must be a JSON object, got a "
       "string (seq 3)"},
      {"signature of another kind", [&](Json& a) { sig_at(a, 1)["kind"] = "witness_rows"; },
       "sig: the witness signature of this row cannot be read: field kind: must be witness_row, got "
       "\"witness_rows\" (seq 2)"},
      {"signature seq 0", [&](Json& a) { sig_at(a, 0)["seq"] = 0; },
       "sig: the witness signature of this row cannot be read: field seq: must be an integer from 1 to "
       "9007199254740991 (seq 3)"},
      {"signature altered", [&](Json& a) { sig_at(a, 0)["row_digest"] = std::string(64, '0'); },
       "sig: the witness signature of this row does not verify under the witness key (seq 3)"},
      {"row not an object", [&](Json& a) { row_at(a, 2) = 1; }, "sig: the row the witness signed is not a JSON object"},
      {"row moved", [&](Json& a) { row_at(a, 0)["seq"] = 4; },
       "sig: the witness signed another row than this one (namespace pelorin-test, seq 3) (seq 4)"},
      {"row without seq", [&](Json& a) { row_at(a, 0).as_object().erase("seq"); },
       "sig: the witness signed another row than this one (namespace pelorin-test, seq 3)"},
      {"row with no canonical form", [&](Json& a) { row_at(a, 1)["x"] = std::numeric_limits<double>::quiet_NaN(); },
       "sig: the row cannot be written as canonical JSON (seq 2)"},
      {"received_at changed in transit", [&](Json& a) { row_at(a, 1)["received_at"] = "2026-01-02T03:05:10Z"; },
       "sig: the row is not the row the witness signed: its bytes differ (seq 2)"},
      {"envelope not an object", [](Json& a) { a["envelope"] = 3; },
       "envelope.witness_rows: must be a JSON object, got an integer"},
      {"envelope served_at", [](Json& a) { a["envelope"]["served_at"] = "2026-01-02 06:00:00Z"; },
       "envelope.served_at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"envelope chain", [](Json& a) { a["envelope"]["chain"] = 1; }, "envelope.chain: must be text"},
      {"envelope unknown field", [](Json& a) { a["envelope"]["zz"] = 1; },
       "envelope.zz: is not a field of a version 1 witness_rows; an unknown field is refused"},
      {"envelope by another key",
       [&](Json& a) { a["envelope"] = make_envelope(owner_key(), ns, rows_newest_first(), served); },
       "envelope.key_id: the answer is signed for another key than the witness key given"},
      {"envelope altered", [](Json& a) { a["envelope"]["served_at"] = "2026-01-02T06:00:01Z"; },
       "envelope.sig: the witness signature of the answer does not verify under the witness key"},
      {"envelope for another namespace",
       [&](Json& a) { a["envelope"] = make_envelope(witness_key(), "alpha", rows_newest_first(), served); },
       "envelope.namespace: the witness signed an answer for namespace alpha"},
      {"oldest row dropped",
       [](Json& a) {
         // The row goes together with its signature, so the two lists still match in length and
         // each remaining pair verifies. Only the signed count in the envelope, 3 against the 2
         // served, gives the loss away.
         a["rows"].as_array().pop_back();
         a["sigs"].as_array().pop_back();
       },
       "envelope.rows: the witness signed an answer of 3 rows, but 2 were served"},
      {"two newest swapped",
       [](Json& a) {
         // Rows and signatures are swapped in step, so each pair still verifies and the count is
         // still 3. The envelope's chain belongs to the row with seq 3, but the row with seq 2 now
         // stands first.
         std::swap(a["rows"].as_array()[0], a["rows"].as_array()[1]);
         std::swap(a["sigs"].as_array()[0], a["sigs"].as_array()[1]);
       },
       "envelope.chain: the newest row served is not the newest row the witness signed for"},
  };
  for (const auto& c : cases) {
    Json spoiled = answer();
    c.spoil(spoiled);
    // The name is added to a failure, since several cases share one expected text.
    EXPECT_EQ(outcome(spoiled), c.expected) << c.name;
  }
  // Signed by a key other than the one given: refused at its first row, not the envelope.
  const Json foreign = make_answer(owner_key(), ns, rows_newest_first(), served);
  // Here rows and envelope are both signed by the owner's key. In the case above where only the
  // envelope was, the rows passed and the refusal named envelope.key_id.
  EXPECT_EQ(outcome(foreign), "sig: the row is signed for another key than the witness key given (seq 3)");
  // The answer is whole, but the reader asked for alpha. The newest row is refused before the
  // envelope's own namespace is compared.
  EXPECT_EQ(outcome(answer(), "alpha"),
            "sig: the witness signed another row than this one (namespace pelorin-test, seq 3) (seq 3)");
  // Days old: still checks out; the age is the reader's note.
  EXPECT_EQ(outcome(make_answer(witness_key(), ns, rows_newest_first(), "2020-01-01T00:00:00Z")), "checks out");
}

}  // namespace
}  // namespace witness::answers
