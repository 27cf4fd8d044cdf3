/*
 * Exercises the signed key pins query and the witness's signed answer to it, from both sides. The
 * asker makes a query with make_query, the witness checks it with check_query and answers with
 * make_answer, and the asker checks that with check_answer against the exact bytes it sent. Known
 * answers in a text file fix the bytes, and the refusal tests change one thing in them, signing
 * again where an inner check has to be reached. The last part covers OwnerIndex, which finds the
 * namespaces a key owns in a log and reports those it could not read.
 */
#include "witness/lib/log/key_pins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/rows/usage.h"
#include "witness/tests/log_test_kit.h"
#include "witness/tests/test_hex.h"

namespace witness::key_pins {
namespace {

using witness::testing::hex;

const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The known answers were signed with these two seeds, the query by the owner and the answer by the
// witness, so neither can change without new vectors.
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

PrivateKey owner_key() { return private_from_bytes(hex(kOwnerSeed)); }
PrivateKey witness_key() { return private_from_bytes(hex(kWitnessSeed)); }
std::string witness_did() { return did_from_public(public_bytes(witness_key())); }
std::string owner_id() { return key_id(public_bytes(owner_key())); }
std::chrono::sys_seconds at(std::string_view text) { return parse_at(text); }

// The known answers of key_pins_vectors.py, kept in key_pins_vectors.txt.
std::string vector(std::string_view label) {
  std::ifstream in(std::string(WITNESS_TEST_SOURCE_DIR) + "/key_pins_vectors.txt");
  // The colon and space are part of the prefix, so "query" finds the line "query: " and not the
  // line "query text: ".
  const std::string prefix = std::string(label) + ": ";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  // A mistyped label stops the test here and does not hand back an empty string for comparison.
  throw std::logic_error("no known answer labelled " + std::string(label));
}

// Puts the status and the refusal into one line, such as "400 v: must be the integer 1", so one
// comparison covers both.
std::string status_text(const QueryCheck& check) {
  return check.refusal ? std::to_string(check.status) + " " + check.refusal->text() : "accepted";
}

TEST(KeyPinsQuery, IndependentQueryAndAnswer) {
  const Json query = make_query(owner_key(), witness_did(), at("2026-01-02T04:10:00Z"), 2, Cursor{"alpha", 1});
  EXPECT_EQ(dumps(query), vector("query"));
  EXPECT_EQ(usage::encode_query(query), vector("query text"));
  // The query is dated 04:10:00 and the witness clock reads 04:00:00. Ten minutes ahead is the
  // edge that is still accepted.
  const QueryCheck ok = check_query(vector("query text"), witness_did(), at("2026-01-02T04:00:00Z"));
  ASSERT_TRUE(ok.query) << status_text(ok);
  EXPECT_EQ(*ok.query, query);
  // The raw bytes are kept because the answer is tied to them: they go into make_answer, and the
  // asker compares with its own copy in check_answer.
  EXPECT_EQ(ok.raw, vector("query"));

  const std::vector<PageRow> rows = {{"pelorin-test", read_json(vector("row1"))},
                                     {"pelorin-test", read_json(vector("row3"))}};
  // The argument true says that more rows follow this page.
  const Json answer = make_answer(witness_key(), query, ok.raw, rows, true, "2026-01-02T04:10:01Z");
  EXPECT_EQ(dumps(answer), vector("answer"));
  const Json pins = check_answer(read_json(vector("answer")), public_bytes(witness_key()), vector("query"), owner_id(),
                                 public_bytes(owner_key()));
  // What check_answer gives back is the list of pins, once everything around it has been checked.
  EXPECT_EQ(pins, *answer.find("pins"));
  // The last page: no next, and the count of names that could not be read.
  const Json last = make_answer(witness_key(), query, ok.raw, rows, false, "2026-01-02T04:10:01Z", 3);
  EXPECT_FALSE(last.contains("next"));
  EXPECT_EQ(*last.find("unchecked"), Json(3));
  EXPECT_NO_THROW(check_answer(last, public_bytes(witness_key()), ok.raw, owner_id()));
  // More to follow but nothing on the page: no cursor to give.
  EXPECT_FALSE(make_answer(witness_key(), query, ok.raw, {}, true, "2026-01-02T04:10:01Z").contains("next"));
}

TEST(KeyPinsQuery, Cursors) {
  EXPECT_EQ(read_after("ns/1"), (Cursor{"ns", 1}));
  // Sixteen digits are accepted and the seventeen in the list below are not, which keeps the seq
  // well inside 64 bits.
  EXPECT_EQ(read_after("pelorin-test/1234567890123456"), (Cursor{"pelorin-test", 1234567890123456}));
  // Each cursor has just one spelling: no zero seq, no leading zero, no capital letters and
  // nothing after the digits.
  for (std::string_view bad : {"ns/0", "ns/01", "NS/1", "ns/", "/1", "ns", "ns/1x", "ns/12345678901234567", "ns/-1"}) {
    try {
      (void)read_after(bad);
      ADD_FAILURE() << bad;
    } catch (const Refused& e) {
      // One message serves every bad form, so the caller learns what a cursor is and not which
      // part of it failed.
      EXPECT_STREQ(e.what(), "must be the next of the answer before: a namespace, a slash and a seq from 1") << bad;
    }
  }
}

TEST(KeyPinsQuery, EachRefusalWithItsStatus) {
  const std::string did = witness_did();
  const auto now = at("2026-01-02T04:00:00Z");
  const Json query = read_json(vector("query"));
  // Signs the changed query again with the asker's key, so a refusal comes from the changed value
  // and not from a broken signature.
  auto resigned = [&](std::function<void(Json&)> change) {
    Json q = query;
    q.as_object().erase("sig");
    change(q);
    q.as_object().erase("sig");
    q["sig"] = b64u_encode(sign(owner_key(), std::string(QUERY_DOMAIN) + dumps(q)));
    return usage::encode_query(q);
  };
  // Leaves the old signature in place. A refusal that still names the changed field shows that its
  // form is checked before the signature.
  auto changed = [&](std::function<void(Json&)> change) {
    Json q = query;
    change(q);
    return usage::encode_query(q);
  };
  // This is a properly signed query of the other kind. It is stopped at the missing kind field, so
  // it cannot be used to ask for pins.
  const Json usage_query = usage::make_query(owner_key(), "pelorin-test", did, parse_at("2026-01-02T04:00:00Z"));
  const std::string bad_after =
      "400 after: must be the next of the answer before: a namespace, a slash and a seq from 1";
  const std::string bad_limit = "400 limit: must be a whole number from 1 to 1000";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string expected;
  };
  // The status tells how far a query came: 400 for its form, 401 for its clock or signature, 403
  // for a sound query sent to another witness. The last two cases show the order, since a forged
  // query naming another witness gets 401 and not 403. The long text is 1025 characters, one over
  // the limit, and the clock case is 11 minutes behind where ten are allowed.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, "400 q: the signed key pins query is missing"},
      {"empty", std::string(), "400 q: the signed key pins query is missing"},
      {"too long", std::string(1025, 'A'), "400 q: the signed key pins query is longer than 1024 characters"},
      {"not base64url", std::string("eyJ=="), "400 q: is not base64url of a JSON object"},
      {"a key twice", b64u_encode(as_bytes(R"({"v":1,"v":1})")), "400 q: is not base64url of a JSON object"},
      {"not an object", b64u_encode(as_bytes("[1]")), "400 q: is not base64url of a JSON object"},
      {"a space after a colon", b64u_encode(as_bytes(R"({"v": 1})")),
       "400 q: the JSON inside is not in canonical form"},
      {"a usage query", usage::encode_query(usage_query), "400 kind: the field is missing"},
      {"missing limit", changed([](Json& q) { q.as_object().erase("limit"); }), "400 limit: the field is missing"},
      {"missing sig", changed([](Json& q) { q.as_object().erase("sig"); }), "400 sig: the field is missing"},
      {"extra", changed([](Json& q) { q["namespace"] = "x"; }),
       "400 q: holds 'namespace', which is not a field of a key pins query"},
      {"v 2", changed([](Json& q) { q["v"] = 2; }), "400 v: must be the integer 1"},
      {"kind usage", changed([](Json& q) { q["kind"] = "usage_query"; }),
       "400 kind: must be key_pins_query; a usage query is asked at /usage"},
      {"limit 0", resigned([](Json& q) { q["limit"] = 0; }), bad_limit},
      {"limit 1001", resigned([](Json& q) { q["limit"] = 1001; }), bad_limit},
      {"limit true", resigned([](Json& q) { q["limit"] = true; }), bad_limit},
      {"limit 1.5", resigned([](Json& q) { q["limit"] = 1.5; }), bad_limit},
      {"after ns/0", resigned([](Json& q) { q["after"] = "ns/0"; }), bad_after},
      {"after ns/01", resigned([](Json& q) { q["after"] = "ns/01"; }), bad_after},
      {"after NS/1", resigned([](Json& q) { q["after"] = "NS/1"; }), bad_after},
      {"after a number", resigned([](Json& q) { q["after"] = 1; }), bad_after},
      {"witness not text", changed([](Json& q) { q["witness"] = 1; }),
       "400 witness: must be the did:key of the witness asked"},
      {"at form", changed([](Json& q) { q["at"] = "2026-01-02T04:00:00"; }),
       "400 at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"at eleven minutes behind", resigned([](Json& q) { q["at"] = "2026-01-02T03:49:00Z"; }),
       "401 at: must be within ten minutes of the witness clock, which reads 2026-01-02T04:00:00Z"},
      {"by", changed([](Json& q) { q["by"] = "did:key:z"; }),
       "400 by: is not a valid did:key: it has no key after the prefix"},
      {"sig broken", changed([](Json& q) { q["limit"] = 3; }), "401 sig: does not verify under by"},
      {"sig short", changed([](Json& q) { q["sig"] = "AAAA"; }), "401 sig: does not verify under by"},
      {"another witness, well signed", resigned([](Json& q) { q["witness"] = "did:key:zother"; }),
       "403 witness: the query is for another witness than this one, " + did},
      {"another witness, forged", changed([](Json& q) { q["witness"] = "did:key:zother"; }),
       "401 sig: does not verify under by"},
  };
  for (const auto& c : cases) {
    // An absent parameter reaches check_query as no value and an empty one as an empty text; both
    // must give the same refusal.
    const QueryCheck check = check_query(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, did, now);
    EXPECT_FALSE(check.query) << c.name;
    EXPECT_EQ(status_text(check), c.expected) << c.name;
  }
  // These sit on the accepted side of the limits: the largest page of 1000, the lowest cursor seq,
  // no cursor at all, and a time exactly ten minutes ahead.
  for (auto change : std::vector<std::function<void(Json&)>>{
           [](Json& q) { q["limit"] = 1000; }, [](Json& q) { q["after"] = "ns/1"; },
           [](Json& q) { q.as_object().erase("after"); }, [](Json& q) { q["at"] = "2026-01-02T04:10:00Z"; }}) {
    EXPECT_EQ(status_text(check_query(resigned(change), did, now)), "accepted");
  }
  // A key pins query is not a usage query either: refused at the usage path.
  const usage::QueryCheck at_usage = usage::check_query(vector("query text"), "pelorin-test", did, now);
  ASSERT_TRUE(at_usage.refusal);
}

