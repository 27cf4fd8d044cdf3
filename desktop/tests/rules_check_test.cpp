// The person's rules and the text check over a real engine store: the rules in force only from
// the trusted sealed copy, the normalised match, the file check's limits, the block log, the
// hook input's text, and the Rules page's add, counts, links and test.
#include <gtest/gtest.h>

#include "agent_engine_fixture.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/rules/hook_text.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "desktop/pelorin_desktop/rules/text_check.h"
#include "desktop/pelorin_desktop/rules/text_match.h"

namespace desktop::testing {
namespace {

using rules::CheckAnswer;
using rules::Rule;

// A mistakes log of the test's own: M1 and M3 are in it.
std::optional<rules::MistakeFields> test_mistakes(Engine&, std::string_view id) {
  // Ids other than these two give nullopt, which stands for no such entry; the tests use M2 and M7
  // that way. The signature is the lookup that add_rule and page take as an argument, so no real
  // log has to be written.
  if (id == "M1" || id == "M3") {
    return rules::MistakeFields{
        {"date", "2026-03-01"}, {"what happened", "w " + std::string(id)}, {"root cause", "c"}, {"rule taken", "r"}};
  }
  return std::nullopt;
}

// Turns a refusal into its sentence so that it can be compared in one line. Only Error is caught,
// so any other exception still fails the test, and a step that does not throw yields a text that
// no expected sentence equals.
std::string refusal(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no refusal)";
}

// Two ways to change the rules: add goes through the same function as the Rules page, with its
// checks, while seal_rules seals any bytes under any writer, including files that the page itself
// would not write.
class RulesTest : public AgentEngineTest {
 protected:
  // The default nullptr becomes JSON null, which means that the rule is linked to no mistake.
  Rule add(const std::string& text, const std::string& reason = "because", const nlohmann::json& mistake = nullptr) {
    return rules::add_rule(engine(), text, reason, "Ana", mistake, test_mistakes);
  }
  CheckAnswer check(const std::string& text) { return rules::check_text_of(&engine(), text); }
  // The rules file sealed as the person wrote it, as an approval of a hand edit does.
  void seal_rules(const std::string& bytes, const std::string& by = "person") {
    seal_now(engine(), "rules/rules.json", bytes, by);
  }
};

TEST(RulesMatch, NormalisationAgreesWithPythonCasefold) {
  // Expected texts from python3: " ".join(text.casefold().split()).
  const std::pair<std::string, std::string> cases[] = {
      {"Circle  Back", "circle back"},
      {"CIRCLE\tBACK", "circle back"},
      {"circle\n  back", "circle back"},
      {"encircle backwards", "encircle backwards"},
      {"Stra\u00dfe", "strasse"},
      {"Cafe\u0301", "cafe\u0301"},
      {"Caf\u00e9", "caf\u00e9"},
      {"  \u00a0lead\u2003and\u3000trail\u2029 ", "lead and trail"},
      {"\u01c5 \ufb01 \u0130", "\u01c6 fi i\u0307"},
      {"x\x1cy\x1fz\u0085w", "x y z w"},
  };
  for (const auto& [text, normalised] : cases) EXPECT_EQ(rules::normalise(text), normalised) << text;
}

TEST(RulesMatch, WhichTextsBreakARule) {
  // Rule r4 is switched off, yet its text is found in the first three cases, so an id too many
  // there would mean that the switch was ignored.
  const std::vector<Rule> rules = {
      {{"id", "r1"}, {"text", "Circle  Back"}, {"reason", "jargon"}},
      {{"id", "r2"}, {"text", "stra\u00dfe"}, {"reason", "street"}},
      {{"id", "r3"}, {"text", "cafe\u0301"}, {"reason", "decomposed"}},
      {{"id", "r4"}, {"text", "circle"}, {"reason", "off"}, {"on", false}},
  };
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"let us circle back", {"r1"}}, {"CIRCLE\tBACK now", {"r1"}}, {"we encircle backwards", {"r1"}},
      {"Hauptstrasse 1", {"r2"}},     {"caf\u00e9 au lait", {}},    {"Cafe\u0301", {"r3"}},
      {"nothing here", {}},
  };
  // The match is a plain substring search on the normalised texts, with no regard for word ends:
  // we encircle backwards contains circle back and breaks r1. The composed accent does not match
  // the decomposed one in r3.
  for (const auto& [text, broken] : cases) {
    const rules::Verdict verdict = rules::check(text, rules);
    std::vector<std::string> ids;
    for (const Rule& rule : verdict.broken) ids.push_back(rule["id"]);
    EXPECT_EQ(ids, broken) << text;
  }
  // The block line quotes the rule as it was written, with both spaces, and not in the normalised
  // form used for matching.
  EXPECT_EQ(rules::check("circle back", rules).lines(),
            std::vector<std::string>{"BLOCK: rule r1 \"Circle  Back\": jargon"});
  EXPECT_EQ(rules::check("fine", rules).lines(), std::vector<std::string>{"OK"});
}

