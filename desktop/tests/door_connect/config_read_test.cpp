// The strict reads of an app's configuration, the masked view, the changed key paths and the
// diff. The expected diff is python3's difflib.unified_diff of the same texts.
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/door_connect/config_diff.h"
#include "desktop/pelorin_desktop/door_connect/config_file.h"
#include "desktop/pelorin_desktop/door_connect/config_json.h"
#include "desktop/pelorin_desktop/door_connect/config_toml.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"

namespace desktop::door_connect {
namespace {

// Gives the sentence of a refused read, or "(read)" when the text was accepted. The path is only a
// name for the sentence, as the text is passed in beside it. Just NotValidConfig is caught, so
// another kind of error fails the test.
std::string json_refusal(std::string_view text) {
  try {
    load_json("/c.json", text);
  } catch (const NotValidConfig& e) {
    return e.what();
  }
  return "(read)";
}

TEST(DoorConfigRead, JsonValuesThatWouldNotComeBackAreRefused) {
  // The closing advice is taken from json_fix_text, so these checks pin where it stands in the
  // sentence and leave its wording to that function.
  const std::string fix = ". " + json_fix_text("/c.json");
  struct Case {
    std::string text;
    std::string what;
  };
  // Each text would lose something on the way back: one of two equal keys would be dropped, and
  // the other values have no JSON form. 1e400 is beyond the largest double, about 1.8e308, so it
  // would be held as infinity.
  const std::vector<Case> cases = {
      {R"({"a": 1, "a": 2})", "the key 'a' is there twice"},
      {R"({"s": {"x": NaN}})", "NaN is not a JSON value"},
      {R"({"s": Infinity})", "Infinity is not a JSON value"},
      {R"({"s": -Infinity})", "-Infinity is not a JSON value"},
      {R"({"s": 1e400})",
       "the number 1e400 is too large to keep (it would be written back as Infinity, which is not JSON)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_refusal(c.text), "/c.json is not valid JSON: " + c.what + fix) << c.text;
  }
  // A comment is a syntax fault, placed by line and column from 1.
  const std::string comment = json_refusal("{\n  // mine\n  \"a\": 1\n}");
  EXPECT_TRUE(comment.starts_with("/c.json is not valid JSON: ")) << comment;
  // The comment stands on the second line. The column is left open, so the check does not depend
  // on which character the parser stops at.
  EXPECT_NE(comment.find(" at line 2 column "), std::string::npos) << comment;
  EXPECT_TRUE(comment.ends_with(fix)) << comment;
  // Long faults (a number of many digits, a string never closed) are worded as short ones: the
  // sentence carries the file's own text, and reading it back must not grow the stack with it.
  const std::string digits(200000, '1');
  // The whole number is quoted back, all 200000 digits and the exponent, with nothing cut short.
  EXPECT_EQ(json_refusal("{\"s\": " + digits + "e400}"), "/c.json is not valid JSON: the number " + digits +
                                                             "e400 is too large to keep (it would be written back "
                                                             "as Infinity, which is not JSON)" +
                                                             fix);
  const std::string unclosed = json_refusal("{\"a\": \"" + std::string(200000, 'x'));
  // On failure only the first 200 characters are printed, as the sentence may carry the whole long
  // string.
  EXPECT_TRUE(unclosed.starts_with("/c.json is not valid JSON: ")) << unclosed.substr(0, 200);
  EXPECT_NE(unclosed.find(" at line 1 column "), std::string::npos) << unclosed.substr(0, 200);
  // An array is valid JSON, so the sentence says what is wrong with its kind and has no "not valid
  // JSON" in it.
  EXPECT_EQ(json_refusal("[1, 2]"),
            "/c.json does not hold a JSON object; refusing to touch it. " + json_fix_text("/c.json"));
}

TEST(DoorConfigRead, JsonKeepsOrderAndLongWholeNumbers) {
  // Blank text reads as an empty object. That lets the connect step treat an empty config file
  // like one that holds {}.
  EXPECT_EQ(load_json("/c.json", " \n\t"), nlohmann::ordered_json::object());
  // The thirty-digit number is past 64 bits, whose largest value is about 1.8e19, and must come
  // back digit for digit. Doubles keep their value but not their spelling: 1e2 is written as
  // 100.0.
  const std::string text = "{\"z\": 1, \"a\": 123456789012345678901234567890, \"m\": [1.5, 1e2, \"\xC3\xBC\"]}";
  const nlohmann::ordered_json value = load_json("/c.json", text);
  EXPECT_EQ(dump_config_json(value),
            "{\n  \"z\": 1,\n  \"a\": 123456789012345678901234567890,\n  \"m\": [\n    1.5,\n    100.0,\n    "
            "\"\xC3\xBC\"\n  ]\n}\n");
  // An empty object stays on one line, and the final newline is still added.
  EXPECT_EQ(dump_config_json(nlohmann::ordered_json::object()), "{}\n");
}

TEST(DoorConfigRead, Utf8FaultsNameTheReasonAndTheOffset) {
  EXPECT_EQ(utf8_fault("ok \xC3\xBC"), std::nullopt);
  // Offsets count from 0: a is byte 0, b is byte 1 and the bad byte is 2.
  EXPECT_EQ(utf8_fault("ab\xFF"), "invalid start byte at byte 2");
  // The offset is that of the lead byte at 1, not of the bracket at 2 where a continuation byte
  // was expected.
  EXPECT_EQ(utf8_fault("a\xC3("), "invalid continuation byte at byte 1");
  // E2 opens a three-byte sequence and only one byte follows, so the text ends too soon; again the
  // lead byte is named.
  EXPECT_EQ(utf8_fault("a\xE2\x82"), "unexpected end of data at byte 1");
  // An encoded surrogate and an overlong form are not UTF-8.
  EXPECT_NE(utf8_fault("\xED\xA0\x80"), std::nullopt);
  EXPECT_NE(utf8_fault("\xC0\xAF"), std::nullopt);
}

TEST(DoorConfigRead, TomlFaultsAndValues) {
  try {
    // TOML forbids defining a key twice, so this is a fault of the parse itself and not an added
    // rule.
    load_toml("/c.toml", "a = 1\na = 2\n");
    ADD_FAILURE() << "a key twice was read";
  } catch (const NotValidConfig& e) {
    const std::string said = e.what();
    EXPECT_TRUE(said.starts_with("/c.toml is not valid TOML: ")) << said;
    EXPECT_TRUE(
        said.ends_with(". Nothing was changed. Open it in a text editor and fix that spot, then run this again."))
        << said;
  }
  const nlohmann::ordered_json value =
      load_toml("/c.toml", "x = 1\n[mcp_servers.a]\ncommand = \"c\"\nwhen = 1979-05-27\n");
  EXPECT_EQ(value["x"], 1);
  EXPECT_EQ(value["mcp_servers"]["a"]["command"], "c");
  // JSON has no date type, so a TOML date becomes a string in the shared value form.
  EXPECT_EQ(value["mcp_servers"]["a"]["when"], "1979-05-27");
}

TEST(DoorConfigRead, TomlAppendKeepsTheTextAndReadsBackAsOnlyTheEntry) {
  const std::vector<std::string> args = {"--root", "/s"};
  const std::string table = "[mcp_servers.pelorin-seal-mcp]\ncommand = \"/d\"\nargs = [\"--root\", \"/s\"]\n";
  // No blank line comes before the table when there is no text to part it from.
  EXPECT_EQ(toml_appended("", "/d", args), table);
  // Blank text is kept as it stands and also gets no separator.
  EXPECT_EQ(toml_appended("  \n", "/d", args), "  \n" + table);
  // A last line without a newline is ended first, then a blank line is added: two newlines here,
  // but one in the next check, where the text already ends its line.
  EXPECT_EQ(toml_appended("# mine\nmodel = \"o3\"", "/d", args), "# mine\nmodel = \"o3\"\n\n" + table);
  EXPECT_EQ(toml_appended("a = 1\n", "/d", args), "a = 1\n\n" + table);
  // The second field says whether the appended text parses to the old value plus the door's entry
  // and nothing else.
  struct Case {
    std::string old_text;
    bool reads_back;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"[mcp_servers.other]\ncommand = \"x\"\n", true},
      // An inline table cannot take another table under it.
      {"mcp_servers = { other = { command = \"x\" } }\n", false},
      // An empty table of that name takes the entry under it.
      {"[mcp_servers]\n", true},
  };
  for (const Case& c : cases) {
    // toml_appended adds the table without judging the old text, so it also returns a result for
    // the inline table. This comparison is what tells a caller that the result cannot be written.
    EXPECT_EQ(reads_back_as_only_entry(c.old_text, toml_appended(c.old_text, "/d", args), "/d", args), c.reads_back)
        << c.old_text;
  }
}

TEST(DoorConfigRead, MaskedViewShowsNamesAndOnlyTheDoorsEntry) {
  const nlohmann::ordered_json data = load_json(
      "/c.json",
      R"({"theme": "dark", "mcpServers": {"other": {"env": {"TOKEN": "s3cret"}, "args": ["a", 2]}, "pelorin-seal-mcp": {"command": "/d", "args": ["--root", "/s"]}}})");
  // Keys and list lengths stay visible while values are replaced, the number 2 as well as the
  // strings. Only the named entry under the named top key keeps its values.
  EXPECT_EQ(masked_view(data, "mcpServers", "pelorin-seal-mcp"),
            "{\n  \"theme\": \"<kept>\",\n  \"mcpServers\": {\n    \"other\": {\n      \"env\": {\n        \"TOKEN\": "
            "\"<kept>\"\n      },\n      \"args\": [\n        \"<kept>\",\n        \"<kept>\"\n      ]\n    },\n    "
            "\"pelorin-seal-mcp\": {\n      \"command\": \"/d\",\n      \"args\": [\n        \"--root\",\n        "
            "\"/s\"\n      ]\n    }\n  }\n}\n");
}

TEST(DoorConfigRead, ChangedPathsIgnoreMemberOrder) {
  const nlohmann::ordered_json a = load_json("/a", R"({"s": {"x": {"p": 1, "q": 2}, "y": 1}, "t": 1})");
  const nlohmann::ordered_json reordered = load_json("/b", R"({"t": 1, "s": {"y": 1, "x": {"q": 2, "p": 1}}})");
  // Objects match by key at each level: here the order differs in the outer object, in s and in x.
  EXPECT_TRUE(same_value(a, reordered));
  EXPECT_TRUE(changed_paths(a, reordered).empty());
  const nlohmann::ordered_json b = load_json("/b", R"({"s": {"x": {"p": 1, "q": 3}, "z": 1}, "u": 1})");
  // A changed value is named by its full path, q going from 2 to 3 as s.x.q. Keys on one side only
  // are named too, y and t gone, z and u new, while the unchanged s.x.p is left out.
  EXPECT_EQ(changed_paths(a, b), (std::vector<std::string>{"s.x.q", "s.y", "s.z", "t", "u"}));
}

TEST(DoorConfigRead, DiffIsUnifiedWithThreeLinesOfContext) {
  const std::string a = "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3,\n  \"d\": 4,\n  \"e\": 5,\n  \"f\": 6\n}\n";
  const std::string b = "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3,\n  \"x\": 9,\n  \"e\": 5,\n  \"f\": 6\n}\n";
  EXPECT_EQ(unified_diff(a, b, "/c.json"),
            "--- /c.json (before)\n+++ /c.json (after)\n@@ -2,7 +2,7 @@\n   \"a\": 1,\n   \"b\": 2,\n   \"c\": 3,\n-  "
            "\"d\": 4,\n+  \"x\": 9,\n   \"e\": 5,\n   \"f\": 6\n }\n");
  // Equal texts give an empty string, without even the two header lines.
  EXPECT_EQ(unified_diff(a, a, "/c.json"), "");
}

}  // namespace
}  // namespace desktop::door_connect
