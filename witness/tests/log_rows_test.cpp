/*
 * Checks the rules for log lines, whole logs, namespace states, the lift, fork and fold records,
 * and the free space floors. Three stored rows form the base log: the first two carry older pins
 * and the third a contract pin. Tests rebuild these rows or spoil one part at a time, then compare
 * the exact phrase that comes back. The line and state checks return an empty optional when all is
 * sound, while reading a bad fold line or measuring a folder that is not there throws.
 */
#include "witness/lib/rows/log_rows.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/tests/log_vectors.h"
#include "witness/tests/test_hex.h"

namespace witness::log {
namespace {

using testing::hex;
using testing::log_vector;

// These are the seeds of RFC 8032 TEST 1 and TEST 2. The stored rows are tied to them: row 3 must
// hold the owner's public key and row 2 must name the witness's did:key, so a new seed would need
// new rows.
const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
// The SHA-256 of the owner's raw public key, in hex. It has to change together with the owner
// seed.
const std::string kOwnerKeyId = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";

PrivateKey owner_key_pair() { return private_from_bytes(hex(kOwnerSeed)); }
PrivateKey witness_key_pair() { return private_from_bytes(hex(kWitnessSeed)); }
std::string public_hex(const PrivateKey& key) { return to_hex(public_bytes(key)); }
std::chrono::sys_seconds at(std::string_view text) { return parse_at(text); }

Json row(int i) { return read_json(log_vector("row" + std::to_string(i))); }
// Returning by value copies the pin out before the temporary row is destroyed; a reference would
// dangle.
Json pin_of(int i) { return *row(i).find("pin"); }
// The stored vectors have no line end, so each row gets its newline here. Without the last one the
// log would count as torn.
std::string log3() { return log_vector("row1") + "\n" + log_vector("row2") + "\n" + log_vector("row3") + "\n"; }

// A contract pin of the owner (or another key) at n for namespace pelorin-test.
Json contract_pin(std::int64_t n, const PrivateKey& key, std::string_view issued = "2026-01-02T05:00:00Z",
                  std::string_view ns = "pelorin-test") {
  // The issued time belongs to the pin and is separate from the row's received_at. The public key
  // is not passed on into the row from here, so callers give it to the row builder themselves.
  return contract::make_pin(key, ns, contract::make_head(n, std::string(64, 'a')), at(issued));
}

// The line of a row made of its parts, chain and all.
std::string line_of(std::int64_t seq, std::string_view received_at, const Json& pin, std::string_view prev,
                    std::optional<std::string_view> public_key = std::nullopt) {
  // The chain is computed from whatever parts are given, so a row with a wrong part still has a
  // matching chain. That lets a test get past the chain check and reach a later one.
  return row_line(make_row(seq, received_at, pin, prev, public_key));
}

TEST(LogRows, IndependentRowsAndTheirChain) {
  const PrivateKey owner = owner_key_pair();
  // The first row follows the zero chain, and each later row follows the chain of the one before
  // it.
  std::string prev(ZERO_CHAIN);
  for (int i = 1; i <= 3; ++i) {
    const Json expected = row(i);
    const auto* public_key = expected.find("public_key");
    const Json made = make_row(i, expected.find("received_at")->as_string(), *expected.find("pin"), prev,
                               public_key ? std::optional<std::string_view>(public_key->as_string()) : std::nullopt);
    // Comparing text, not parsed values, also fixes the key order and the spacing of the written
    // line.
    EXPECT_EQ(row_line(made), log_vector("row" + std::to_string(i)));
    EXPECT_EQ(row_chain(expected), expected.find("chain")->as_string());
    prev = expected.find("chain")->as_string();
  }
  const std::string bytes = log3();
  const LogState state = verify_log(bytes, "pelorin-test");
  ASSERT_FALSE(state.broken) << *state.broken;
  ASSERT_EQ(state.rows.size(), 3u);
  EXPECT_EQ(state.size, bytes.size());
  EXPECT_EQ(state.digest.hexdigest(), sha256_hex(as_bytes(bytes)));
  EXPECT_EQ(state.last_line, log_vector("row3") + "\n");
  // Each end is the offset just past a line's newline, so the first is the length of row 1 plus 1
  // and the last is the size of the file.
  EXPECT_EQ(state.ends.back(), bytes.size());
  EXPECT_EQ(state.ends.front(), log_vector("row1").size() + 1);

  const Row& older1 = state.rows[0];
  EXPECT_EQ(older1.seq(), 1);
  EXPECT_FALSE(older1.contract());
  EXPECT_EQ(older1.pin_version(), 1);
  EXPECT_EQ(older1.owner(), kOwnerKeyId);
  EXPECT_EQ(older1.n(), 5);
  EXPECT_EQ(older1.prev(), ZERO_CHAIN);
  // A row without a public key reads as empty text here, not as an error.
  EXPECT_EQ(older1.public_key(), "");
  EXPECT_EQ(older1.pin_time(), "2026-01-02T03:04:05Z");
  EXPECT_EQ(older1.point_chain(), "abababababababababababababababab");
  const Row& older2 = state.rows[1];
  EXPECT_EQ(older2.pin_version(), 2);
  EXPECT_EQ(older2.witness(), did_from_public(public_bytes(witness_key_pair())));
  const Row& newest = state.rows[2];
  EXPECT_TRUE(newest.contract());
  EXPECT_EQ(newest.ns(), "pelorin-test");
  EXPECT_EQ(newest.day(), "2026-01-02");
  EXPECT_EQ(newest.received_at(), "2026-01-02T04:00:00Z");
  EXPECT_EQ(newest.public_key(), public_hex(owner));
  EXPECT_EQ(newest.chain(), row(3).find("chain")->as_string());
  // The byte count includes the newline, although the stored vector does not.
  EXPECT_EQ(newest.line_bytes(), log_vector("row3").size() + 1);
  EXPECT_EQ(dumps(newest.pin()), dumps(pin_of(3)));
  EXPECT_EQ(newest.json(), row(3));
}

// One row per step of the line check: the line, the seq it must have, the chain it must
// follow, the rows before and the namespace, with the phrase it gets.
TEST(LogRows, CheckLineRefusesAtEachStep) {
  const PrivateKey owner = owner_key_pair();
  // The witness key doubles as a second owner, valid in itself but not the one that opened the
  // namespace.
  const PrivateKey stranger = witness_key_pair();
  const Json r1 = row(1), r2 = row(2), r3 = row(3);
  const std::string c1 = r1.find("chain")->as_string(), c2 = r2.find("chain")->as_string();
  const std::string line1 = log_vector("row1"), line3 = log_vector("row3");
  const std::string owner_hex = public_hex(owner);

  // The chain is not recomputed after the change. Cases that expect a phrase about the fields, seq
  // or received_at therefore also show that those checks come before the chain check.
  auto with = [](const Json& base, const std::string& key, Json value) {
    Json out = base;
    out[key] = std::move(value);
    return dumps(out);
  };
  auto without = [](const Json& base, const std::string& key) {
    Json out = base;
    out.as_object().erase(key);
    return out;
  };
  // An owner that cannot be read, for use as the row before rather than as the line under test.
  Json bad_by_row = r1;
  bad_by_row["pin"]["by"] = "did:key:nothing";
  Json contract_row = read_json(line_of(1, "2026-01-02T05:00:00Z", contract_pin(9, owner), ZERO_CHAIN, owner_hex));

  // An empty prev leaves out the comparison with the line before, and an empty ns leaves out the
  // namespace comparison. The Before value points at the first row and the newest row ahead of the
  // line; those rows are locals and must outlive the loop that runs the cases.
  struct Case {
    const char* name;
    std::string line;
    std::int64_t seq;
    std::optional<std::string> prev;
    Before before;
    std::optional<std::string> ns;
    std::string phrase;
  };
  const std::string zero(ZERO_CHAIN);
  std::string reordered = line1;  // keys out of order: chain moved behind pin
  {
    // The first member runs from offset 1 up to the comma before the pin. The rest is taken
    // without its closing brace, then the first member is put behind it. The value stays the same
    // JSON object, so only the canonical form check can object.
    const std::size_t pin_at = reordered.find(",\"pin\":");
    const std::string chain_member = reordered.substr(1, pin_at - 1);
    reordered = "{" + reordered.substr(pin_at + 1, reordered.size() - pin_at - 2) + "," + chain_member + "}";
  }
  // The cases go from the text of the line through its fields, seq, time, link and chain to the
  // pin and the rows before it. Faults in the pin need a matching chain, so those rows come from
  // the builders. The pin of row 1 is dated 03:04:05, so receipt at 03:15:00, nearly eleven
  // minutes later, falls outside its window. Repeating n 5 after row 1 fails because n must rise.
  // In the last case n 7 would fit, as row 3 shows, so only the pin's time is behind.
  const std::vector<Case> cases = {
      {"not JSON", "{\"seq\":1", 1, zero, {}, {}, "is not valid JSON"},
      {"NaN", "{\"seq\":NaN}", 1, zero, {}, {}, "is not valid JSON"},
      {"lone surrogate", "{\"seq\":\"\\ud800\"}", 1, zero, {}, {}, "is not valid JSON"},
      {"not UTF-8", "{\"seq\":\"\xff\"}", 1, zero, {}, {}, "is not valid JSON"},
      {"reordered keys", reordered, 1, zero, {}, {}, "is not in canonical form"},
      {"a space", " " + line1, 1, zero, {}, {}, "is not in canonical form"},
      {"a key twice", "{\"a\":1,\"a\":1}", 1, zero, {}, {}, "is not in canonical form"},
      {"a needless escape", "{\"a\":\"\\u0041\"}", 1, zero, {}, {}, "is not in canonical form"},
      {"not an object", "[]", 1, zero, {}, {}, "does not hold exactly the row fields"},
      {"extra field", with(r1, "x", 1), 1, zero, {}, {}, "does not hold exactly the row fields"},
      {"missing field", dumps(without(r1, "prev")), 1, zero, {}, {}, "does not hold exactly the row fields"},
      {"seq not expected", line1, 2, zero, {}, {}, "has seq out of order"},
      {"seq true", with(r1, "seq", true), 1, zero, {}, {}, "has seq out of order"},
      {"seq fraction", with(r1, "seq", 1.5), 1, zero, {}, {}, "has seq out of order"},
      {"received_at form", with(r1, "received_at", "2026-01-02 03:04:09Z"), 1, zero, {}, {}, "has a bad received_at"},
      {"received_at real", with(r1, "received_at", "2026-02-30T03:04:09Z"), 1, zero, {}, {}, "has a bad received_at"},
      {"prev not expected", line1, 1, c1, {}, {}, "does not follow the chain of the line before it"},
      {"chain altered", with(r1, "chain", c2), 1, zero, {}, {}, "has a chain that does not match its contents"},
      {"prev not text", with(r1, "prev", 0), 1, std::nullopt, {}, {}, "has a chain that does not match its contents"},
      {"chain not text", with(r1, "chain", 7), 1, zero, {}, {}, "has a chain that does not match its contents"},
      {"contract pin without public_key",
       row_line(make_row(1, "2026-01-02T05:00:00Z", *contract_row.find("pin"), ZERO_CHAIN)),
       1,
       zero,
       {},
       {},
       "holds a pin that is not valid: public_key"},
      {"older pin with public_key",
       line_of(1, "2026-01-02T03:04:09Z", pin_of(1), ZERO_CHAIN, owner_hex),
       1,
       zero,
       {},
       {},
       "holds a pin that is not valid: public_key"},
      {"older pin out of its window",
       line_of(1, "2026-01-02T03:15:00Z", pin_of(1), ZERO_CHAIN),
       1,
       zero,
       {},
       {},
       "holds a pin that is not valid: at"},
      {"contract pin under another key",
       line_of(1, "2026-01-02T05:00:00Z", contract_pin(9, owner), ZERO_CHAIN, public_hex(stranger)),
       1,
       zero,
       {},
       {},
       "holds a pin that is not valid: key_id"},
      {"another namespace", line1, 1, zero, {}, std::string("alpha"), "holds a pin for another namespace"},
      {"row before unreadable",
       log_vector("row2"),
       2,
       c1,
       Before{&bad_by_row, &bad_by_row},
       {},
       "does not follow a row before it that can be read"},
      {"another owner",
       line_of(2, "2026-01-02T05:00:00Z", contract_pin(10, stranger), c1, public_hex(stranger)),
       2,
       c1,
       Before{&r1, &r1},
       {},
       "holds a pin from another owner or namespace"},
      {"another namespace than the first",
       line_of(2, "2026-01-02T05:00:00Z", contract_pin(10, owner, "2026-01-02T05:00:00Z", "beta"), c1, owner_hex),
       2,
       c1,
       Before{&r1, &r1},
       {},
       "holds a pin from another owner or namespace"},
      {"same n",
       line_of(2, "2026-01-02T05:00:00Z", contract_pin(5, owner), c1, owner_hex),
       2,
       c1,
       Before{&r1, &r1},
       {},
       "holds a pin that moves backward"},
      {"older after contract",
       line_of(4, "2026-01-02T04:00:01Z",
               older::make_pin(owner, "pelorin-test", JsonObject{{"n", 8}, {"chain", std::string(32, 'a')}}, Json(),
                               at("2026-01-02T04:00:00Z")),
               r3.find("chain")->as_string()),
       4,
       r3.find("chain")->as_string(),
       Before{&r1, &r3},
       {},
       "holds a pin from before the contract after a contract pin"},
      {"older at before the older before it",
       line_of(3, "2026-01-02T03:05:09Z",
               older::make_pin(owner, "pelorin-test", JsonObject{{"n", 7}, {"chain", std::string(32, 'a')}}, Json(),
                               at("2026-01-02T03:04:59Z")),
               c2),
       3,
       c2,
       Before{&r1, &r2},
       {},
       "holds a pin that moves backward"},
  };
  for (const auto& c : cases) {
    // The views point into the case itself, which outlives the call.
    auto phrase = check_line(c.line, c.seq, c.prev ? std::optional<std::string_view>(*c.prev) : std::nullopt, c.before,
                             c.ns ? std::optional<std::string_view>(*c.ns) : std::nullopt);
    // The fallback text makes a line that was wrongly accepted show up as a readable mismatch.
    EXPECT_EQ(phrase.value_or("no problem"), c.phrase) << c.name;
  }
  // Older rows then contract rows check out; a contract pin's time orders nothing.
  const std::string later_contract = line_of(4, "2026-01-02T04:30:00Z", contract_pin(8, owner, "2020-01-01T00:00:00Z"),
                                             r3.find("chain")->as_string(), owner_hex);
  // The pin has n 8 after row 3's n 7, but an issued time of 2020, years before the pin in row 3.
  // It still passes.
  EXPECT_FALSE(check_line(later_contract, 4, r3.find("chain")->as_string(), Before{&r1, &r3}, "pelorin-test"));
  EXPECT_FALSE(check_line(line3, 3, c2, Before{&r1, &r2}, "pelorin-test"));
}

TEST(LogRows, VerifyLogStopsAtTheFirstProblem) {
  const std::string bytes = log3();
  // An empty log is sound: it has no rows, no last line and no torn tail.
  EXPECT_FALSE(verify_log("").broken);
  EXPECT_TRUE(verify_log("").rows.empty());
  EXPECT_EQ(verify_log("").last_line, "");

  // A torn last line breaks the whole log, and no row is given.
  const LogState torn = verify_log(bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(torn.broken.value_or(""), "the last line of the log is incomplete");
  EXPECT_TRUE(torn.rows.empty());

  // A fault in line 2 keeps line 1.
  std::string spoiled = bytes;
  // Moving received_at by one second keeps the time valid and leaves seq and prev right, so the
  // chain is the first thing to fail. The old text must be present, since a failed search would
  // make the replace throw.
  spoiled.replace(spoiled.find("2026-01-02T03:05:09Z"), 20, "2026-01-02T03:05:08Z");
  const LogState broken = verify_log(spoiled);
  EXPECT_EQ(broken.broken.value_or(""), "line 2 of the log has a chain that does not match its contents");
  ASSERT_EQ(broken.rows.size(), 1u);
  // The last line is the last one that passed, but the digest below covers every byte, the faulty
  // part included.
  EXPECT_EQ(broken.last_line, log_vector("row1") + "\n");
  EXPECT_EQ(broken.digest.hexdigest(), sha256_hex(as_bytes(spoiled)));

  // One row whose prev is not 32 zeros.
  EXPECT_EQ(verify_log(line_of(1, "2026-01-02T03:04:09Z", pin_of(1), std::string(32, '1')) + "\n").broken.value_or(""),
            "line 1 of the log does not follow the chain of the line before it");
  EXPECT_EQ(verify_log(bytes, "alpha").broken.value_or(""), "line 1 of the log holds a pin for another namespace");
  // A lone newline is one empty line, not an empty log, so it is refused.
  EXPECT_EQ(verify_log("\n").broken.value_or(""), "line 1 of the log is not valid JSON");
}

TEST(LogRows, RowReadFindsFieldsOnlyInCanonicalRows) {
  EXPECT_TRUE(Row::read(log_vector("row2")));
  EXPECT_FALSE(Row::read(" " + log_vector("row2")));
  EXPECT_FALSE(Row::read("{}"));
  EXPECT_FALSE(Row::read("not json"));
  const auto r = Row::read(log_vector("row2"));
  // Row 2 names its witness, and only that exact did:key matches. An empty optional does not count
  // as a match.
  EXPECT_TRUE(r->bound_to(did_from_public(public_bytes(witness_key_pair()))));
  EXPECT_FALSE(r->bound_to(std::nullopt));
  EXPECT_FALSE(r->bound_to("did:key:zother"));
}

TEST(LogRows, CheckStateAgainstTheNewestRows) {
  const Json r3 = row(3);
  NamespaceState state;
  state.ns = "pelorin-test";
  EXPECT_FALSE(check_state("pelorin-test", nullptr, std::nullopt));
  // A state with no owner and no rows agrees with an empty log, just as having no state at all
  // does.
  EXPECT_FALSE(check_state("pelorin-test", &state, std::nullopt));
  EXPECT_EQ(check_state("pelorin-test", nullptr, log_vector("row1")).value_or(""),
            "the namespace holds rows its state does not know of");
  state.owner = kOwnerKeyId;
  EXPECT_EQ(check_state("pelorin-test", &state, std::nullopt).value_or(""),
            "the namespace state names an owner but holds no rows");

  // This state fits row 3 exactly. The next seq is 4, one past the newest row, and the last time
  // is the pin's own 03:59:58, not the 04:00:00 at which the row was received.
  NamespaceState full;
  full.ns = "pelorin-test";
  full.owner = kOwnerKeyId;
  full.last_n = 7;
  full.last_at = "2026-01-02T03:59:58Z";
  full.last_chain = r3.find("chain")->as_string();
  full.next_seq = 4;
  EXPECT_FALSE(check_state("pelorin-test", &full, log_vector("row3")));
  // The row before the newest is optional. When it is given, the link between the two is checked
  // as well.
  EXPECT_FALSE(check_state("pelorin-test", &full, log_vector("row3"), log_vector("row2")));
  // An owner kept in the older form, as a did:key, is read as its key id.
  NamespaceState older_owner = full;
  older_owner.owner = did_from_public(public_bytes(owner_key_pair()));
  EXPECT_FALSE(check_state("pelorin-test", &older_owner, log_vector("row3")));

  EXPECT_EQ(check_state("pelorin-test", &full, std::nullopt).value_or(""),
            "the namespace state counts rows that are not there");
  // Row 2 is sound in itself, but a next seq of 4 means that the newest row must have seq 3.
  EXPECT_EQ(check_state("pelorin-test", &full, log_vector("row2")).value_or(""),
            "the newest row is not the row its state counts to");
  EXPECT_EQ(check_state("pelorin-test", &full, "[").value_or(""), "the newest row is not the row its state counts to");
  Json spoiled = r3;
  // The seq still fits the state, so the check goes on to the row's contents and finds that the
  // chain no longer matches.
  spoiled["received_at"] = "2026-01-02T04:00:01Z";
  EXPECT_EQ(check_state("pelorin-test", &full, dumps(spoiled)).value_or(""),
            "line 3 of the log has a chain that does not match its contents");
  // Each change spoils one field of a fresh copy of the good state, so every field is shown to be
  // compared on its own. An owner that is missing fails just as a wrong one does.
  for (auto change : std::vector<std::function<void(NamespaceState&)>>{
           [](NamespaceState& s) { s.last_n = 6; }, [](NamespaceState& s) { s.last_at = "2026-01-02T03:59:59Z"; },
           [](NamespaceState& s) { s.last_chain = std::string(32, 'f'); },
           [](NamespaceState& s) { s.owner = std::string(64, 'f'); }, [](NamespaceState& s) { s.owner.reset(); }}) {
    NamespaceState other = full;
    change(other);
    EXPECT_EQ(check_state("pelorin-test", &other, log_vector("row3")).value_or(""),
              "the namespace state does not agree with its newest row");
  }
  // Row 1 is a sound row, but it stands where seq 2 must be. The line named in the phrase is the
  // expected one, not the one the row claims.
  EXPECT_EQ(check_state("pelorin-test", &full, log_vector("row3"), log_vector("row1")).value_or(""),
            "line 2 of the log cannot be read");
  Json pointless = row(2);
  pointless["pin"].as_object().erase("tip");
  EXPECT_EQ(check_state("pelorin-test", &full, log_vector("row3"), dumps(pointless)).value_or(""),
            "line 2 of the log cannot be read");
  Json rechained = row(2);
  rechained["chain"] = std::string(32, 'e');
  EXPECT_EQ(check_state("pelorin-test", &full, log_vector("row3"), dumps(rechained)).value_or(""),
            "line 3 of the log does not follow the chain of the line before it");
}

TEST(LogRows, OwnerId) {
  const std::string did = did_from_public(public_bytes(owner_key_pair()));
  EXPECT_EQ(owner_id(std::string_view(did)).value_or(""), kOwnerKeyId);
  EXPECT_EQ(owner_id(std::string_view(kOwnerKeyId)).value_or(""), kOwnerKeyId);
  // Text that cannot be decoded as a did:key comes back unchanged, so it can still be compared and
  // will simply not equal a real key id.
  EXPECT_EQ(owner_id(std::string_view("did:key:zzz")).value_or(""), "did:key:zzz");
  EXPECT_FALSE(owner_id(std::nullopt));
}

TEST(LogRows, ShapesAndPinTime) {
  EXPECT_TRUE(is_row_shape(row(1)));
  EXPECT_TRUE(is_row_shape(row(3)));
  EXPECT_FALSE(is_row_shape(Json(JsonArray{})));
  Json both = row(1);
  both["public_key"] = "x";
  // The extra y is what spoils the shape. A public key on an older pin is refused later, when the
  // pin itself is checked.
  both["y"] = 1;
  EXPECT_FALSE(is_row_shape(both));
  EXPECT_EQ(pin_time(pin_of(1)), "2026-01-02T03:04:05Z");
  // This is the time inside the pin, two seconds before row 3 was received.
  EXPECT_EQ(pin_time(pin_of(3)), "2026-01-02T03:59:58Z");
  EXPECT_TRUE(is_namespace("a"));
  // The length limit is inclusive: 64 characters pass and 65 do not. A name may not begin with a
  // hyphen, and a value that is not text gives false instead of throwing.
  EXPECT_TRUE(is_namespace(std::string(64, 'a')));
  EXPECT_FALSE(is_namespace(std::string(65, 'a')));
  EXPECT_FALSE(is_namespace("-a"));
  EXPECT_FALSE(is_namespace(Json(1)));
}

TEST(LogRows, LiftAndForkRecords) {
  // The record has to be canonical text: keys in sorted order, no spaces between members and no
  // newline at the end.
  const std::string lift =
      R"({"chain":"0123456789abcdef0123456789abcdef","freezes":1,"namespace":"pelorin-test","reason":"checked by hand","seq":3})";
  EXPECT_TRUE(parse_lift(lift));
  // Each record breaks one rule: a freeze count of 0, keys out of order, true in place of a
  // number, a capital in the namespace, a reason that is not text, capitals in the chain, a seq of
  // 0, an extra key, and a trailing newline.
  for (
      const std::string& bad :
      {std::string(
           R"({"chain":"0123456789abcdef0123456789abcdef","freezes":0,"namespace":"pelorin-test","reason":"r","seq":3})"),
       std::string(
           R"({"freezes":1,"chain":"0123456789abcdef0123456789abcdef","namespace":"pelorin-test","reason":"r","seq":3})"),
       std::string(
           R"({"chain":"0123456789abcdef0123456789abcdef","freezes":true,"namespace":"pelorin-test","reason":"r","seq":3})"),
       std::string(
           R"({"chain":"0123456789abcdef0123456789abcdef","freezes":1,"namespace":"Pelorin","reason":"r","seq":3})"),
       std::string(R"({"chain":"0123456789abcdef0123456789abcdef","freezes":1,"namespace":"p","reason":1,"seq":3})"),
       std::string(R"({"chain":"0123456789ABCDEF0123456789abcdef","freezes":1,"namespace":"p","reason":"r","seq":3})"),
       std::string(R"({"chain":"0123456789abcdef0123456789abcdef","freezes":1,"namespace":"p","reason":"r","seq":0})"),
       std::string(
           R"({"chain":"0123456789abcdef0123456789abcdef","freezes":1,"namespace":"p","reason":"r","seq":1,"x":1})"),
       lift + "\n"}) {
    EXPECT_FALSE(parse_lift(bad)) << bad;
  }

  const Json fork = fork_record("pelorin-test", 4, std::string(64, 'a'), "head.chain", "2026-01-02T04:00:00Z");
  EXPECT_TRUE(check_fork(fork));
  EXPECT_TRUE(parse_fork(dumps(fork)));
  EXPECT_FALSE(parse_fork(" " + dumps(fork)));
  // An n of 0 is the lowest allowed; the list below shows -1 being refused.
  EXPECT_TRUE(check_fork(fork_record("p", 0, std::string(64, 'a'), "root", "2026-01-02T04:00:00Z")));
  // Building a record does not check its parts, so these are made without complaint and the check
  // has to catch them: a negative n, a 32-digit value where 64 digits are needed, an unknown field
  // name, a time without its Z, a capital in the namespace, and a value that is no object.
  for (const Json& bad :
       {fork_record("pelorin-test", -1, std::string(64, 'a'), "root", "2026-01-02T04:00:00Z"),
        fork_record("pelorin-test", 4, std::string(32, 'a'), "root", "2026-01-02T04:00:00Z"),
        fork_record("pelorin-test", 4, std::string(64, 'a'), "n", "2026-01-02T04:00:00Z"),
        fork_record("pelorin-test", 4, std::string(64, 'a'), "root", "2026-01-02T04:00:00"),
        fork_record("Pelorin", 4, std::string(64, 'a'), "root", "2026-01-02T04:00:00Z"), Json(JsonArray{})}) {
    EXPECT_FALSE(check_fork(bad)) << dumps(bad);
  }
  Json extra = fork;
  extra["x"] = 1;
  EXPECT_FALSE(check_fork(extra));
}

TEST(LogRows, LastFoldLineGivesTheSealedDay) {
  // A null pointer stands for a fold file with no last line, which means that no day is sealed
  // yet.
  EXPECT_FALSE(sealed_day_of(nullptr));
  const Json fold = parse_fold_line(R"({"day":"2026-01-02","rows":0})");
  EXPECT_EQ(sealed_day_of(&fold).value_or(""), "2026-01-02");
  EXPECT_THROW(parse_fold_line(R"({"rows":0})"), Refused);
  EXPECT_THROW(parse_fold_line("["), Refused);
  // The checks come in two stages. Parsing only asks that the day is there, so these three lines
  // must parse outside the try block. Reading the day then refuses an impossible date, a number,
  // and a full timestamp.
  for (const char* bad : {R"({"day":"2026-02-30"})", R"({"day":20260102})", R"({"day":"2026-01-02T00:00:00Z"})"}) {
    const Json row = parse_fold_line(bad);
    try {
      (void)sealed_day_of(&row);
      ADD_FAILURE() << bad;
    } catch (const Refused& e) {
      EXPECT_STREQ(e.what(), "the last line of the fold file has no valid day");
    }
  }
}

TEST(LogRows, FreeSpaceFloors) {
  // The measure is put in, so the floors are tested without filling a disk.
  const RoomMeasure full_disk = [](const std::filesystem::path&) { return Room{APPEND_FLOOR - 1, std::nullopt}; };
  const Room nearly = full_disk("/");
  // A floor is the least amount that still passes: one byte less is below it, the exact amount is
  // not. The inode limit works alike, with 99 below and 100 enough, and an unknown inode count is
  // not held against the folder.
  EXPECT_TRUE(below_floor(nearly, APPEND_FLOOR, APPEND_INODES));
  EXPECT_FALSE(below_floor(Room{APPEND_FLOOR, std::nullopt}, APPEND_FLOOR, APPEND_INODES));
  EXPECT_TRUE(below_floor(Room{APPEND_FLOOR, 99}, APPEND_FLOOR, APPEND_INODES));
  EXPECT_FALSE(below_floor(Room{APPEND_FLOOR, 100}, APPEND_FLOOR, APPEND_INODES));

  struct Case {
    Room room;
    bool new_namespace;
    std::string expected;
  };
  const std::string no_pins = "storage: the witness is low on storage and takes no pins now; try again later";
  const std::string no_namespaces =
      "namespace: the witness is low on storage and opens no new namespaces now; namespaces it already holds can "
      "still be pinned";
  // The append floor is tested first, so below it even a new namespace gets the message about
  // pins. Between the two floors a namespace already held can still grow while a new one is
  // refused. Opening one also needs 1000 free inodes, so 999 is too few even with enough bytes.
  const std::vector<Case> cases = {
      {{APPEND_FLOOR - 1, std::nullopt}, false, no_pins},
      {{APPEND_FLOOR - 1, std::nullopt}, true, no_pins},
      {{APPEND_FLOOR, 99}, false, no_pins},
      {{APPEND_FLOOR, std::nullopt}, false, "room"},
      {{APPEND_FLOOR, std::nullopt}, true, no_namespaces},
      {{NEW_NAMESPACE_FLOOR, 999}, true, no_namespaces},
      {{NEW_NAMESPACE_FLOOR, 1000}, true, "room"},
      {{NEW_NAMESPACE_FLOOR - 1, 5000}, false, "room"},
  };
  for (const auto& c : cases) {
    auto refusal = room_refusal(c.room, c.new_namespace);
    // The word room stands for no refusal, so both outcomes fit in one comparison.
    EXPECT_EQ(refusal ? refusal->text() : "room", c.expected) << c.room.bytes;
    if (refusal) {
      EXPECT_EQ(refusal->kind, VerdictKind::no_room);
    }
  }
  const Room here = free_room(std::filesystem::temp_directory_path());
  // The real disk differs from machine to machine, so only a nonzero amount can be expected.
  EXPECT_GT(here.bytes, 0u);
  EXPECT_THROW(free_room("/no/such/folder/at/all"), std::system_error);
}

}  // namespace
}  // namespace witness::log