// The first fault met is the one reported, and rules are counted from 1. Types are strict: true
// does not pass for 1 in v, nor 1 for true in on, and an id of blanks counts as none.
TEST(RulesShape, FaultsInFileOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "rules/rules.json: field v is not 1"},
      {R"({"v": 2, "rules": []})", "rules/rules.json: field v is not 1"},
      {R"({"v": true, "rules": []})", "rules/rules.json: field v is not 1"},
      {R"({"v": 1, "rules": {}})", "rules/rules.json: field rules is not a list"},
      {R"({"v": 1, "rules": [3]})", "rules/rules.json: rule 1 is not an object"},
      {R"({"v": 1, "rules": [{"id": " ", "text": "a", "reason": "b"}]})", "rules/rules.json: rule 1 has no id"},
      {R"({"v": 1, "rules": [{"id": "r1", "reason": "b"}]})", "rules/rules.json: rule 1 has no text"},
      {R"({"v": 1, "rules": [{"id": "r1", "text": "a"}]})", "rules/rules.json: rule 1 has no reason"},
      {R"({"v": 1, "rules": [{"id": "r1", "text": "a", "reason": "b"}, {"id": "r1", "text": "a", "reason": "b"}]})",
       "rules/rules.json: rule id r1 is given twice"},
      {R"({"v": 1, "rules": [{"id": "r1", "text": "a", "reason": "b", "on": 1}]})",
       "rules/rules.json: rule r1: field on is not true or false"},
      {"\xEF\xBB\xBF{\"v\": 1, \"rules\": []}", "the sealed rules/rules.json cannot be read: "},
  };
  for (const auto& [bytes, sentence] : cases) {
    // Only the start is compared, because the last sentence goes on with the parser's own words.
    // That case has a byte order mark before otherwise valid JSON and is still refused.
    EXPECT_TRUE(refusal([&] { rules::rules_of(bytes); }).starts_with(sentence)) << bytes;
  }
  // A rule that is switched off is still returned; leaving it out of the match is the check's
  // task.
  EXPECT_EQ(rules::rules_of(R"({"v": 1, "rules": [{"id": "r1", "text": "a", "reason": "b", "on": false}]})").size(),
            1u);
}

TEST_F(RulesTest, EmptyRulesGiveOkAndNothingIsLogged) {
  EXPECT_EQ(check("rm -rf /").lines, std::vector<std::string>{"OK"});
  EXPECT_FALSE(std::filesystem::exists(root() / "rules" / "firings.jsonl"));
}

