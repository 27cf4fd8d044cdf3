// The lines every command shares: cleaning outside values, the JSON line form, the strict
// JSON reader, the plain-words sentences and how each refusal kind is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "witness/client/clean.h"
#include "witness/client/json_line.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/client/runner.h"
#include "witness/client/strict_json.h"

namespace witness::client {
namespace {

using nlohmann::json;

// Covers both halves of cleaning, the cut and the replacement. Each replaced character gives one
// question mark of its own, so replacing does not change the length that the limit is counted on.
TEST(Clean, CutsToFiveHundredCharactersAndHidesUnprintables) {
  EXPECT_EQ(clean(std::string(600, 'x')), std::string(500, 'x'));
  // Carriage return and tab stand side by side and give two marks: a run is not folded into one.
  // With no line break left, an outside value cannot start an output line of its own.
  EXPECT_EQ(clean("line one\nline two\r\tend"), "line one?line two??end");
  // Non-ASCII letters stay; separators other than the plain space, format and private-use
  // characters become "?". Characters are counted, not bytes.
  EXPECT_EQ(clean("caf\u00e9 \u00e0\u2028b\u200bc\ue000d\u00a0e"), "caf\u00e9 \u00e0?b?c?d?e");
  // These are 501 characters in 503 bytes. The cut keeps 500 characters, which is 501 bytes here;
  // a cut at 500 bytes would split the two-byte letter.
  EXPECT_EQ(clean(std::string(499, 'a') + "\u00e9\u00e9"), std::string(499, 'a') + "\u00e9");
  // Bytes that are not UTF-8 never reach a line as they are.
  EXPECT_EQ(clean(std::string("a\xff\xfe") + "b"), "a??b");
  // A value that is not text is rendered first.
  EXPECT_EQ(clean_value(json(5)), "5");
  // The value is written as JSON text before it is cleaned, and that writing already turns the
  // line break into a backslash and an n. Nothing unprintable is left, so no question mark
  // appears.
  EXPECT_EQ(clean_value(json::parse(R"({"a":"x\ny"})")), R"({"a":"x\ny"})");
}

TEST(JsonLine, SortedKeysSpacedSeparatorsAndAsciiOnly) {
  // Expected values from python3: json.dumps(value, sort_keys=True).
  json value = {
      {"b", json::array({1, "\u00e9\U0001F600\n\"\\\x01\x7f"})}, {"a", {{"z", true}, {"y", nullptr}}}, {"c", 1.5}};
  // U+1F600 does not fit one four-digit escape and is written as the surrogate pair d83d, de00.
  // The line break has a short escape, while 0x01 and 0x7f take the four-digit form. Sorting
  // reaches the inner object too, so y comes before z.
  EXPECT_EQ(json_line(value),
            R"({"a": {"y": null, "z": true}, "b": [1, "\u00e9\ud83d\ude00\n\"\\\u0001\u007f"], "c": 1.5})");
  // The json type reads a list of pairs that each begin with text as an object, so this is the
  // shape of a printed refusal: one key holding field and reason.
  EXPECT_EQ(json_line({{"refused", {{"field", "mode"}, {"reason", "x"}}}}),
            R"({"refused": {"field": "mode", "reason": "x"}})");
  EXPECT_EQ(json_line(json::object()), "{}");
  EXPECT_EQ(json_line(json::array()), "[]");
}

TEST(StrictJson, ReadsPlainJson) {
  json v = read_json(" \n{\"a\": [1, 2.5, -3e2, \"x\", null, true]}\t");
  EXPECT_TRUE(v["a"][0].is_number_integer());
  EXPECT_TRUE(v["a"][1].is_number_float());
  // -3e2 equals the whole number -300, yet the exponent makes it a float, so a check for an
  // integer does not accept this spelling.
  EXPECT_TRUE(v["a"][2].is_number_float());
  EXPECT_EQ(v["a"][3], "x");
}

TEST(StrictJson, RefusesWhatOtherReadersLetThrough) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // The second case is the telling one: the inner object has its own a, which is fine, and the
  // outer a then comes back after that object has closed. The reader must therefore remember the
  // keys of each open object separately. The 200 brackets are balanced, so only their depth can be
  // what is refused.
  std::vector<Case> cases = {
      {R"({"a": 1, "a": 2})", "a key appears more than once"},
      {R"({"x": {"a": 1, "b": {"a": 2}, "a": 3}})", "a key appears more than once"},
      {"[1, NaN]", "holds NaN, which is not a JSON number"},
      {R"({"a": Infinity})", "holds Infinity, which is not a JSON number"},
      {"[-Infinity]", "holds -Infinity, which is not a JSON number"},
      {std::string(200, '[') + std::string(200, ']'), "is nested too deeply"},
      {"\xEF\xBB\xBF{}", "starts with a byte order mark"},
      {"\"\xff\"", "is not UTF-8"},
      {"{\"a\": 1} x", "is not valid JSON"},
      {"", "is not valid JSON"},
  };
  // A text that is read without an exception has to be reported by hand, since nothing else would
  // fail. The cut to 40 characters keeps the case of 400 brackets short in a failure message.
  for (const auto& c : cases) {
    try {
      read_json(c.text);
      ADD_FAILURE() << "taken: " << c.text.substr(0, 40);
    } catch (const JsonRefused& e) {
      EXPECT_EQ(e.what(), c.reason) << c.text.substr(0, 40);
    }
  }
  // The same key in sibling objects is no repeat.
  EXPECT_NO_THROW(read_json(R"([{"a": 1}, {"a": 2}])"));
}