// Holds one good answer and the means to change it. The tests alter a copy, sign it again as the
// witness if the fault lies inside, and compare the text of the refusal.
class KeyPinsAnswer : public ::testing::Test {
 protected:
  // Without by_public the pins' own signatures are not checked against the asking key, just the
  // key id they name. The raw query is the stored one unless a test passes another.
  std::string refusal(const Json& answer, std::optional<Bytes> by_public = std::nullopt,
                      std::optional<std::string> raw = std::nullopt) {
    try {
      (void)check_answer(answer, public_bytes(witness_key()), raw.value_or(vector("query")), owner_id(),
                         by_public ? std::optional<ByteView>(*by_public) : std::nullopt);
      return "accepted";
    } catch (const KeyPinsError& e) {
      return e.what();
    }
  }
  // The known answer changed, then signed again by the witness.
  Json resigned(std::function<void(Json&)> change) {
    Json a = read_json(vector("answer"));
    change(a);
    // The outer signature is made fresh over the changed answer, so check_answer gets past it and
    // must find the fault within.
    return contract::sign(witness_key(), a);
  }
  // Index 1 is the entry that carries a pin and its receipt. Refusals count from 1, so they call
  // it pin 2.
  Json& contract_entry(Json& a) { return a["pins"].as_array()[1]; }
  const Json answer_ = read_json(vector("answer"));
};