TEST_F(RulesTest, ABlockOfTwoRulesLogsTwoLinesWithOneTime) {
  add("rm -rf /", "it wipes the disk");
  add("DROP TABLE", "it loses data");
  add("never said", "not used");
  // The text differs from both rules in case and in white space, with a double space in one phrase
  // and a tab in the other, so both have to match by their normalised form.
  const CheckAnswer answer = check("sudo RM  -RF / ; drop\ttable x");
  EXPECT_EQ(answer.code, rules::BLOCKED);
  EXPECT_EQ(answer.lines, (std::vector<std::string>{"BLOCK: rule r1 \"rm -rf /\": it wipes the disk",
                                                    "BLOCK: rule r2 \"DROP TABLE\": it loses data"}));
  const std::vector<std::string> log = lines_of(read("rules/firings.jsonl"));
  ASSERT_EQ(log.size(), 2u);
  const nlohmann::json first = nlohmann::json::parse(log[0]);
  // The raw line is compared, not the parsed object, which fixes the order of the keys and the
  // spacing. The second line is built with the time of the first, so both must carry the same one.
  EXPECT_EQ(log[0], "{\"ts\": \"" + first["ts"].get<std::string>() + "\", \"rule\": \"r1\"}");
  EXPECT_EQ(log[1], "{\"ts\": \"" + first["ts"].get<std::string>() + "\", \"rule\": \"r2\"}");
  const rules::FiringCounts counts = rules::firing_counts(engine());
  EXPECT_EQ(counts.rules.at("r1").count, 1u);
  EXPECT_EQ(counts.rules.at("r2").count, 1u);
  // A rule that has not fired is missing from the counts, not present with zero, so a reader has
  // to handle the absence.
  EXPECT_FALSE(counts.rules.contains("r3"));
}

TEST_F(RulesTest, ABlockThatCannotBeCountedStillBlocks) {
  add("secret", "no");
  // The link points to a file that does not exist. Opening the log through it would create that
  // file, so the last check shows that the link is not followed.
  std::filesystem::create_symlink(root() / "elsewhere.jsonl", root() / "rules" / "firings.jsonl");
  const CheckAnswer answer = check("the secret");
  EXPECT_EQ(answer.code, rules::BLOCKED);
  // The block line comes first and the note about the count second. The size is asserted because
  // the next line reads index 1.
  ASSERT_EQ(answer.lines.size(), 2u);
  EXPECT_TRUE(answer.lines[1].starts_with("(the block could not be counted: ")) << answer.lines[1];
  EXPECT_FALSE(std::filesystem::exists(root() / "elsewhere.jsonl"));
}

TEST_F(RulesTest, OnlyTheTrustedSealedCopyCounts) {
  add("secret", "no");
  // A hand edit of the live file changes no answer.
  put("rules/rules.json", STARTING_RULES);
  // The live file no longer holds the rule, but the sealed one does, and the answer follows the
  // sealed one.
  EXPECT_EQ(check("a secret").code, rules::BLOCKED);
  EXPECT_EQ(refusal([&] { add("other", "x"); }),
            "the rule was not added: rules/rules.json was changed outside the Rules page; approve that change or "
            "put the file back first");
  // The newest rules row by the watcher makes every check CANNOT CHECK until the person writes.
  seal_rules(STARTING_RULES, "watcher");
  // The text breaks no rule, so this answer can only come from who wrote the newest rules row.
  EXPECT_EQ(check("fine").lines,
            std::vector<std::string>{"CANNOT CHECK: the sealed rules/rules.json was last written by 'watcher', not by "
                                     "you through the Rules page"});
  // The person's new row settles it. It seals the starting rules, which have no rule for secret,
  // so the text that was blocked above is now OK.
  seal_rules(STARTING_RULES);
  EXPECT_EQ(check("a secret").lines, std::vector<std::string>{"OK"});
}