// The sentence is chosen with no reason passed in, so two refusals on one field read the same in
// plain words, and the refused line printed before them carries the difference.
TEST(PlainWords, OwnRefusalGoesByFieldAlone) {
  EXPECT_EQ(plain_own("mode"),
            "Your key file can be read by others on this computer, so it was not used. Make it yours alone.");
  EXPECT_EQ(plain_own("seed"), plain_own("id"));
  // A field without a sentence of its own falls back to one that points at the refused line, which
  // is why that line has to be printed first.
  EXPECT_EQ(plain_own("head.n"), "This program could not finish this request; the line above says why.");
  EXPECT_EQ(plain_own("client-version"),
            "The program's name and version given to send to the witness are not in the form name/1.2.3, so "
            "nothing was sent.");
}

TEST(PlainWords, WitnessRefusalRulesInOrder) {
  // Builds a member as the parsed JSON that the rules receive. An empty optional means the answer
  // had no such member, which is not the same as one that is present but not text.
  auto text = [](const char* s) { return std::optional<json>(json(s)); };
  const std::optional<json> none;
  struct Case {
    int status;
    std::optional<json> field;
    std::optional<json> reason;
    std::string starts;
  };
  // Status alone does not decide. A 403 means busy for the field address but a bad pin key for
  // bearer. The field plan means an empty pack when the reason says no pins are left in it, and a
  // spent daily allowance when no reason is given. A new rule needs care with its place: one that
  // tests less has to come after those that test more.
  std::vector<Case> cases = {
      {429, none, none, "The witness is busy"},
      {403, text("address"), none, "The witness is busy"},
      {402, text("plan"), text("no pins left in the pack abc"), "No pins left in the pack"},
      {402, none, text("used up"), "This record has used its allowance for today."},
      {400, text("bearer"), text("unknown"), "The witness did not take this pin key"},
      {403, text("bearer"), none, "The witness did not take this pin key"},
      {400, text("plan"), none, "This record has used its allowance for today."},
      {426, none, none, "The witness says this version is too old"},
      {400, text("Client-Version"), none, "The witness says this version is too old"},
      {507, none, none, "The witness has no room"},
      {422, text("namespace"), text("the log does not verify"), "The witness has stopped taking pins"},
      {409, none, none, "The witness could not take this pin just now."},
      {422, text("key_id"), text("this namespace belongs to another pinner's key"),
       "The witness did not accept this computer's key"},
      {400, text("sig"), none, "The witness did not accept this computer's key"},
      {400, text("head"), none, "The witness refused this request; the line above says why."},
      // A reason that is not text counts as empty text.
      {402, none, json(5), "This record has used its allowance for today."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(plain_refusal(c.status, c.field, c.reason).starts_with(c.starts))
        << c.status << " " << (c.field ? c.field->dump() : "-");
  }
}

TEST(PlainWords, WhenTheWitnessCannotBeReached) {
  // The flag chooses between a sentence and its _ASKING twin for the same kind of failure; Busy
  // has one sentence for both values.
  EXPECT_EQ(plain_unreachable(Busy("b"), true), PLAIN_BUSY);
  EXPECT_EQ(plain_unreachable(Busy("b"), false), PLAIN_BUSY);
  EXPECT_EQ(plain_unreachable(Trouble("t"), true), std::string(PLAIN_TROUBLE));
  EXPECT_EQ(plain_unreachable(Trouble("t"), false), std::string(PLAIN_TROUBLE_ASKING));
  EXPECT_EQ(plain_unreachable(Unreachable("u"), true), std::string(PLAIN_UNREACHABLE));
  EXPECT_EQ(plain_unreachable(Unreachable("u"), false), std::string(PLAIN_UNREACHABLE_ASKING));
  EXPECT_EQ(plain_unreachable(Unanswered("a"), true), std::string(PLAIN_UNANSWERED));
  EXPECT_EQ(plain_unreachable(Unanswered("a"), false), std::string(PLAIN_UNANSWERED_ASKING));
  // plain_sent takes no flag: it is for a pin that had already gone out when the failure came, so
  // its sentences differ from those above for the same exceptions.
  EXPECT_EQ(plain_sent(Unreachable("u")), std::string(PLAIN_SENT_UNKNOWN));
  EXPECT_EQ(plain_sent(Unanswered("a")), std::string(PLAIN_SENT_UNANSWERED));
}

// Runs a body through the printing of refusals and gives its lines and exit code.
struct GuardedRun {
  int code;
  std::vector<std::string> lines;
};
GuardedRun guarded(const std::string& command, bool json, const std::function<int()>& body) {
  GuardedRun r{};
  // The sink appends to r while run_guarded is running, so the lines are kept in the order of
  // printing. Inside this function json is the flag and hides the type of the same name.
  r.code = run_guarded(
      command, json, [&](const std::string& l) { r.lines.push_back(l); }, body);
  return r;
}

TEST(RefusalLines, OwnRefusalTextAndJson) {
  // The int return type must be spelled out: a body that only throws would be deduced as void,
  // which does not convert to the function type guarded takes.
  auto refuse = []() -> int { throw Refused("key", "there is no key file at this path; make one with keygen"); };
  GuardedRun pin = guarded("pin", false, refuse);
  EXPECT_EQ(pin.code, 1);
  ASSERT_EQ(pin.lines.size(), 2u);
  EXPECT_EQ(pin.lines[0], "refused: field key: there is no key file at this path; make one with keygen");
  EXPECT_EQ(pin.lines[1], "in plain words: " + plain_own("key"));

  // With the JSON flag the whole refusal is one line, so a program reading it meets no plain-words
  // line after it.
  GuardedRun key_id = guarded("key-id", true, []() -> int { throw Refused("mode", "the key file is readable"); });
  EXPECT_EQ(key_id.code, 1);
  EXPECT_EQ(key_id.lines,
            std::vector<std::string>{R"({"refused": {"field": "mode", "reason": "the key file is readable"}})"});

  // The checking commands give 2 and no plain-words line.
  GuardedRun verify = guarded("verify", false, []() -> int { throw Refused("namespace", "is not a namespace"); });
  EXPECT_EQ(verify.code, 2);
  EXPECT_EQ(verify.lines, std::vector<std::string>{"refused: field namespace: is not a namespace"});
  GuardedRun verify_json = guarded("verify", true, []() -> int { throw Refused("namespace", "bad"); });
  EXPECT_EQ(verify_json.code, 2);
  EXPECT_EQ(verify_json.lines, std::vector<std::string>{R"({"refused": {"field": "namespace", "reason": "bad"}})"});
}

TEST(RefusalLines, WitnessRefusalIsTextEvenUnderJson) {
  // The flag is true here and two text lines still come out, unlike the key-id refusal in the test
  // before.
  GuardedRun r = guarded("pins", true, []() -> int { throw WitnessRefusal(422, json("key_id"), json("not yours")); });
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "refused by the witness: status 422: field key_id: not yours");
  EXPECT_EQ(r.lines[1],
            "in plain words: The witness did not accept this computer's key for this record, so nothing was pinned.");

  // No readable body: the field is shown as one word without a colon.
  GuardedRun unread = guarded("pin", false, []() -> int { throw WitnessRefusal(400, std::nullopt, std::nullopt); });
  ASSERT_EQ(unread.lines.size(), 2u);
  // The word shown for a missing field is left open. What is held fixed is that the text after
  // this prefix splits at its first colon and space into one unbroken word and the reason.
  const std::string lead = "refused by the witness: status 400: field ";
  ASSERT_TRUE(unread.lines[0].starts_with(lead));
  std::string rest = unread.lines[0].substr(lead.size());
  auto colon = rest.find(": ");
  ASSERT_NE(colon, std::string::npos);
  std::string shown_field = rest.substr(0, colon);
  EXPECT_FALSE(shown_field.empty());
  EXPECT_EQ(shown_field.find_first_of(" :"), std::string::npos);
  EXPECT_EQ(rest.substr(colon + 2), "the witness refused without a readable reason");

  // A long reason with a line break stays on one line of at most 500 characters of reason.
  std::string reason = "first\nsecond" + std::string(600, 'r');
  GuardedRun long_reason =
      guarded("usage", false, [&]() -> int { throw WitnessRefusal(409, json("x"), json(reason)); });
  // first?second is 12 characters, so 488 of the 600 r are left to reach 500. The limit applies to
  // the reason by itself; the status and field in front of it are not counted.
  std::string expected = "refused by the witness: status 409: field x: first?second" + std::string(488, 'r');
  EXPECT_EQ(long_reason.lines[0], expected);
}

TEST(RefusalLines, UnexpectedFailureStillEndsInOneRefusal) {
  // An exception that is no refusal type is caught as well, shown under the field error, and its
  // message is cleaned like an outside value.
  GuardedRun r = guarded("keygen", false, []() -> int { throw std::runtime_error("disk\nfull"); });
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "refused: field error: disk?full");
}

}  // namespace
}  // namespace witness::client
