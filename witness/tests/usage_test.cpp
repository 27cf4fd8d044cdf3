/*
 * Checks how log rows are counted into usage, how a signed usage query is made and judged, and how
 * plan limits are read and applied. Fixed seeds give the owner's key and the witness's did:key, so
 * results can be compared with stored vectors. Rows built here are written as log lines and read
 * back before counting, so their sizes are those of real lines. Contract rows count as bound once
 * a witness is named, while version 1 rows stay unbound either way; most counting and limit cases
 * turn on that difference.
 */
#include "witness/lib/rows/usage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/tests/log_vectors.h"
#include "witness/tests/test_hex.h"

namespace witness::usage {
namespace {

using testing::hex;
using testing::log_vector;

// The stored query vector matches these two keys: a test below signs the query afresh and compares
// it byte for byte, so a changed seed breaks it.
const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

PrivateKey owner_key() { return private_from_bytes(hex(kOwnerSeed)); }
std::string witness_did() { return did_from_public(public_bytes(private_from_bytes(hex(kWitnessSeed)))); }
std::chrono::sys_seconds at(std::string_view text) { return parse_at(text); }

Row vector_row(const std::string& label) { return *Row::read(log_vector(label)); }
std::vector<Row> test_log() { return {vector_row("row1"), vector_row("row2"), vector_row("row3")}; }

// A contract row of the owner at seq and time (the chain is not checked here).
Row contract_row(std::int64_t seq, std::string_view received_at) {
  // The pin's own time stays fixed while received_at varies, so tests that expect rows on other
  // days show that received_at decides the day.
  const Json pin = contract::make_pin(owner_key(), "pelorin-test", contract::make_head(seq, std::string(64, 'a')),
                                      at("2026-01-01T00:00:00Z"));
  auto row = Row::read(
      log::row_line(log::make_row(seq, received_at, pin, log::ZERO_CHAIN, to_hex(public_bytes(owner_key())))));
  return *row;
}

// An older version 1 row, never bound.
Row older_row(std::int64_t seq, std::string_view received_at) {
  // Uses the older pin form, with n and a 32-character chain, and is logged without the public key
  // that contract_row passes.
  const Json pin = older::make_pin(owner_key(), "pelorin-test", JsonObject{{"n", seq}, {"chain", std::string(32, 'a')}},
                                   Json(), at(received_at));
  return *Row::read(log::row_line(log::make_row(seq, received_at, pin, log::ZERO_CHAIN)));
}

// Gathers the counters into one JSON object, so a single comparison of text covers the names and
// their counters together.
Json usage_json(const CountersByName& usage) {
  JsonObject out;
  for (const auto& [name, counters] : usage) out.emplace(name, counters.json());
  return out;
}

// The same rows go through each way of counting: whole logs for one day, whole logs by day, a
// running tally, and one namespace's rows. They must agree with the vector and so with each other.
TEST(UsageCounting, IndependentUsageRow) {
  const std::string did = witness_did();
  RowsByNamespace logs;
  logs["pelorin-test"] = test_log();
  logs["alpha"] = {vector_row("alpha")};
  EXPECT_EQ(dumps(usage_json(day_usage(logs, "2026-01-02", did))), log_vector("usage"));
  // The vector rows all fall on 2026-01-02, hence one day here and, further down, a day's counters
  // equal to the total.
  const auto days = usage_by_day(logs, did);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(dumps(usage_json(days.at("2026-01-02"))), log_vector("usage"));

  Tally tally(did);
  // A tally takes rows one at a time and keeps the total and the per-day counters together, so
  // neither needs a second pass over the rows.
  for (const Row& row : logs["pelorin-test"]) tally.add(row);
  const Json expected = *read_json(log_vector("usage")).find("pelorin-test");
  EXPECT_EQ(tally.total().json(), expected);
  EXPECT_EQ(tally.days().at("2026-01-02").json(), expected);
  EXPECT_EQ(count(logs["pelorin-test"], did).json(), expected);
  EXPECT_EQ(count_day(logs["pelorin-test"], "2026-01-02", did).json(), expected);
  // A day without rows gives zero counters, not an error or a missing value.
  EXPECT_EQ(count_day(logs["pelorin-test"], "2026-01-03", did), Counters{});
  EXPECT_EQ(by_day(logs["pelorin-test"], did).at("2026-01-02"), tally.total());
  // No witness named: nothing is bound, a contract row included.
  const Counters none = count(logs["pelorin-test"], std::nullopt);
  EXPECT_EQ(none.pins, 0);
  EXPECT_EQ(none.unbound_pins, 3);
  EXPECT_FALSE(bound(vector_row("row3"), std::nullopt));
  EXPECT_TRUE(bound(vector_row("row3"), did));
  EXPECT_EQ(day_of(vector_row("row3")), "2026-01-02");
  // The extra byte is the newline that ends a stored line and is absent from the vector's text.
  EXPECT_EQ(line_bytes(vector_row("row3")), log_vector("row3").size() + 1);
}

TEST(UsageCounting, OlderVersionOneRowsAreAllUnbound) {
  const std::vector<Row> rows = {older_row(1, "2026-01-02T03:00:00Z"), older_row(2, "2026-01-02T03:01:00Z")};
  const Counters counters = count(rows, witness_did());
  // Both lines' sizes go to unbound_bytes and leave bytes at 0. The two times stay null because
  // they follow bound rows only, although these rows do have times.
  EXPECT_EQ(dumps(counters.json()),
            R"({"bytes":0,"first_received_at":null,"last_received_at":null,"pins":0,"receipts":0,"unbound_bytes":)" +
                std::to_string(rows[0].line_bytes() + rows[1].line_bytes()) + R"(,"unbound_pins":2})");
}

TEST(UsageCounting, TimesAreTheSmallestAndLargestNotTheFirstAndLast) {
  // In seq order the times run 10:00, 09:00, 11:00, 10:30, so the smallest belongs to row 2 and
  // the largest to row 3. Taking the first and last rows would give 10:00 and 10:30.
  const std::vector<Row> rows = {contract_row(1, "2026-01-02T10:00:00Z"), contract_row(2, "2026-01-02T09:00:00Z"),
                                 contract_row(3, "2026-01-02T11:00:00Z"), contract_row(4, "2026-01-02T10:30:00Z")};
  const Counters counters = count(rows, witness_did());
  EXPECT_EQ(counters.first_received_at.value_or(""), "2026-01-02T09:00:00Z");
  EXPECT_EQ(counters.last_received_at.value_or(""), "2026-01-02T11:00:00Z");
  EXPECT_EQ(counters.receipts, 4);
}

TEST(UsageCounting, PlaceInDayCountsRowsOfItsOwnKind) {
  const std::string did = witness_did();
  // Row 1 is bound and alone on 1 January. On 2 January rows 2 and 4 are unbound and take places 1
  // and 2, while rows 3 and 5 are bound and take places 1 and 2 in a count of their own.
  const std::vector<Row> rows = {contract_row(1, "2026-01-01T23:59:59Z"), older_row(2, "2026-01-02T00:00:00Z"),
                                 contract_row(3, "2026-01-02T00:01:00Z"), older_row(4, "2026-01-02T00:02:00Z"),
                                 contract_row(5, "2026-01-02T00:03:00Z")};
  EXPECT_EQ(seq_in_day(rows, 1, did), 1);
  EXPECT_EQ(seq_in_day(rows, 2, did), 1);
  EXPECT_EQ(seq_in_day(rows, 3, did), 1);
  EXPECT_EQ(seq_in_day(rows, 4, did), 2);
  EXPECT_EQ(seq_in_day(rows, 5, did), 2);
  // The highest place of a day's bound rows is its pins.
  EXPECT_EQ(count_day(rows, "2026-01-02", did).pins, 2);
  // Any order, and rows past it are not counted.
  const std::vector<Row> shuffled = {rows[4], rows[2], rows[0], rows[3], rows[1]};
  // Row 5 stands before row 3 in the shuffled list but has the higher seq, so row 3 is still in
  // place 1: seq decides, not position.
  EXPECT_EQ(place_in_day(shuffled, rows[2], did), 1);
  EXPECT_EQ(place_in_day(shuffled, rows[4], did), 2);
  EXPECT_EQ(place_in_day(shuffled, rows[3], did), 2);
}

TEST(UsageCounting, DayUsageListsANamespaceWhoseOnlyRowIsUnbound) {
  RowsByNamespace logs;
  logs["b"] = {older_row(1, "2026-01-02T03:00:00Z")};
  logs["a"] = {contract_row(1, "2026-01-03T03:00:00Z")};
  const auto usage = day_usage(logs, "2026-01-02", witness_did());
  // Namespace a has no row on this day and is left out, while b is listed although its one row is
  // unbound and its pins are 0.
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage.at("b").pins, 0);
  EXPECT_EQ(usage.at("b").unbound_pins, 1);
  const auto all = usage_by_day(logs, witness_did());
  // The map is ordered by its day text, and dates in this form sort by time, so the first entry is
  // the earliest day.
  EXPECT_EQ(all.begin()->first, "2026-01-02");
  EXPECT_EQ(all.at("2026-01-03").at("a").pins, 1);
}

TEST(UsageCounting, CheckCountersShape) {
  // The smallest valid shape: with pins at 0 both times may be null. The cases below each spoil a
  // copy of it in one respect.
  const Json good = read_json(R"({"bytes":0,"first_received_at":null,"last_received_at":null,"pins":0,"receipts":0,)"
                              R"("unbound_bytes":0,"unbound_pins":0})");
  EXPECT_FALSE(check_counters(good));
  struct Case {
    std::function<void(Json&)> spoil;
    std::string problem;
  };
  // A long unknown name is cut after 36 letters, and the dots replace its closing quote. The
  // number refused for receipts is 2^53, one past the largest value accepted as a whole number in
  // exact double arithmetic. With pins at 1 a null time is no longer allowed, and
  // first_received_at is reported before last_received_at.
  const std::vector<Case> cases = {
      {[](Json& c) { c = JsonArray{}; }, "must be an object"},
      {[](Json& c) { c.as_object().erase("receipts"); }, "is missing receipts"},
      {[](Json& c) { c["eighth"] = 1; }, "holds 'eighth', which is not a counter"},
      {[](Json& c) { c[std::string(50, 'k')] = 1; }, "holds '" + std::string(36, 'k') + "..., which is not a counter"},
      {[](Json& c) { c["pins"] = true; }, "pins must be a whole number from 0"},
      {[](Json& c) { c["bytes"] = 1.0; }, "bytes must be a whole number from 0"},
      {[](Json& c) { c["unbound_bytes"] = -1; }, "unbound_bytes must be a whole number from 0"},
      {[](Json& c) { c["receipts"] = *Json::integer("9007199254740992"); }, "receipts must be a whole number from 0"},
      {[](Json& c) { c["pins"] = 1; }, "first_received_at must be a time in the form YYYY-MM-DDTHH:MM:SSZ"},
      {[](Json& c) {
         c["pins"] = 1;
         c["first_received_at"] = "2026-01-02T00:00:00Z";
       },
       "last_received_at must be a time in the form YYYY-MM-DDTHH:MM:SSZ"},
      {[](Json& c) { c["last_received_at"] = "2026-01-02"; },
       "last_received_at must be a time in the form YYYY-MM-DDTHH:MM:SSZ"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so one case's damage does not carry into the next.
    Json value = good;
    c.spoil(value);
    EXPECT_EQ(check_counters(value).value_or("fine"), c.problem);
  }
  // A time given while pins is 0 passes when it reads.
  Json early = good;
  early["first_received_at"] = "2026-01-02T00:00:00Z";
  EXPECT_FALSE(check_counters(early));
}

TEST(UsageQuery, IndependentQueryAndItsText) {
  // The 900 milliseconds are cut off, not rounded up: the query's time has whole seconds and must
  // still equal the vector's.
  const Json query = make_query(owner_key(), "pelorin-test", witness_did(),
                                at("2026-01-02T04:00:00Z") + std::chrono::milliseconds(900));
  EXPECT_EQ(dumps(query), log_vector("query"));
  EXPECT_EQ(encode_query(query), log_vector("query text"));
  // The clock here is exactly ten minutes past the query's time, the furthest that still passes.
  const QueryCheck ok =
      check_query(log_vector("query text"), "pelorin-test", witness_did(), at("2026-01-02T04:10:00Z"));
  ASSERT_TRUE(ok.query);
  EXPECT_EQ(*ok.query, query);
  EXPECT_FALSE(ok.refusal);
}

TEST(UsageQuery, EachRefusalWithItsStatus) {
  const std::string did = witness_did();
  const auto now = at("2026-01-02T04:00:00Z");
  const Json query = read_json(log_vector("query"));
  // Changes the query and signs it again, so that a refusal can only come from the content. The
  // signature covers QUERY_DOMAIN followed by the canonical JSON without sig.
  auto resigned = [&](std::function<void(Json&)> change) {
    Json q = query;
    q.as_object().erase("sig");
    change(q);
    // Erased a second time in case change put a sig back, which would otherwise become part of the
    // signed text.
    q.as_object().erase("sig");
    q["sig"] = b64u_encode(sign(owner_key(), std::string(QUERY_DOMAIN) + dumps(q)));
    return encode_query(q);
  };
  // Keeps the old signature. A case built this way gets its own refusal only if that check comes
  // before the signature's; otherwise it ends as a sig that does not verify.
  auto changed = [&](std::function<void(Json&)> change) {
    Json q = query;
    change(q);
    return encode_query(q);
  };
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string expected;
  };
  // The leading space leaves the JSON value as it was, so only the canonical form is broken.
  const std::string spaced = b64u_encode(as_bytes(" " + dumps(query)));
  std::string reordered = dumps(query);
  // Moves v from the end to the front: the 6 characters of its comma, key and value go, and the
  // same member is put in right after the opening brace. The value is equal, the key order is not.
  reordered.erase(reordered.find(",\"v\":1"), 6);
  reordered.insert(1, "\"v\":1,");
  // The order of checks shows in the answers. Both out-of-range times lie 601 seconds from the
  // clock and are refused before the signature is looked at, since their old signature no longer
  // fits. Another witness is told apart only after the signature: the well-signed query gets 403,
  // the forged one 401.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, "400 q: the signed usage query is missing"},
      {"empty", std::string(), "400 q: the signed usage query is missing"},
      {"too long", std::string(1025, 'A'), "400 q: the signed usage query is longer than 1024 characters"},
      {"not base64url", std::string("eyJ=="), "400 q: is not base64url of a JSON object"},
      {"not JSON", b64u_encode(as_bytes("{")), "400 q: is not base64url of a JSON object"},
      {"a key twice", b64u_encode(as_bytes(R"({"v":1,"v":1})")), "400 q: is not base64url of a JSON object"},
      {"NaN", b64u_encode(as_bytes(R"({"v":NaN})")), "400 q: is not base64url of a JSON object"},
      {"not an object", b64u_encode(as_bytes("[1]")), "400 q: is not base64url of a JSON object"},
      {"a space", spaced, "400 q: the JSON inside is not in canonical form"},
      {"keys out of order", b64u_encode(as_bytes(reordered)), "400 q: the JSON inside is not in canonical form"},
      {"missing at", changed([](Json& q) { q.as_object().erase("at"); }), "400 at: the field is missing"},
      {"extra", changed([](Json& q) { q["x"] = 1; }), "400 q: holds 'x', which is not a field of a usage query"},
      {"v true", changed([](Json& q) { q["v"] = true; }), "400 v: must be the integer 1"},
      {"namespace rule", changed([](Json& q) { q["namespace"] = "Pelorin"; }),
       "400 namespace: is not a valid namespace"},
      {"namespace of the path", changed([](Json& q) { q["namespace"] = "other"; }),
       "400 namespace: names another namespace than the path"},
      {"witness not text", changed([](Json& q) { q["witness"] = 1; }),
       "400 witness: must be the did:key of the witness asked"},
      {"at form", changed([](Json& q) { q["at"] = "2026-01-02T04:00:00"; }),
       "400 at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"at real", changed([](Json& q) { q["at"] = "2026-01-02T25:00:00Z"; }), "400 at: is not a real date and time"},
      {"at too far", changed([](Json& q) { q["at"] = "2026-01-02T04:10:01Z"; }),
       "401 at: must be within ten minutes of the witness clock, which reads 2026-01-02T04:00:00Z"},
      {"at far before", changed([](Json& q) { q["at"] = "2026-01-02T03:49:59Z"; }),
       "401 at: must be within ten minutes of the witness clock, which reads 2026-01-02T04:00:00Z"},
      {"by", changed([](Json& q) { q["by"] = "did:key:z"; }),
       "400 by: is not a valid did:key: it has no key after the prefix"},
      {"sig broken", changed([](Json& q) { q["at"] = "2026-01-02T04:00:01Z"; }), "401 sig: does not verify under by"},
      {"sig short", changed([](Json& q) { q["sig"] = "AAAA"; }), "401 sig: does not verify under by"},
      {"sig not text", changed([](Json& q) { q["sig"] = 5; }), "401 sig: does not verify under by"},
      {"another witness, well signed", resigned([](Json& q) { q["witness"] = "did:key:zother"; }),
       "403 witness: the query is for another witness than this one, " + did},
      {"another witness, forged", changed([](Json& q) { q["witness"] = "did:key:zother"; }),
       "401 sig: does not verify under by"},
  };
  for (const auto& c : cases) {
    // The view points into c.text, which outlives the call. An absent text is passed as no value,
    // kept apart from an empty one.
    const QueryCheck check =
        check_query(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, "pelorin-test", did, now);
    // Stops the test here, as the refusal is dereferenced below.
    ASSERT_TRUE(check.refusal) << c.name;
    EXPECT_FALSE(check.query) << c.name;
    EXPECT_EQ(std::to_string(check.status) + " " + check.refusal->text(), c.expected) << c.name;
  }
  // Exactly ten minutes away passes; the clock a well-signed query is checked at.
  EXPECT_TRUE(check_query(resigned([](Json& q) { q["at"] = "2026-01-02T04:10:00Z"; }), "pelorin-test", did, now).query);
  // A query of exactly 1024 characters is read (and then judged on its content).
  const QueryCheck long_one = check_query(std::string(1024, 'A'), "pelorin-test", did, now);
  EXPECT_EQ(long_one.refusal->text(), "q: is not base64url of a JSON object");
}

std::string plans_refusal(std::string_view bytes) {
  try {
    (void)parse_plans(bytes);
  } catch (const PlansError& e) {
    return e.what();
  }
  // A word that no expected message equals, so input that is wrongly accepted shows up as a
  // mismatch.
  return "read";
}

TEST(Plans, ReadAndRefusedInOrder) {
  // Keys out of order and spaces between members are accepted: unlike the query, a plans file need
  // not be in canonical form.
  const Plans plans = parse_plans(R"({"namespaces":{"big.ns":{"bytes_per_day":100,"pins_per_day":50}},)"
                                  R"( "v":1, "default":{"pins_per_day":5,"bytes_per_day":4096}})");
  // Limits holds pins first and bytes second, the reverse of the order in the text above.
  EXPECT_EQ(plans.of("big.ns"), (Limits{50, 100}));
  EXPECT_EQ(plans.of("other"), (Limits{5, 4096}));
  const std::string limits = R"({"pins_per_day":1,"bytes_per_day":1})";
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // Size is judged before content: the first case is nothing but spaces, which is not JSON either,
  // yet it is refused for its length. Nested problems are named by a dotted path. The last case
  // shows that a namespace's entry must give both limits; a missing one is not filled in from
  // default.
  const std::vector<Case> cases = {
      {std::string(MAX_PLANS_BYTES + 1, ' '), "plans: the file is larger than 1048576 bytes"},
      {"{", "plans: the file is not valid JSON"},
      {R"({"v":1,"v":1})", "plans: the file is not valid JSON"},
      {R"({"v":NaN})", "plans: the file is not valid JSON"},
      {"\xEF\xBB\xBF{}", "plans: the file is not valid JSON"},
      {"[]", "plans: the file must hold an object"},
      {R"({"v":1,"namespaces":{}})", "default: the field is missing"},
      {R"({"v":1,"default":)" + limits + R"(,"namespaces":{},"extra":1})", "extra: is not a field of the plans file"},
      {R"({"v":true,"default":)" + limits + R"(,"namespaces":{}})", "v: must be the integer 1"},
      {R"({"v":1,"default":5,"namespaces":{}})", "default: must be an object holding pins_per_day and bytes_per_day"},
      {R"({"v":1,"default":{"bytes_per_day":1},"namespaces":{}})", "default.pins_per_day: the field is missing"},
      {R"({"v":1,"default":{"pins_per_day":1,"bytes_per_day":1,"x":2},"namespaces":{}})",
       "default.x: is not a limit; the limits are pins_per_day and bytes_per_day"},
      {R"({"v":1,"default":{"pins_per_day":1.0,"bytes_per_day":1},"namespaces":{}})",
       "default.pins_per_day: must be a whole number from 0"},
      {R"({"v":1,"default":{"pins_per_day":1,"bytes_per_day":-1},"namespaces":{}})",
       "default.bytes_per_day: must be a whole number from 0"},
      {R"({"v":1,"default":)" + limits + R"(,"namespaces":[]})", "namespaces: must be an object"},
      {R"({"v":1,"default":)" + limits + R"(,"namespaces":{"Big":)" + limits + "}}",
       "namespaces: 'Big' is not a valid namespace"},
      {R"({"v":1,"default":)" + limits + R"(,"namespaces":{"big":{"bytes_per_day":1}}})",
       "namespaces.big.pins_per_day: the field is missing"},
  };
  // The text shown on failure is cut to 80 characters, since the first case is over a million
  // bytes long.
  for (const auto& c : cases) EXPECT_EQ(plans_refusal(c.bytes), c.expected) << c.bytes.substr(0, 80);
}

TEST(Plans, LoadReadsAtMostOneBytePastTheLimit) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const auto folder = std::filesystem::temp_directory_path() / ("plans_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string body = R"({"v":1,"default":{"pins_per_day":1,"bytes_per_day":1},"namespaces":{}})";
  {
    // The streams live in this inner block so that both are closed, and their bytes written out,
    // before load_plans opens the files.
    std::ofstream exact(folder / "exact.json", std::ios::binary);
    // Spaces after the object are valid JSON, so padding changes the size alone: this file has
    // exactly MAX_PLANS_BYTES bytes and the next one has one more.
    exact << body << std::string(MAX_PLANS_BYTES - body.size(), ' ');
    std::ofstream over(folder / "over.json", std::ios::binary);
    over << body << std::string(MAX_PLANS_BYTES - body.size() + 1, ' ');
  }
  EXPECT_EQ(load_plans(folder / "exact.json").fallback, (Limits{1, 1}));
  try {
    (void)load_plans(folder / "over.json");
    ADD_FAILURE() << "read";
  } catch (const PlansError& e) {
    EXPECT_STREQ(e.what(), "plans: the file is larger than 1048576 bytes");
  }
  try {
    (void)load_plans(folder / "missing.json");
    ADD_FAILURE() << "read";
  } catch (const PlansError& e) {
    // The words after the last colon are the system's own message for a missing file.
    EXPECT_STREQ(e.what(), "plans: the file cannot be read: No such file or directory");
  }
  std::filesystem::remove_all(folder);
}

TEST(Plans, DailyLimits) {
  const std::string did = witness_did();
  Plans plans = parse_plans(R"({"v":1,"default":{"pins_per_day":5,"bytes_per_day":1000000},"namespaces":{}})");
  std::vector<Row> day;
  for (int i = 1; i <= 4; ++i) day.push_back(contract_row(i, "2024-02-28T10:00:0" + std::to_string(i) + "Z"));
  day.push_back(contract_row(9, "2024-02-27T10:00:00Z"));  // another day: not counted
  const Row fifth = contract_row(5, "2024-02-28T11:00:00Z");
  // The new row is not yet among the day's rows: 4 are counted, this one makes 5, and reaching the
  // limit of 5 is allowed.
  EXPECT_FALSE(check_limits(&plans, "pelorin-test", day, fifth, did));
  day.push_back(fifth);
  const Row sixth = contract_row(6, "2024-02-28T12:00:00Z");
  // With the fifth row added, the sixth would make 6 against a limit of 5.
  const auto refused = check_limits(&plans, "pelorin-test", day, sixth, did);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, VerdictKind::plan);
  // 2024 is a leap year, so the midnight after 28 February belongs to the 29th, not to 1 March.
  EXPECT_EQ(refused->text(),
            "plan: this namespace has reached its limit of 5 pins per day for 2024-02-28; the limit resets at "
            "midnight UTC, 2024-02-29T00:00:00Z");
  // An older version 1 row is never held to a plan, nor is anything without plans.
  EXPECT_FALSE(check_limits(&plans, "pelorin-test", day, older_row(6, "2024-02-28T12:00:00Z"), did));
  EXPECT_FALSE(check_limits(nullptr, "pelorin-test", day, sixth, did));
  EXPECT_FALSE(check_limits(&plans, "pelorin-test", day, sixth, std::nullopt));