// The rules row is searched from the ledger's end a mebibyte at a time: a row far before the end,
// with rows after it that straddle the pieces, is still the one found; and a newer rules row by
// another writer, found first, still makes every check CANNOT CHECK.
TEST_F(RulesTest, TheRulesRowIsFoundFarBeforeTheLedgersEnd) {
  add("secret", "no");
  for (int i = 0; i < 3; ++i) {
    // The paddings are 450000, 451000 and 452000 bytes, 1353000 together. A mebibyte is 1048576
    // bytes, so the rules row lies beyond the first piece read from the end. These rows are the
    // watcher's too, but for another path, and must not count against the rules.
    seal_now(engine(), "notes.txt", "version " + std::to_string(i) + "\n", "watcher",
             {{"padding", std::string(450000 + static_cast<std::size_t>(i) * 1000, 'p')}});
  }
  // Without this the test could pass on a ledger that fits in one piece and prove nothing about
  // the search.
  ASSERT_GT(std::filesystem::file_size(root() / "sealed" / "ledger.jsonl"), 1300000u);
  EXPECT_EQ(check("a SECRET").code, rules::BLOCKED);
  seal_rules(STARTING_RULES, "watcher");
  // 900000 bytes is less than a mebibyte, so the watcher's rules row lies in the first piece from
  // the end and is met before the person's older one.
  seal_now(engine(), "notes.txt", "version 9\n", "watcher", {{"padding", std::string(900000, 'p')}});
  EXPECT_EQ(check("fine").lines,
            std::vector<std::string>{"CANNOT CHECK: the sealed rules/rules.json was last written by 'watcher', not by "
                                     "you through the Rules page"});
}

TEST_F(RulesTest, ASealedCopyChangedBehindTheStoreIsNotTrusted) {
  // The file is overwritten directly, with no row for the new bytes. Its content is well formed
  // and its rule would match the text checked below, so trusting it would show as a block.
  std::ofstream(root() / "sealed" / "notes" / "rules" / "rules.json", std::ios::binary)
      << R"({"v": 1, "rules": [{"id": "r1", "text": "a", "reason": "b"}]})";
  const CheckAnswer answer = check("a");
  EXPECT_EQ(answer.code, rules::CANNOT_CHECK);
  // Either of two checks may notice the change first, so both sentences are accepted, but no
  // other.
  EXPECT_TRUE(answer.lines.front().starts_with("CANNOT CHECK: the sealed store does not check out: ") ||
              answer.lines.front() == "CANNOT CHECK: the sealed rules/rules.json does not match its row")
      << answer.lines.front();
}

TEST_F(RulesTest, NotSetUpAndNoFolder) {
  std::filesystem::remove(root() / "engine.json");
  EXPECT_EQ(check("x").lines, std::vector<std::string>{"CANNOT CHECK: the engine folder is not set up yet"});
  // A null engine is a valid argument that stands for a folder that was not found; it gets an
  // answer, not an exception.
  EXPECT_EQ(rules::check_text_of(nullptr, "x").lines,
            std::vector<std::string>{"CANNOT CHECK: the engine folder could not be found"});
}

TEST_F(RulesTest, TheFileCheckReadsAtMostFiveMebibytes) {
  add("needle", "no");
  const std::filesystem::path file = home.path() / "f.txt";
  {
    std::ofstream out(file, std::ios::binary);
    // The parts add up to the limit exactly: 3 bytes of byte order mark, FILE_MAX - 9 of filling
    // and 6 of needle. The phrase sits at the very end, so the block shows that the file is read
    // to its last byte.
    out << "\xEF\xBB\xBF" << std::string(rules::FILE_MAX - 3 - 6, 'a') << "needle";
  }
  EXPECT_EQ(rules::check_text(&engine(), file).code, rules::BLOCKED);
  // One more byte takes the file over the limit, and it is then refused as a whole instead of
  // being checked in part.
  std::ofstream(file, std::ios::binary | std::ios::app) << "b";
  EXPECT_EQ(rules::check_text(&engine(), file).lines,
            std::vector<std::string>{"CANNOT CHECK: " + file.string() + " is larger than 5242880 bytes"});
  // The byte 0xFF cannot occur in UTF-8, so the file is refused although the phrase after it is
  // plain to see.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "\xFF needle";
  EXPECT_TRUE(rules::check_text(&engine(), file)
                  .lines.front()
                  .starts_with("CANNOT CHECK: " + file.string() + " could not be read as text: "));
}