TEST_F(KeyPinsAnswer, EachRefusal) {
  const Bytes owner_public = public_bytes(owner_key());
  const PrivateKey stranger = witness::testing::owner_key_of(7);
  // The answer is good, but the key handed in does not match the id of the asker, so the call is
  // refused whatever the answer holds.
  EXPECT_EQ(refusal(answer_, public_bytes(stranger)), "by: the public key given is not the key that asked");
  EXPECT_EQ(refusal(Json(JsonObject{{"kind", "usage"}})),
            "kind: the witness did not answer with its signed list of pins");
  EXPECT_EQ(refusal(Json(JsonArray{})), "kind: the witness did not answer with its signed list of pins");
  Json no_query = answer_;
  // This one is not signed again, and the refusal names the query and not the signature, so the
  // missing field is looked for first.
  no_query.as_object().erase("query");
  EXPECT_EQ(refusal(no_query), "query: the answer has no query");
  EXPECT_EQ(refusal(resigned([](Json& a) { a["pins"] = JsonObject{}; })), "pins: must be a list");
  EXPECT_EQ(refusal(resigned([](Json& a) { a["pins"].as_array()[0]["seq"] = "1"; })),
            "pins: pin 1 is not a namespace, a seq and a pin");
  // The missing field's name, in quotes, is the whole detail when an entry has a receipt but no
  // pin.
  EXPECT_EQ(refusal(resigned([&](Json& a) { contract_entry(a).as_object().erase("pin"); })),
            "receipt: pin 2 cannot be read: 'pin'");
  // The first 32 characters end with the first letter of the detail, which comes from reading the
  // receipt. The rest is left open, so its wording may change without breaking this test.
  EXPECT_EQ(refusal(resigned([&](Json& a) { contract_entry(a)["receipt"]["kind"] = "pin"; })).substr(0, 32),
            "receipt: pin 2 cannot be read: k");
  // A receipt changed after the witness signed it, or signed by another key.
  EXPECT_EQ(refusal(resigned([&](Json& a) { contract_entry(a)["receipt"]["witness_seq"] = 4; })),
            "receipt: the receipt of pin 2, namespace pelorin-test seq 3, does not verify under the witness key");
  EXPECT_EQ(refusal(resigned([&](Json& a) {
              Json& e = contract_entry(a);
              // The receipt's contents stay the same and just its signer changes. The witness's
              // signature on the whole answer does not make up for that.
              e["receipt"] = contract::sign(stranger, e["receipt"]);
            })),
            "receipt: the receipt of pin 2, namespace pelorin-test seq 3, does not verify under the witness key");
  // A good receipt beside another seq, or another pin.
  EXPECT_EQ(refusal(resigned([&](Json& a) { contract_entry(a)["seq"] = 4; })),
            "receipt: the receipt of pin 2 is for another pin than the one beside it");
  // The owner really signed this pin, for the same namespace but another head, so the mismatch
  // with the receipt is all that is wrong.
  const Json other_pin = contract::make_pin(owner_key(), "pelorin-test", contract::make_head(8, std::string(64, '1')),
                                            parse_at("2026-01-02T04:00:00Z"));
  EXPECT_EQ(refusal(resigned([&](Json& a) { contract_entry(a)["pin"] = other_pin; })),
            "receipt: the receipt of pin 2 is for another pin than the one beside it");
  // A pin of another key, with a receipt made to match it.
  auto with_pin = [&](const Json& pin) {
    // The receipt is made by the witness for this very pin's head and for seq 3, so it verifies
    // and matches. Whatever is refused then lies in the pin and who signed it.
    return resigned([&](Json& a) {
      Json& e = contract_entry(a);
      e["pin"] = pin;
      e["receipt"] =
          contract::make_receipt(witness_key(), "pelorin-test", *pin.find("head"), 3, "2026-01-02T04:00:00Z");
    });
  };
  const Json head = read_json(vector("row3")).find("pin")->find("head")->as_object();
  // Uses the same head as the stored row, signed by the other key, so its key id is not the
  // asker's.
  const Json strangers = contract::make_pin(stranger, "pelorin-test", head, parse_at("2026-01-02T03:59:58Z"));
  EXPECT_EQ(refusal(with_pin(strangers)), "by: pin 2 was signed by another key than the one that asked");
  // The asker's key id on a pin the asker never signed: caught only with its public key.
  Json forged = strangers;
  // Changing the id leaves the stranger's signature in place, and that can be noticed only by
  // verifying it with the asker's public key. A caller that has the key should pass it.
  forged["key_id"] = owner_id();
  EXPECT_EQ(refusal(with_pin(forged)), "accepted");
  EXPECT_EQ(refusal(with_pin(forged), owner_public),
            "pin: pin 2 does not verify under the asking key: this key never signed it");
  // The answer itself.
  Json changed = answer_;
  // One second's difference in an unsigned change is enough to break the signature over the
  // answer.
  changed["served_at"] = "2026-01-02T04:10:02Z";
  EXPECT_EQ(refusal(changed), "sig: the answer is not signed by the witness key, or was changed after it was signed");
  Json by_stranger = read_json(vector("answer"));
  by_stranger = contract::sign(stranger, by_stranger);
  EXPECT_EQ(refusal(by_stranger),
            "sig: the answer is not signed by the witness key, or was changed after it was signed");
  // It is the same query dated a minute earlier and just as well signed. An answer counts for the
  // exact bytes sent, so one made for an almost equal query cannot stand in for it.
  const std::string earlier =
      dumps(make_query(owner_key(), witness_did(), at("2026-01-02T04:09:00Z"), 2, Cursor{"alpha", 1}));
  EXPECT_EQ(refusal(answer_, std::nullopt, earlier), "query: the answer is for another query than the one sent");
  EXPECT_EQ(refusal(resigned([&](Json& a) { a["by"] = key_id(public_bytes(stranger)); })),
            "by: the answer is for another key than the one that asked");
  // With nothing unread the field has to be left out: a count of 0 is refused even when the
  // witness signed it.
  EXPECT_EQ(refusal(resigned([](Json& a) { a["unchecked"] = 0; })), "unchecked: must be a whole number from 1");
  EXPECT_EQ(refusal(resigned([](Json& a) { a["unchecked"] = 2; })), "accepted");
}