  // A byte limit counts the new row's own line.
  const std::int64_t used = count_day(day, "2024-02-28", did).bytes;
  // Room for exactly one more line: the bytes used plus the sixth row's own come to the limit and
  // pass. The pin limit of 100 is set high so that only bytes can refuse.
  plans.namespaces["pelorin-test"] = Limits{100, used + static_cast<std::int64_t>(sixth.line_bytes())};
  EXPECT_FALSE(check_limits(&plans, "pelorin-test", day, sixth, did));
  // Without that room the same row is refused, although the bytes already stored only equal the
  // limit.
  plans.namespaces["pelorin-test"] = Limits{100, used};
  const auto full = check_limits(&plans, "pelorin-test", day, sixth, did);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->text(), "plan: this pin would take this namespace past its limit of " + std::to_string(used) +
                              " bytes stored per day for 2024-02-28, where " + std::to_string(used) +
                              " are used; the limit resets at midnight UTC, 2024-02-29T00:00:00Z");
  // A pin limit of 0 refuses even the first pin of an empty day.
  plans.namespaces["pelorin-test"] = Limits{0, 1000000};
  EXPECT_TRUE(check_limits(&plans, "pelorin-test", {}, sixth, did));
  // The year's last day resets at the next year's first midnight.
  EXPECT_NE(check_limits(&plans, "pelorin-test", {}, contract_row(7, "2025-12-31T23:59:59Z"), did)
                ->text()
                .find("2026-01-01T00:00:00Z"),
            std::string::npos);
}

}  // namespace
}  // namespace witness::usage
