/*
 * Checks how a day's rows become a signed fold row and how such rows are read back and refused.
 * Rows are made from fixed seeds and compared byte for byte with stored log vectors, so a change
 * in field order, digest, chain or signature shows at once. The refusal tests start from a good
 * fold, spoil one thing, and sign it again where the fault has to get past the chain and signature
 * checks. They go through check_fold_line for one line and through read_folds for whole files,
 * where each row also depends on the row before it. A last test covers the reading of a day.
 */
#include "witness/lib/folds/folds.h"

#include <gtest/gtest.h>

#include <functional>

#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/tests/log_vectors.h"
#include "witness/tests/test_hex.h"

namespace witness::folds {
namespace {

using testing::hex;
using testing::log_vector;

const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The stored fold rows were signed with this seed. Another value would change the by, chain and
// sig of the folds made here, and they would no longer equal the vectors. The owner's seed above
// serves here as the wrong key.
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

PrivateKey witness_key() { return private_from_bytes(hex(kWitnessSeed)); }
PrivateKey owner_key() { return private_from_bytes(hex(kOwnerSeed)); }
std::string witness_did() { return did_from_public(public_bytes(witness_key())); }
// Day entries carry chains, so they are taken from the stored rows and the digest covers the same
// values as the stored fold.
std::string chain_of(const std::string& label) { return read_json(log_vector(label)).find("chain")->as_string(); }

// The row with its chain and signature made again under the key (by follows the key).
Json resigned(Json row, const PrivateKey& key) {
  row["by"] = did_from_public(public_bytes(key));
  // The order counts. The old sig goes first because the signature covers the row without it, and
  // the new chain goes in before signing because the signed text includes it. The by field is set
  // above so that the chain covers the new name.
  row.as_object().erase("sig");
  row["chain"] = fold_chain(row);
  // The domain text in front ties the signature to fold rows, so a signature made for another kind
  // of message does not pass for one.
  row["sig"] = b64u_encode(sign(key, std::string(FOLD_DOMAIN) + dumps(row)));
  return row;
}

TEST(FoldRows, IndependentFoldRowsOfADayAndAnEmptyDay) {
  // Entries in any order; the digest lists namespace "alpha" before "pelorin-test", each by seq.
  std::vector<DayEntry> entries = {{"pelorin-test", 3, chain_of("row3")},
                                   {"alpha", 1, chain_of("alpha")},
                                   {"pelorin-test", 1, chain_of("row1")},
                                   {"pelorin-test", 2, chain_of("row2")}};
  const Json fold = make_fold(witness_key(), "2026-01-02", entries, FIRST_PREV, read_json(log_vector("usage")));
  EXPECT_EQ(dumps(fold), log_vector("fold"));
  // The usage is an empty object and not left out: the fold before this one has usage, and a later
  // fold without it would be refused.
  const Json empty = make_fold(witness_key(), "2026-01-03", {}, fold.find("chain")->as_string(), Json(JsonObject{}));
  EXPECT_EQ(dumps(empty), log_vector("empty fold"));
  EXPECT_EQ(day_digest({}), sha256_hex(as_bytes("[]")));
  EXPECT_EQ(empty.find("digest")->as_string(), day_digest({}));

  const std::string file = log_vector("fold") + "\n" + log_vector("empty fold") + "\n";
  EXPECT_EQ(read_folds(file, witness_did()).size(), 2u);
  // With no witness named, the file is still read, and its rows come back in file order.
  EXPECT_EQ(read_folds(file).back(), empty);
  EXPECT_TRUE(read_folds("").empty());
  // Folds made before usage existed still check.
  const Json plain = make_fold(witness_key(), "2026-01-01", {}, FIRST_PREV);
  EXPECT_EQ(read_folds(dumps(plain) + "\n").size(), 1u);
}

TEST(FoldRows, CheckFoldLineRefusesAtEachStep) {
  const Json fold = read_json(log_vector("fold"));
  const std::string did = witness_did();
  // An empty prev, day_before or witness turns that comparison off. A case uses this to get past
  // one check and reach a later one: with no prev expected, a prev that is a number is caught by
  // the chain check instead.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> prev, day_before, witness;
    bool earlier_usage;
    FoldProblem expected;
  };
  // With sign_again the chain and signature are right for the changed row, so the refusal must
  // come from the check of the field itself. Without it the old chain and sig stay, which suits
  // faults in those two and faults found before they are looked at.
  auto spoiled = [&](std::function<void(Json&)> change, bool sign_again = true) {
    Json row = fold;
    change(row);
    return dumps(sign_again ? resigned(row, witness_key()) : row);
  };
  const std::string zero(FIRST_PREV);
  // The 7 is the line number passed to check_fold_line in the loop below; the two must stay the
  // same.
  const std::string w = "line 7 of the fold file";
  std::string reordered = log_vector("fold");
  // Inserting after the opening brace puts "zz" in front of the other keys. It is still valid
  // JSON, but canonical form sorts the keys, so it is refused for its form and not for the unknown
  // field.
  reordered.insert(1, "\"zz\":0,");
  // The cases go from the outer form inward: JSON, canonical form, fields, day, counts, digest,
  // links, signature and then usage. A case whose row has two faults shows which one is reported
  // first.
  const std::vector<Case> cases = {
      {"not JSON", "{", zero, {}, did, false, {"fold", w + " is not valid JSON"}},
      {"too deep",
       std::string(200, '[') + std::string(200, ']'),
       zero,
       {},
       did,
       false,
       {"fold", w + " is not valid JSON"}},
      {"NaN", "[NaN]", zero, {}, did, false, {"fold", w + " is not valid JSON"}},
      {"space", log_vector("fold") + " ", zero, {}, did, false, {"fold", w + " is not in canonical form"}},
      {"keys out of order", reordered, zero, {}, did, false, {"fold", w + " is not in canonical form"}},
      {"not an object", "[1]", zero, {}, did, false, {"fold", w + " is not an object"}},
      {"missing rows",
       spoiled([](Json& r) { r.as_object().erase("rows"); }, false),
       zero,
       {},
       did,
       false,
       {"rows", w + " is missing the field"}},
      {"missing sig before extra",
       spoiled(
           [](Json& r) {
             // Two faults at once: sig is gone and x is added. The missing field is the one
             // reported.
             r.as_object().erase("sig");
             r["x"] = 1;
           },
           false),
       zero,
       {},
       did,
       false,
       {"sig", w + " is missing the field"}},
      {"a field added",
       spoiled([](Json& r) { r["x"] = 1; }),
       zero,
       {},
       did,
       false,
       {"x", w + " holds a field a fold row does not have"}},
      {"day not real",
       spoiled([](Json& r) { r["day"] = "2026-02-30"; }),
       zero,
       {},
       did,
       false,
       {"day", w + " has a day that is not a real YYYY-MM-DD date"}},
      {"day not text",
       spoiled([](Json& r) { r["day"] = 20260102; }),
       zero,
       {},
       did,
       false,
       {"day", w + " has a day that is not a real YYYY-MM-DD date"}},
      {"a gap of a day",
       log_vector("fold"),
       zero,
       std::string("2025-12-31"),
       did,
       false,
       {"day", w + " is not the day after the fold before it"}},
      {"the same day again",
       log_vector("fold"),
       zero,
       std::string("2026-01-02"),
       did,
       false,
       {"day", w + " is not the day after the fold before it"}},
      {"namespaces true",
       spoiled([](Json& r) { r["namespaces"] = true; }),
       zero,
       {},
       did,
       false,
       {"namespaces", w + " must hold a whole number from 0"}},
      {"rows negative",
       spoiled([](Json& r) { r["rows"] = -1; }),
       zero,
       {},
       did,
       false,
       {"rows", w + " must hold a whole number from 0"}},
      {"digest upper case",
       spoiled([](Json& r) { r["digest"] = std::string(64, 'A'); }),
       zero,
       {},
       did,
       false,
       {"digest", w + " must hold 64 lowercase hex characters"}},
      {"prev not expected",
       log_vector("fold"),
       std::string(32, '1'),
       {},
       did,
       false,
       {"prev", w + " does not follow the chain of the fold before it"}},
      {"chain altered",
       spoiled([](Json& r) { r["chain"] = std::string(32, 'a'); }, false),
       zero,
       {},
       did,
       false,
       {"chain", w + " has a chain that does not match its contents"}},
      {"prev a number",
       spoiled([](Json& r) { r["prev"] = 0; }, false),
       {},
       {},
       did,
       false,
       {"chain", w + " has a chain that does not match its contents"}},
      {"prev not ASCII",
       spoiled([](Json& r) { r["prev"] = "\xC3\xA9"; }, false),
       {},
       {},
       did,
       false,
       {"chain", w + " has a chain that does not match its contents"}},
      {"signed by another key",
       dumps(resigned(fold, owner_key())),
       zero,
       {},
       did,
       false,
       {"by", w + " is not signed by this witness"}},
      {"signature altered",
       spoiled([](Json& r) { r["sig"] = b64u_encode(Bytes(64, 1)); }, false),
       zero,
       {},
       did,
       false,
       {"sig", w + " does not verify under the witness key"}},
      {"by not a did:key",
       spoiled(
           [](Json& r) {
             r["by"] = "did:key:z1";
             // The chain is made again to fit the broken name, and the case expects no witness, so
             // both of those checks pass. The name that gives no key is then found when the
             // signature is checked.
             r["chain"] = fold_chain(r);
           },
           false),
       zero,
       {},
       {},
       false,
       {"sig", w + " does not verify under the witness key"}},
      {"usage not an object",
       spoiled([](Json& r) { r["usage"] = JsonArray{}; }),
       zero,
       {},
       did,
       false,
       {"usage", w + " has a usage row that must be an object of namespaces"}},
      {"usage key",
       spoiled([](Json& r) { r["usage"]["Alpha"] = r["usage"]["alpha"]; }),
       zero,
       {},
       did,
       false,
       {"usage", w + " has a usage row that holds a key that is not a valid namespace"}},
      {"usage counters",
       spoiled([](Json& r) { r["usage"]["alpha"].as_object().erase("receipts"); }),
       zero,
       {},
       did,
       false,
       {"usage", w + " has a usage row that for namespace alpha is missing receipts"}},
      {"usage dropped",
       spoiled([](Json& r) { r.as_object().erase("usage"); }),
       zero,
       {},
       did,
       true,
       {"usage", w + " has no usage row, but a fold before it does"}},
  };
  for (const auto& c : cases) {
    // The views point into the case's own strings, which live as long as the table, so they stay
    // valid through the call.
    auto opt = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    const FoldLine checked =
        check_fold_line(c.bytes, 7, opt(c.prev), opt(c.day_before), opt(c.witness), c.earlier_usage);
    ASSERT_TRUE(checked.problem) << c.name;
    // A line gives either a problem or a row, not both, so a caller cannot go on with a row that
    // was refused.
    EXPECT_FALSE(checked.row) << c.name;
    EXPECT_EQ(checked.problem->field, c.expected.field) << c.name;
    EXPECT_EQ(checked.problem->reason, c.expected.reason) << c.name;
  }
  // Here every comparison is turned on and passes: the zero prev, the day after 1 January, the
  // named witness, and usage where an earlier fold had it.
  const FoldLine good = check_fold_line(log_vector("fold"), 1, FIRST_PREV, std::string_view("2026-01-01"), did, true);
  EXPECT_FALSE(good.problem);
  EXPECT_EQ(*good.row, fold);
}

// Gives the refusal as "field: reason", or "read" if the file was accepted, so a file that wrongly
// passes shows up as a plain text difference.
std::string read_refusal(std::string_view bytes, std::optional<std::string_view> witness = std::nullopt) {
  try {
    (void)read_folds(bytes, witness);
  } catch (const FoldRefused& e) {
    return e.what();
  }
  return "read";
}

TEST(FoldRows, ReadFoldsRefusesTheWholeFile) {
  const std::string fold = log_vector("fold");
  const Json first = read_json(fold);
  // The row is good, but without its closing newline it could be a half-written line, so the file
  // is refused.
  EXPECT_EQ(read_refusal(fold), "fold: the last line of the fold file is incomplete");
  // A fold without usage after one with usage.
  const Json bare = make_fold(witness_key(), "2026-01-03", {}, first.find("chain")->as_string());
  EXPECT_EQ(read_refusal(fold + "\n" + dumps(bare) + "\n"),
            "usage: line 2 of the fold file has no usage row, but a fold before it does");
  // A gap of a day.
  const Json gap = make_fold(witness_key(), "2026-01-04", {}, first.find("chain")->as_string(), Json(JsonObject{}));
  EXPECT_EQ(read_refusal(fold + "\n" + dumps(gap) + "\n"),
            "day: line 2 of the fold file is not the day after the fold before it");
  // With no witness named, the first row's by is the one every later row must name.
  const Json foreign = make_fold(owner_key(), "2026-01-03", {}, first.find("chain")->as_string(), Json(JsonObject{}));
  EXPECT_EQ(read_refusal(fold + "\n" + dumps(foreign) + "\n"),
            "by: line 2 of the fold file is not signed by this witness");
  EXPECT_EQ(read_refusal(fold + "\n", did_from_public(public_bytes(owner_key()))),
            "by: line 1 of the fold file is not signed by this witness");
  // The first fold follows 32 zeros.
  const Json late = make_fold(witness_key(), "2026-01-03", {}, std::string(32, '9'), Json(JsonObject{}));
  EXPECT_EQ(read_refusal(dumps(late) + "\n"),
            "prev: line 1 of the fold file does not follow the chain of the fold before it");
}

TEST(FoldRows, ParseDay) {
  EXPECT_EQ(parse_day("2024-02-29"), std::chrono::sys_days(std::chrono::year{2024} / 2 / 29));
  // 2025 has no 29 February, and the others break the exact form of four, two and two digits. The
  // year 0000 has the right form and is still refused.
  for (const char* bad : {"2025-02-29", "2024-2-29", "2024-02-29Z", "0000-01-01", ""}) {
    EXPECT_THROW(parse_day(bad), Refused) << bad;
  }
}

}  // namespace
}  // namespace witness::folds