TEST_F(KeyPinsAnswer, OlderRowsPassWithOnlyTheirPlace) {
  // Dropping the last entry leaves the first, which has no pin or receipt to check. It is accepted
  // even when the asker's public key is given.
  const Json older = resigned([](Json& a) { a["pins"].as_array().pop_back(); });
  EXPECT_EQ(refusal(older, public_bytes(owner_key())), "accepted");
  Json changed = older;
  // For such an entry the signature over the whole answer is the only guard, so a changed digest
  // shows up as a fault of the answer and not of the pin.
  changed["pins"].as_array()[0]["row_digest"] = std::string(64, '0');
  EXPECT_EQ(refusal(changed), "sig: the answer is not signed by the witness key, or was changed after it was signed");
}

class OwnerIndexTest : public witness::testing::LogFolder {};

TEST_F(OwnerIndexTest, OwnersKnownOnceAndUnreadableNamesCounted) {
  auto log = open();
  const PrivateKey alice = witness::testing::owner_key_of(1);
  const PrivateKey bob = witness::testing::owner_key_of(2);
  // The four names go in out of order and by two owners, so the sorted result below does not come
  // from the order of placing.
  witness::testing::placed(pin(*log, alice, "zeta", 1));
  witness::testing::placed(pin(*log, bob, "beta", 1));
  witness::testing::placed(pin(*log, alice, "alpha", 1));
  witness::testing::placed(pin(*log, bob, "gamma", 1));
  OwnerIndex index(*log);
  // Making the index reads no owners. They are learned at the first question.
  EXPECT_TRUE(index.known().empty());
  const OwnerIndex::Owned owned = index.owned_by(key_id(public_bytes(alice)));
  EXPECT_EQ(owned.names, (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_TRUE(owned.unreadable.empty());
  // The question was about one owner, but the index now knows all four namespaces, including those
  // of the other key.
  EXPECT_EQ(index.known().size(), 4u);
  EXPECT_EQ(index.known().at("beta"), key_id(public_bytes(bob)));
  // A key that owns nothing.
  EXPECT_TRUE(index.owned_by(std::string(64, 'f')).names.empty());

  // A namespace whose log no longer verifies: counted, never kept, asked again.
  auto fresh = open();
  {
    std::ifstream in(log_file("gamma"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The digit stands six characters into the found text, so seq 1 becomes 7 while the line keeps
    // its length and stays valid JSON. The row no longer fits its chain, which is what makes the
    // log unreadable.
    bytes[bytes.find("\"seq\":1}") + 6] = '7';
    std::ofstream(log_file("gamma"), std::ios::binary | std::ios::trunc) << bytes;
  }
  // A new index is needed, as the first one already knows who owns gamma and would not have to
  // read it.
  OwnerIndex again(*fresh);
  const OwnerIndex::Owned nothing = again.owned_by(std::string(64, 'f'));
  EXPECT_TRUE(nothing.names.empty());
  // The name is reported even to a key that owns nothing, because an unreadable log cannot show
  // whose it is.
  EXPECT_EQ(nothing.unreadable, (std::vector<std::string>{"gamma"}));
  EXPECT_FALSE(again.known().contains("gamma"));
  // The second key owns gamma as well, but gets beta alone while gamma cannot be read.
  EXPECT_EQ(again.owned_by(key_id(public_bytes(bob))).names, (std::vector<std::string>{"beta"}));
}

}  // namespace
}  // namespace witness::key_pins