TEST_F(RulesTest, HookTextLeavesOutPathsAndTheAgentsOwnWritesIntoTheEngineFolder) {
  const std::string inside = (root() / "MISTAKES.md").string();
  const std::string outside = (home.path() / "notes.md").string();
  // The input is built as ordered JSON because the strings come out in the order of the fields,
  // and plain json would sort them by name.
  const auto text = [&](const nlohmann::ordered_json& input) { return rules::hook_text(input.dump(), &engine()); };
  EXPECT_EQ(text({{"tool_name", "Bash"}, {"tool_input", {{"command", "circle"}, {"description", "back"}}}}),
            "circle\nback");
  // The search pattern, the path and the glob are left out. The nested list is walked through, and
  // its number, true and null give no text, which leaves the z.
  EXPECT_EQ(text({{"tool_name", "Grep"},
                  {"tool_input", {{"pattern", "p"}, {"path", "/x"}, {"glob", "*"}, {"n", {1, true, nullptr, "z"}}}}}),
            "z");
  const nlohmann::ordered_json edit_in = {
      {"tool_name", "Edit"},
      {"tool_input", {{"file_path", inside}, {"old_string", "o"}, {"new_string", "quoted"}, {"note", "n"}}}};
  // For an edit inside the engine folder both the old and the new text are dropped, but other
  // strings, here the note, are still checked.
  EXPECT_EQ(text(edit_in), "n");
  nlohmann::ordered_json edit_out = edit_in;
  edit_out["tool_input"]["file_path"] = outside;
  // Outside the folder the new text is checked. The old text stays out even here, since it is what
  // the edit takes away.
  EXPECT_EQ(text(edit_out), "quoted\nn");
  nlohmann::ordered_json relative = edit_in;
  relative["tool_input"]["file_path"] = "MISTAKES.md";
  // A relative path counts as inside only when an absolute cwd places it there. With no cwd, or
  // with a relative one as further down, the location is unknown and the new text is checked.
  EXPECT_EQ(text(relative), "quoted\nn");
  relative["cwd"] = root().string();
  EXPECT_EQ(text(relative), "n");
  relative["cwd"] = "relative/folder";
  EXPECT_EQ(text(relative), "quoted\nn");
  const nlohmann::ordered_json multi = {
      {"tool_name", "MultiEdit"},
      {"tool_input",
       {{"file_path", inside}, {"edits", {{{"old_string", "a"}, {"new_string", "b"}, {"replace_all", "c"}}}}}}};
  // The same fields are dropped within each entry of edits, while an unfamiliar string beside them
  // is kept.
  EXPECT_EQ(text(multi), "c");
  const nlohmann::ordered_json write_both = {
      {"tool_name", "Write"}, {"tool_input", {{"file_path", inside}, {"path", outside}, {"content", "body"}}}};
  // Two path fields name different places. One of them lies outside, and that is enough for the
  // content to be checked.
  EXPECT_EQ(text(write_both), "body");
  const std::pair<std::string, std::string> refused[] = {
      {"not json", "the hook input cannot be read: "},
      {"\xEF\xBB\xBF{\"tool_input\": {}}", "the hook input cannot be read: "},
      {"[1]", "the hook input is not a JSON object"},
      {R"({"tool_name": "Bash"})", "the hook input has no tool_input object"},
      {R"({"tool_input": "ls"})", "the hook input has no tool_input object"},
  };
  for (const auto& [input, sentence] : refused) {
    EXPECT_TRUE(refusal([&] { rules::hook_text(input, &engine()); }).starts_with(sentence)) << input;
  }
}

TEST_F(RulesTest, APhraseSplitOverTwoStringsAndShellWritesIntoTheEngineFolderBlock) {
  add("circle back", "jargon");
  const std::string inside = (root() / "MISTAKES.md").string();
  const auto verdict = [&](const nlohmann::ordered_json& input) {
    return check(rules::hook_text(input.dump(), &engine())).code;
  };
  // The strings are joined by a line break, which normalising turns into a space, so we circle and
  // back later together contain circle back.
  EXPECT_EQ(verdict({{"tool_name", "X"}, {"tool_input", {{"a", "we circle"}, {"b", "back later"}}}}), rules::BLOCKED);
  // The exemption belongs to the file tools. A shell command is checked in full, even when it
  // writes to the same file that the Write below may change freely.
  EXPECT_EQ(verdict({{"tool_name", "Bash"}, {"tool_input", {{"command", "echo circle back >> " + inside}}}}),
            rules::BLOCKED);
  EXPECT_EQ(verdict({{"tool_name", "Write"}, {"tool_input", {{"file_path", inside}, {"content", "circle back"}}}}),
            rules::OK);
}

