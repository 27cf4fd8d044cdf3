// Fact files: the exact form, the field check with its sentences, the name rules, the
// one-subject rule, and reading facts from the engine folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/memory/fact_file.h"
#include "desktop/pelorin_desktop/memory/fact_name.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "seal/platform/temporary_folder.h"

namespace desktop::memory {
namespace {

namespace fs = std::filesystem;

Fields good_fields() {
  return {{"type", "person"},        {"date", "2026-03-01"}, {"rank", "2"},
          {"source", "Ann said so"}, {"subject", "editor"},  {"status", "live"}};
}

std::string fact_refusal(const std::function<void()>& step) {
  try {
    step();
  } catch (const Refused& refused) {
    return refused.what();
  }
  return "(no refusal)";
}

void put_fact_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FactFile, RendersTheExactElevenLines) {
  const Fields fields = check_fields(good_fields());
  EXPECT_EQ(render_fact(fields, "\n\nUses vim.\n\n"),
            "---\ntype: person\ndate: 2026-03-01\nrank: 2\nsource: Ann said so\nsubject: editor\nstatus: live\n---\n"
            "\nUses vim.\n");
}

TEST(FactFile, RenderParseCheckAndRenderAgainGiveTheSameBytes) {
  Fields given = good_fields();
  given["supersedes"] = "facts/old";
  const Fields checked = check_fields(given);
  EXPECT_EQ(checked.at("supersedes"), "memory/facts/old.md");
  const std::string body = check_body("First line.\n\n  Second, with  spaces. \n");
  const std::string bytes = render_fact(checked, body);
  EXPECT_NE(bytes.find("\nsupersedes: old.md\n---\n"), std::string::npos);
  const ParsedFact parsed = parse_fact(bytes);
  EXPECT_EQ(parsed.body, body);
  const Fields again = check_fields(parsed.fields);
  EXPECT_EQ(again, checked);
  EXPECT_EQ(render_fact(again, parsed.body), bytes);
}

TEST(FactFile, CrLfParsesAsLineFeedsAndIsWrittenBackWithLineFeeds) {
  const std::string lf = render_fact(check_fields(good_fields()), "One.\nTwo.");
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const ParsedFact a = parse_fact(lf);
  const ParsedFact b = parse_fact(crlf);
  EXPECT_EQ(a.fields, b.fields);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(render_fact(check_fields(b.fields), b.body), lf);
}

TEST(FactFile, ParseRefusals) {
  const struct {
    std::string text;
    std::string sentence;
  } cases[] = {
      {"type: person\n---\n", "it does not start with a line of --- and its fields"},
      {"", "it does not start with a line of --- and its fields"},
      {"---\ntype: person\nType: person\n---\n", "line 3 of its fields is not in the form name: value"},
      {"---\ntype: person\n\n---\n", "line 3 of its fields is not in the form name: value"},
      {"---\nrank 2\n---\n", "line 2 of its fields is not in the form name: value"},
      {"---\ncolour: red\n---\n", "it has a field colour that a fact does not have"},
      {"---\nrank: 1\n rank : 2\n---\n", "the field rank is given twice"},
      {"---\ntype: person\n", "its fields are not closed by a line of ---"},
  };
  for (const auto& c : cases) EXPECT_EQ(fact_refusal([&] { parse_fact(c.text); }), c.sentence) << c.text;
}

TEST(FactFile, ParseTakesValuesTrimmedAndLeavesThemUnchecked) {
  const ParsedFact parsed = parse_fact("  ---  \n  type :   nonsense  \nrank:\n---\n\n\nBody\n\n");
  EXPECT_EQ(parsed.fields.at("type"), "nonsense");
  EXPECT_EQ(parsed.fields.at("rank"), "");
  EXPECT_EQ(parsed.body, "Body");
}

// What a write checks is what the file reads back, and checking it again changes nothing: a run of
// carriage returns before a line feed, or at the body's end where the file's own line feed
// follows, is all part of the line's end.
TEST(FactFile, ABodyReadsBackAsItWasCheckedAndWritten) {
  const Fields fields = check_fields(good_fields());
  const std::pair<std::string, std::string> cases[] = {
      {"\r\r\n*", "*"}, {"\r\r\r\n*", "*"}, {"a\r\r\nb", "a\nb"},     {"*\r", "*"}, {"*\r\r\n\r", "*"}, {"*\n\r", "*"},
      {"\ra", "\ra"},   {"a\rb", "a\rb"},   {"a\r\rb\r\n", "a\r\rb"},
  };
  for (const auto& [given, body] : cases) {
    const std::string checked = check_body(given);
    EXPECT_EQ(checked, body) << ::testing::PrintToString(given);
    EXPECT_EQ(check_body(checked), checked) << ::testing::PrintToString(given);
    const std::string bytes = render_fact(fields, checked);
    EXPECT_EQ(parse_fact(bytes).body, checked) << ::testing::PrintToString(given);
    EXPECT_EQ(render_fact(fields, parse_fact(bytes).body), bytes) << ::testing::PrintToString(given);
  }
  // The file the fuzz target cut down to: its body is read, checked and written once, and stays.
  const std::string file =
      "---\ntype:project\ndate:2024-02-29\nrank:5\nsource:x\nsubject:S\nstatus:pending\n---\n\r\r\r\n*";
  const ParsedFact read = parse_fact(file);
  EXPECT_EQ(read.body, "*");
  EXPECT_EQ(parse_fact(render_fact(check_fields(read.fields), check_body(read.body))).body, check_body(read.body));
}

TEST(FactFields, CheckRefusalsInTheirOrder) {
  const struct {
    std::string key;
    std::optional<std::string> value;  // none: the field is taken out
    std::string sentence;
  } cases[] = {
      {"type", std::nullopt, "the field type is missing"},
      {"status", std::nullopt, "the field status is missing"},
      {"source", " \t ", "the field source is empty"},
      {"subject", std::string(301, 'x'), "the field subject is longer than 300 characters"},
      {"subject", "a\tb", "the field subject holds a line break or another control character"},
      {"source", "a\x7f", "the field source holds a line break or another control character"},
      {"source", "a\xff", "the field source must be text"},
      {"subject", "\xc3", "the field subject must be text"},
      {"type", "note", "the field type is 'note'; it must be one of person, project, preference, reference"},
      {"type", "Person", "the field type is 'Person'; it must be one of person, project, preference, reference"},
      {"date", "2026-02-30", "the field date is '2026-02-30'; write it as YYYY-MM-DD"},
      {"date", "2026-2-03", "the field date is '2026-2-03'; write it as YYYY-MM-DD"},
      {"date", "0000-01-01", "the field date is '0000-01-01'; write it as YYYY-MM-DD"},
      {"date", "２０２６-01-01", "the field date is '２０２６-01-01'; write it as YYYY-MM-DD"},
      {"rank", "01", "the field rank is '01'; it must be a whole number from 1 to 5"},
      {"rank", " 6", "the field rank is '6'; it must be a whole number from 1 to 5"},
      {"rank", "0", "the field rank is '0'; it must be a whole number from 1 to 5"},
      {"status", "gone", "the field status is 'gone'; it must be one of live, retired, pending"},
      {"supersedes", "", "the field supersedes is empty"},
      {"supersedes", "../x", "'../x.md' is not a fact file name: use letters, digits, dots, hyphens and underscores"},
  };
  for (const auto& c : cases) {
    Fields fields = good_fields();
    if (c.value) {
      fields[c.key] = *c.value;
    } else {
      fields.erase(c.key);
    }
    EXPECT_EQ(fact_refusal([&] { check_fields(fields); }), c.sentence) << c.key;
  }
  Fields fields = good_fields();
  fields["date"] = "2024-02-29";
  fields["subject"] = std::string(300, 'x');
  fields["source"] = "  trimmed  ";
  const Fields checked = check_fields(fields);
  EXPECT_EQ(checked.at("source"), "trimmed");
  EXPECT_FALSE(checked.contains("supersedes"));
  // Three hundred characters, not bytes.
  fields["subject"] = std::string(150, 'x');
  for (int i = 0; i < 150; ++i) fields["subject"] += "é";
  EXPECT_NO_THROW(check_fields(fields));
}

TEST(FactFields, BodyCheck) {
  EXPECT_EQ(check_body("\r\n\nline one\r\nline two\n\n"), "line one\nline two");
  EXPECT_EQ(fact_refusal([] { check_body("\n \t\n"); }), "the fact itself is empty");
  EXPECT_EQ(fact_refusal([] { check_body("caf\xe9"); }), "the fact itself must be text");
  EXPECT_EQ(fact_refusal([] { check_body(std::string(20001, 'b')); }),
            "the fact itself is longer than 20000 characters");
  EXPECT_NO_THROW(check_body(std::string(20000, 'b')));
}

TEST(FactName, NamesAndRefusals) {
  for (const char* name : {"facts/editor", "memory/facts/editor.md", " editor.md ", "facts\\editor", "editor"}) {
    EXPECT_EQ(fact_rel(name), "memory/facts/editor.md") << name;
  }
  EXPECT_EQ(fact_rel(std::string(100, 'a')), "memory/facts/" + std::string(100, 'a') + ".md");
  EXPECT_EQ(fact_rel("A1_b-c.d"), "memory/facts/A1_b-c.d.md");
  const struct {
    std::string name;
    std::string shown;
  } refused[] = {
      {"../x", "'../x.md'"},
      {"a..b.md", "'a..b.md'"},
      {".hidden.md", "'.hidden.md'"},
      {"sub/x.md", "'sub/x.md'"},
      {std::string(101, 'a'), "'" + std::string(101, 'a') + ".md'"},
      {"", "'.md'"},
      {"café", "'café.md'"},
      {"it's", "\"it's.md\""},
      {"a\nb", "'a\\nb.md'"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(fact_refusal([&] { fact_rel(c.name); }),
              c.shown + " is not a fact file name: use letters, digits, dots, hyphens and underscores")
        << c.name;
  }
}

TEST(FactName, NewNamesFromSubjects) {
  // Slugs from memory_vectors.py.
  const std::set<std::string, std::less<>> none;
  EXPECT_EQ(new_name("Café notes!", none), "memory/facts/caf-notes.md");
  EXPECT_EQ(new_name("ÅSTRÖM   ünïcode", none), "memory/facts/str-m-n-code.md");
  EXPECT_EQ(new_name(std::string(70, 'x'), none), "memory/facts/" + std::string(60, 'x') + ".md");
  EXPECT_EQ(new_name("!!!", none), "memory/facts/fact.md");
  const std::set<std::string, std::less<>> taken{"memory/facts/fact.md", "memory/facts/fact-2.md"};
  EXPECT_EQ(new_name("?", {{"memory/facts/fact.md"}}), "memory/facts/fact-2.md");
  EXPECT_EQ(new_name("?", taken), "memory/facts/fact-3.md");
  // The cut may leave a hyphen at the end.
  EXPECT_EQ(new_name(std::string(59, 'a') + " b", none), "memory/facts/" + std::string(59, 'a') + "-.md");
}

TEST(Subject, NormalFormsFromPython) {
  // From memory_vectors.py.
  const struct {
    std::string given;
    std::string normal;
  } cases[] = {
      {"My Editor.", "my editor"},    {"my   editor", "my editor"},
      {"Stra\u00dfe", "strasse"},     {"STRASSE", "strasse"},
      {"Cafe\u0301", "caf\u00e9"},    {"Caf\u00e9", "caf\u00e9"},
      {"\u01c5ungla", "\u01c6ungla"}, {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3"},
      {"\u2028a\u3000b!?", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normal_subject(c.given), c.normal) << c.given;
}

Fact fact_of(const std::string& rel, Fields fields) {
  return judge_fact(rel, render_fact(check_fields(fields), "Body."));
}

TEST(Subject, OneSubjectRule) {
  Fields live = good_fields();
  live["subject"] = "My Editor.";
  Fields pending = good_fields();
  pending["subject"] = "Straße";
  pending["status"] = "pending";
  Fields retired = good_fields();
  retired["subject"] = "gone";
  retired["status"] = "retired";
  const std::vector<Fact> found{fact_of("memory/facts/a.md", live), fact_of("memory/facts/b.md", pending),
                                fact_of("memory/facts/c.md", retired),
                                judge_fact("memory/facts/d.md", "no fence at all\n")};
  Fields wanted = good_fields();
  wanted["subject"] = "my   editor";
  EXPECT_EQ(fact_refusal([&] { same_subject(found, wanted, "memory/facts/new.md", ""); }),
            "memory/facts/a.md is already a live fact about 'my   editor'; to replace it, add the new fact with "
            "supersedes: a.md");
  // The fact written and the one it supersedes never stand in the way.
  EXPECT_NO_THROW(same_subject(found, wanted, "memory/facts/a.md", ""));
  EXPECT_NO_THROW(same_subject(found, wanted, "memory/facts/new.md", "memory/facts/a.md"));
  wanted["subject"] = "STRASSE";
  EXPECT_EQ(fact_refusal([&] { same_subject(found, wanted, "memory/facts/new.md", ""); }),
            "memory/facts/b.md is already a fact waiting for the person to confirm it about 'STRASSE'; to replace it, "
            "add the new fact with supersedes: b.md");
  wanted["subject"] = "gone";
  EXPECT_NO_THROW(same_subject(found, wanted, "memory/facts/new.md", ""));
  wanted["subject"] = "something else";
  EXPECT_NO_THROW(same_subject(found, wanted, "memory/facts/new.md", ""));
  // A fact that fails its check stands in the way when its status and subject can be read.
  const std::vector<Fact> broken{judge_fact("memory/facts/e.md", "---\nsubject: Tea\nrank: 9\n---\n\nx\n")};
  ASSERT_TRUE(broken[0].problem);
  wanted["subject"] = "tea";
  EXPECT_NE(fact_refusal([&] { same_subject(broken, wanted, "memory/facts/new.md", ""); }), "(no refusal)");
}

TEST(FactRead, JudgesEachKindOfFile) {
  const Fact good = judge_fact("memory/facts/a.md", render_fact(check_fields(good_fields()), "x"));
  EXPECT_FALSE(good.problem);
  EXPECT_EQ(good.status(), "live");
  EXPECT_EQ(good.subject(), "editor");

  const Fact binary = judge_fact("memory/facts/b.md", "---\ntype: \xff\n---\n");
  EXPECT_EQ(binary.problem, "it is not UTF-8 text");
  EXPECT_FALSE(binary.fields);
  EXPECT_EQ(binary.status(), "live");

  const Fact unfenced = judge_fact("memory/facts/c.md", "just words\n");
  EXPECT_EQ(unfenced.problem, "it does not start with a line of --- and its fields");
  EXPECT_EQ(unfenced.body, "");

  const Fact unchecked = judge_fact("memory/facts/d.md", "---\nstatus: retired\nsubject: S\n---\n\nbody\n");
  EXPECT_EQ(unchecked.problem, "the field type is missing");
  EXPECT_EQ(unchecked.status(), "retired");
  EXPECT_EQ(unchecked.body, "body");

  Fields fields = good_fields();
  const Fact empty = judge_fact("memory/facts/e.md", render_fact(check_fields(fields), "") + " \n");
  EXPECT_EQ(empty.problem, "the fact itself is empty");
  EXPECT_TRUE(empty.fields);
}

TEST(FactRead, ListsPlainMarkdownFilesInPathOrder) {
  seal::TemporaryFolder folder("memfacts");
  const fs::path root = folder.path();
  EXPECT_TRUE(facts(root).empty());
  const std::string bytes = render_fact(check_fields(good_fields()), "x");
  put_fact_file(root / "memory/facts/b.md", bytes);
  put_fact_file(root / "memory/facts/a.md", "\xfe\xff");
  put_fact_file(root / "memory/facts/notes.txt", bytes);
  fs::create_directories(root / "memory/facts/sub.md");
  fs::create_symlink(root / "memory/facts/b.md", root / "memory/facts/link.md");
  const std::vector<Fact> found = facts(root);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].rel, "memory/facts/a.md");
  EXPECT_EQ(found[0].problem, "it is not UTF-8 text");
  EXPECT_EQ(found[0].status(), "live");
  EXPECT_EQ(found[1].rel, "memory/facts/b.md");
  EXPECT_EQ(found[1].data, bytes);
  EXPECT_FALSE(found[1].problem);
}

TEST(FactRead, ALinkOnTheWayFailsTheRead) {
  seal::TemporaryFolder folder("memfacts");
  const fs::path root = folder.path();
  put_fact_file(root / "elsewhere/facts/a.md", "---\n");
  fs::create_symlink(root / "elsewhere", root / "memory");
  try {
    facts(root);
    ADD_FAILURE() << "a link on the way was followed";
  } catch (const Error& failure) {
    EXPECT_STREQ(failure.what(), "memory/facts passes through a link, and a link is not followed");
  }
}

}  // namespace
}  // namespace desktop::memory
