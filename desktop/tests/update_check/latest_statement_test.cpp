// The latest-version statement as read_statement reads it: the known answer signed apart by
// sign_statement.py (python3's cryptography), every refusal with one statement of its own, the
// version numbers and the reasons as the person sees them.
#include "desktop/pelorin_desktop/update_check/latest_statement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/update_check/release_settings.h"
#include "desktop/pelorin_desktop/update_check/update_check.h"
#include "desktop/pelorin_desktop/update_check/version_number.h"
#include "statement_signing.h"

namespace desktop::update {
namespace {

using nlohmann::json;
using testing::other_key;
using testing::signed_statement;
using testing::statement_of;
using testing::test_release_key;

// Binary mode keeps the line ends as they are stored. A file that cannot be opened gives an empty
// string, which the layout check in the known-answer test then stops.
std::string known_statement() {
  std::ifstream in(std::string(UPDATE_TEST_DIR) + "/known_statement.json", std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The sentence read_statement refuses with, or "" when it reads the statement.
std::string refusal(std::string_view raw) {
  try {
    // Only the test release key is trusted here, so a statement signed by another key is refused.
    // An exception of another type is not caught and fails the calling test.
    read_statement(raw, {test_release_key()});
  } catch (const StatementRefused& e) {
    EXPECT_EQ(e.kind(), ErrorKind::refused);
    return e.what();
  }
  return "";
}

// The smallest statement that passes, still without key_id and sig; signed_statement supplies
// those. Cases change one member of it, so that the member changed is the one refused.
json good_fields() {
  return {{"download", "https://example.org/get"},
          {"kind", "latest_version"},
          {"published_at", "2026-10-31T10:00:00Z"},
          {"v", 1},
          {"version", "0.2.0"}};
}

// Sets or adds one member on a copy, so good_fields and GOOD_FLOOR stay as they are. Where it is
// called matters: inside signed_statement the change is signed, outside it the signature no longer
// matches.
json with(json fields, const std::string& name, json value) {
  fields[name] = std::move(value);
  return fields;
}

json floor_of(json floor) { return with(good_fields(), "pin_floor", std::move(floor)); }

// Its version is below the 0.2.0 of good_fields, so the floor passes the check against the newest
// version.
const json GOOD_FLOOR = {{"from", "2026-11-16T00:00:00Z"}, {"reason", "hot fix"}, {"version", "0.1.6"}};

TEST(LatestStatement, KnownAnswerSignedApartReadsInItsOwnLayout) {
  // The seed the python script and these tests share gives the same public key on both sides.
  EXPECT_EQ(testing::test_release_key_hex(), "30eaf6d85c5fa75f8ec1d2bf8f8ec168c777378e2e26e6967af7ce50a66a3b17");
  const std::string raw = known_statement();
  // The signature must hold for the content and not for the layout, so the file has to be in a
  // layout other than the canonical one for this test to mean anything.
  ASSERT_NE(raw.find("\n  \"v\": 1,"), std::string::npos) << "laid out with blanks, not canonically";
  // The right key stands second, so a reader that tried only the first one would fail here.
  const Statement read = read_statement(raw, {other_key(), test_release_key()});
  EXPECT_EQ(read.version, "0.2.0");
  EXPECT_EQ(read.download, "https://downloads.example.org/pelorin/0.2.0/");
  EXPECT_EQ(read.published_at, "2026-11-02T09:30:00Z");
  EXPECT_EQ(read.key_id, "27b16711d94bc049a2781e7068b33e83551957252a7f85e5a604cf9268ac3cf3");
  // The floor is optional; without it the three lines below would read an empty optional.
  ASSERT_TRUE(read.pin_floor);
  EXPECT_EQ(read.pin_floor->version, "0.1.6");
  EXPECT_EQ(read.pin_floor->reason, "security");
  EXPECT_EQ(read.pin_floor->from, "2026-11-16T00:00:00Z");
  // The same bytes under a build that carries another key only, or none, are refused.
  EXPECT_THROW(read_statement(raw, {other_key()}), StatementRefused);
  // With no keys nothing can be trusted, so an empty list refuses and does not skip the check.
  EXPECT_THROW(read_statement(raw, {}), StatementRefused);
  // One byte of the signed content changed: the signature no longer holds.
  std::string changed = raw;
  // The search includes the closing quote, so it passes over the 0.2.0 in the download address,
  // which a slash follows. Five characters are replaced and the quote stays, which keeps the JSON
  // valid and leaves the signature as the only fault.
  changed.replace(changed.find("0.2.0\""), 5, "0.2.1");
  EXPECT_EQ(refusal(changed), "the statement's signature does not verify under the release key it names");
}

// The checks run in a fixed order: size, nesting, JSON, field names, kind and v, canonical form,
// key, signature, then the values. A statement with several faults gets the sentence of the
// earliest, so moving a check changes the sentences expected here.
TEST(LatestStatement, EachRefusalNamesTheFirstFault) {
  const std::string FIELDS =
      "the statement must have exactly the fields download, key_id, kind, published_at, sig, v, version, and may have "
      "pin_floor";
  const std::string KIND = R"(the statement is not kind "latest_version", v 1)";
  const std::string CANONICAL = "the statement cannot be written in the contract's canonical form";
  const std::string NOT_OURS = "the statement is not signed by a release key this build trusts";
  const std::string DOWNLOAD = "the statement's download address is not an https address";
  const std::string FLOOR_FIELDS = "the statement's pin_floor must have exactly the fields from, reason, version";
  const std::string FLOOR_REAL = "the statement's pin_floor from is not a real time";
  // Changed after signing, so the signature is wrong as well; expecting the canonical sentence
  // shows that this check comes before the signature's.
  json unsigned_null = signed_statement(good_fields());
  unsigned_null["download"] = nullptr;
  // The fraction sits inside pin_floor, so the canonical check must reach nested members too.
  json unsigned_fraction = signed_statement(floor_of(GOOD_FLOOR));
  unsigned_fraction["pin_floor"]["version"] = 1.5;
  // 9.9.9 is a well-formed version, so nothing but the signature can refuse this one.
  json signed_then_changed = signed_statement(good_fields());
  signed_then_changed["version"] = "9.9.9";
  json no_sig = signed_statement(good_fields());
  no_sig.erase("sig");
  // A number is canonical, so this gets as far as the choice of key and must be refused there as
  // an unknown key, not fail on its type.
  json number_key_id = signed_statement(good_fields());
  number_key_id["key_id"] = 7;
  // 8 + 501 = 509 characters, with https and no blank, so only the length is at fault.
  const std::string long_download = "https://" + std::string(501, 'a');
  struct Case {
    std::string what;
    std::string raw;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"too large", std::string(65537, ' '), "the statement is larger than 65536 bytes"},
      {"nested too deep", std::string(300, '[') + std::string(300, ']'),
       "the statement is nested too deeply to be one"},
      {"cut off", "{\"v\": 1", "the statement is not JSON the contract can read: statement: is not valid JSON"},
      {"a key twice", R"({"v": 1, "v": 1})",
       "the statement is not JSON the contract can read: v: the field appears more than once"},
      {"a list", "[]", FIELDS},
      {"no sig", no_sig.dump(), FIELDS},
      {"a member more", with(signed_statement(good_fields()), "x", 1).dump(), FIELDS},
      {"another kind", signed_statement(with(good_fields(), "kind", "latest")).dump(), KIND},
      {"v 2", signed_statement(with(good_fields(), "v", 2)).dump(), KIND},
      {"v true", signed_statement(with(good_fields(), "v", true)).dump(), KIND},
      {"v as text", signed_statement(with(good_fields(), "v", "1")).dump(), KIND},
      {"a null", unsigned_null.dump(), CANONICAL},
      {"a fraction", unsigned_fraction.dump(), CANONICAL},
      {"a whole number past the contract's range", with(signed_statement(good_fields()), "version", 1e20).dump(),
       CANONICAL},
      {"signed by another key", signed_statement(good_fields(), std::string(32, 'k')).dump(), NOT_OURS},
      {"key id not text", number_key_id.dump(), NOT_OURS},
      {"changed after signing", signed_then_changed.dump(),
       "the statement's signature does not verify under the release key it names"},
      {"version of one part", signed_statement(with(good_fields(), "version", "1")).dump(),
       "the statement's version is not a version number such as 0.1.3"},
      {"version with a leading zero", signed_statement(with(good_fields(), "version", "0.01.2")).dump(),
       "the statement's version is not a version number such as 0.1.3"},
      {"version not text", signed_statement(with(good_fields(), "version", 2)).dump(),
       "the statement's version is not a version number such as 0.1.3"},
      {"http download", signed_statement(with(good_fields(), "download", "http://example.org/get")).dump(), DOWNLOAD},
      {"empty https download", signed_statement(with(good_fields(), "download", "https://")).dump(), DOWNLOAD},
      {"blank in download", signed_statement(with(good_fields(), "download", "https://a b")).dump(), DOWNLOAD},
      {"download too long", signed_statement(with(good_fields(), "download", long_download)).dump(), DOWNLOAD},
      {"published_at with a blank",
       signed_statement(with(good_fields(), "published_at", "2026-10-31 10:00:00Z")).dump(),
       "the statement's published_at is not a time such as 2026-10-31T10:00:00Z"},
      {"floor not an object", signed_statement(floor_of("0.1.6")).dump(), FLOOR_FIELDS},
      {"floor with a member more", signed_statement(floor_of(with(GOOD_FLOOR, "note", "x"))).dump(), FLOOR_FIELDS},
      {"floor version", signed_statement(floor_of(with(GOOD_FLOOR, "version", "0.1.x"))).dump(),
       "the statement's pin_floor version is not a version number such as 0.1.6"},
      {"floor reason with an underscore", signed_statement(floor_of(with(GOOD_FLOOR, "reason", "hot_fix"))).dump(),
       "the statement's pin_floor reason is not one of: hot fix, security"},
      {"floor from as a date", signed_statement(floor_of(with(GOOD_FLOOR, "from", "2026-11-16"))).dump(),
       "the statement's pin_floor from is not a time such as 2026-11-16T00:00:00Z"},
      {"floor from the 31st of November",
       signed_statement(floor_of(with(GOOD_FLOOR, "from", "2026-11-31T00:00:00Z"))).dump(), FLOOR_REAL},
      {"floor from at hour 24", signed_statement(floor_of(with(GOOD_FLOOR, "from", "2026-11-16T24:00:00Z"))).dump(),
       FLOOR_REAL},
      {"floor above the newest", signed_statement(floor_of(with(GOOD_FLOOR, "version", "0.2.0.1"))).dump(),
       "the statement's pin_floor is above the newest version it names"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.raw), c.sentence) << c.what;
  }
  // What passes: the fields alone, a floor at the newest version, a floor for security.
  EXPECT_EQ(refusal(signed_statement(good_fields()).dump()), "");
  // Parts left out count as 0, so a floor of 0.2 equals the newest version 0.2.0; equal is
  // allowed, only above is refused.
  EXPECT_EQ(refusal(signed_statement(floor_of(with(GOOD_FLOOR, "version", "0.2"))).dump()), "");
  EXPECT_EQ(refusal(signed_statement(floor_of(with(GOOD_FLOOR, "reason", "security"))).dump()), "");
  // 65534 blanks and the two braces make exactly the limit. The refusal is about the fields, so
  // the size check let it pass and the blanks were read as JSON.
  EXPECT_EQ(refusal(std::string(65536 - 2, ' ') + "{}"), FIELDS);  // 65536 bytes are read
}

TEST(VersionNumbers, FormAndOrder) {
  // Two to four parts of up to six digits each; a part may be 0.
  for (const char* good : {"0.1", "0.1.5", "1.2.3.4", "999999.0", "10.0.0.0"}) EXPECT_TRUE(is_version(good)) << good;
  // One part, five parts, a leading zero, empty parts, a letter, seven digits, signs and blanks.
  // Signs and blanks are here because common number parsers accept them.
  for (const char* bad :
       {"", "1", "1.2.3.4.5", "01.1", "1..2", "1.2.", ".1.2", "1.2a", "1000000.0", "-1.2", "1.+2", " 1.2", "1.2 "}) {
    EXPECT_FALSE(is_version(bad)) << bad;
  }
  // Parts compare as numbers: 10 is above 9, though as text "10" sorts before "9".
  EXPECT_TRUE(compare_versions("0.1.10", "0.1.9") > 0);
  EXPECT_TRUE(compare_versions("0.2", "0.2.0.0") == 0);
  // The missing fourth part counts as 0, which is below 1.
  EXPECT_TRUE(compare_versions("0.1.5", "0.1.5.1") < 0);
  // The first part that differs decides, however large the later ones are.
  EXPECT_TRUE(compare_versions("1.0", "0.999999.999999.999999") > 0);
}

TEST(UpdateReasons, ShownWithEveryCharacterThatDoesNotPrintAsAQuestionMark) {
  // One question mark stands for one character, not one byte: the three bytes of U+200B give a
  // single mark, and so does the stray byte FF. The escape character goes but the "[0m" after it
  // prints and stays. The carriage return at the end of "tab\r" becomes a mark and is not trimmed,
  // while plain blanks at the ends are. 400 characters are cut to 300.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP Error 500: bad\x01thing\x1b[0m", "HTTP Error 500: bad?thing?[0m"},
      {"line\nbreak\ttab\r", "line?break?tab?"},
      {"  padded  ", "padded"},
      {"caf\xc3\xa9 ok", "caf\xc3\xa9 ok"},
      {"zero\xe2\x80\x8bwidth", "zero?width"},  // U+200B, a format character
      {"bad \xff byte", "bad ? byte"},
      {std::string(400, 'x'), std::string(300, 'x')},
      {"   ", ""},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(shown_reason(given), shown) << given;
}

TEST(ReleaseSettings, KeysAsTheBuildListsThem) {
  // A key is listed as 64 hex digits, two for each of its 32 bytes.
  const std::string a(64, 'a');
  const std::string b(64, '0');
  EXPECT_EQ(release_keys("").size(), 0u);
  EXPECT_EQ(release_keys(a).size(), 1u);
  EXPECT_EQ(release_keys(a + "," + b).size(), 2u);
  // An entry that is not a key is left out, and the good ones beside it are kept.
  EXPECT_EQ(release_keys(a + ",xyz").size(), 1u);
  // Keys come back as raw bytes, not as hex: each "aa" becomes the byte 0xAA, so 64 digits give 32
  // bytes.
  EXPECT_EQ(release_keys(a).front(), std::string(32, '\xaa'));
}

}  // namespace
}  // namespace desktop::update