TEST_F(RulesTest, AddingRulesNumbersThemAndSealsThemAsThePersons) {
  // The ids are r1, r3 and x. The next number is one above the highest r number, so the new rule
  // becomes r4: the gap at r2 is not filled, and x plays no part.
  seal_rules(R"({"v": 1, "extra": "kept", "rules": [{"id": "r1", "text": "a", "reason": "b"},)"
             R"( {"id": "r3", "text": "c", "reason": "d"}, {"id": "x", "text": "e", "reason": "f"}]})");
  // The text is trimmed at both ends and the mistake id is put into capitals before it is looked
  // up, so m3 finds M3.
  const Rule rule = add("  new \u00e9 phrase\t", "why", "m3");
  EXPECT_EQ(rule["id"], "r4");
  EXPECT_EQ(rule["text"], "new \u00e9 phrase");
  EXPECT_EQ(rule["mistake"], "M3");
  const std::string added = rule["added"];
  // The expected date is cut from the rule's own added field, so the test does not depend on the
  // clock: the first ten characters are the year, month and day.
  EXPECT_EQ(rule["source"], "correction by Ana on the Rules page, " + added.substr(0, 10) + ", from mistake M3");
  std::vector<std::string> keys;
  for (auto it = rule.begin(); it != rule.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "version", "text", "reason", "source", "added", "by", "on", "mistake"}));
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["path"], "rules/rules.json");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["note"], "added rule r4");
  const std::string file = read("rules/rules.json");
  // An unknown field at the top level survives the rewrite and keeps its place between v and
  // rules.
  EXPECT_TRUE(file.starts_with("{\n  \"v\": 1,\n  \"extra\": \"kept\",\n  \"rules\": [\n")) << file;
  // The accented letter is written as UTF-8 and not as a backslash escape, so the file stays
  // readable to the person.
  EXPECT_NE(file.find("\"new \u00e9 phrase\""), std::string::npos);
  EXPECT_TRUE(file.ends_with("}\n"));
  EXPECT_EQ(rules::load_rules(engine()).size(), 4u);
}

TEST_F(RulesTest, AddRefusals) {
  // One character over the limit of 500.
  const std::string long_text(501, 'a');
  // The fields are JSON values, not strings, so that a case can pass a number or null where text
  // is expected.
  const struct {
    nlohmann::json text, reason, mistake;
    std::string sentence;
  } cases[] = {
      {3, "r", nullptr, "the rule must be text"},
      {"t", nullptr, nullptr, "the reason must be text"},
      {" \t ", "r", nullptr, "the rule is empty"},
      {long_text, "r", nullptr, "the rule is longer than 500 characters"},
      {"a\x01", "r", nullptr, "the rule holds a control character"},
      {"a", "b\x7f", nullptr, "the reason holds a control character"},
      {"a", "b", 7, "the mistake must be text"},
      {"a", "b", "mx", "the mistake 'MX' is not an entry id; they read M1, M2 and so on"},
      {"a", "b", "M2", "the rule was not added: MISTAKES.md has no entry M2"},
  };
  for (const auto& c : cases) {
    // The refusal for mx quotes it as MX, so the id is put into capitals before its form is
    // judged.
    EXPECT_EQ(refusal([&] { rules::add_rule(engine(), c.text, c.reason, "Ana", c.mistake, test_mistakes); }),
              c.sentence);
  }
  // One comparison after the loop covers all the cases: had any of them written a rule, the file
  // would differ from the starting one.
  EXPECT_EQ(read("rules/rules.json"), STARTING_RULES);
  // A mistake made of blanks counts as none. The id is r1, so the refused attempts used up no
  // number.
  EXPECT_EQ(add("a", "b", "  ")["id"], "r1");
}

TEST_F(RulesTest, ThePageCountsLinksAndTests) {
  add("alpha", "a", "M1");
  add("beta", "b");
  seal_rules(nlohmann::ordered_json::parse(read("rules/rules.json")).dump());
  // Switch beta off, and give a third rule that names its mistake only in its source.
  nlohmann::ordered_json file = nlohmann::ordered_json::parse(read("rules/rules.json"));
  // Index 1 is beta, which add numbered r2.
  file["rules"][1]["on"] = false;
  file["rules"].push_back({{"id", "r9"}, {"text", "gamma"}, {"reason", "g"}, {"source", "from mistake M7, once"}});
  seal_rules(file.dump(2) + "\n");
  // The log mixes line ends: CRLF, a vertical tab, a line feed and an empty line. Two entries
  // cannot be used, the words that are not JSON and the row whose rule is a number, which gives
  // the 2 expected below; the empty line is not counted.
  put("rules/firings.jsonl", std::string(R"({"ts": "2026-01-02T03:04:05.000006Z", "rule": "r1"})") + "\r\n" +
                                 R"({"ts": "2026-05-02T03:04:05.000006Z", "rule": "r1"})" + "\x0b" + "not json\n\n" +
                                 R"({"ts": "2026-01-02T03:04:05.000006Z", "rule": 3})" + "\n");
  // The last argument gives an offset of zero, so the time shown is the log's own UTC time: 03:04
  // becomes 3:04 AM on any computer.
  const nlohmann::ordered_json record = rules::page(engine(), test_mistakes, [](std::int64_t) { return 0; });
  ASSERT_TRUE(record["ok"]) << record.dump();
  EXPECT_EQ(record["unreadable_firings"], 2);
  const auto& listed = record["rules"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["fired"], 2);
  EXPECT_EQ(listed[0]["last_fired"], "2026-05-02T03:04:05.000006Z");
  EXPECT_EQ(listed[0]["last_fired_when"], "May 2, 2026, 3:04 AM");
  EXPECT_EQ(listed[0]["mistake"]["found"], true);
  EXPECT_EQ(listed[0]["mistake"]["what"], "w M1");
  // The test's mistakes have no such field, and the page then shows an empty string, not null.
  EXPECT_EQ(listed[0]["mistake"]["enforced"], "");
  EXPECT_EQ(listed[1]["on"], false);
  // A rule that is switched off or has not fired is still listed, with zero for the count and null
  // for the last time.
  EXPECT_EQ(listed[1]["fired"], 0);
  EXPECT_TRUE(listed[1]["last_fired"].is_null());
  EXPECT_TRUE(listed[1]["mistake"].is_null());
  EXPECT_TRUE(listed[2]["version"].is_null());
  // The id M7 is taken from the source sentence. An entry that is not found still gives an object,
  // with a line for the page to show in place of the details.
  EXPECT_EQ(listed[2]["mistake"],
            (nlohmann::ordered_json{{"id", "M7"}, {"found", false}, {"line", "Mistake M7 is not in MISTAKES.md."}}));

  // Kept to show that trying a rule leaves the block log as it was.
  const std::string before = read("rules/firings.jsonl");
  const nlohmann::ordered_json tried = rules::try_rule(engine(), "r2", "say BETA");
  // The rule is off, yet trying it gives BLOCK: the test looks at the one rule named and ignores
  // its switch.
  EXPECT_EQ(tried["verdict"], "BLOCK");
  EXPECT_EQ(tried["lines"], nlohmann::ordered_json::array({"BLOCK: rule r2 \"beta\": b"}));
  EXPECT_EQ(rules::try_rule(engine(), "r2", 5)["verdict"], "OK");
  EXPECT_EQ(rules::try_rule(engine(), "r5", "x")["error"], "there is no rule r5");
  EXPECT_EQ(read("rules/firings.jsonl"), before);
  // The ordinary check does obey the switch, so the same word passes here.
  EXPECT_EQ(check("beta").code, rules::OK);
}

}  // namespace
}  // namespace desktop::testing
