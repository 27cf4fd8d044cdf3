// The starting files and their texts: the order, the fixed lines each text must hold, the
// placeholders, and which file an agent reads first.
#include "desktop/pelorin_desktop/templates/starting_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/temporary_folder.h"

namespace desktop::templates {
namespace {

namespace fs = std::filesystem;

// Matches a whole line only. "## Facts" is not found inside "### Facts", because the text before
// it must be a newline or the start of the file. A last line without a newline doesn't match
// either.
bool has_line(const std::string& text, const std::string& line) {
  return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

// Fills in Ann as the person and Bo as the agent, which is why those names stand in the expected
// texts. An unknown path records a failure and gives an empty string, so the checks that follow
// fail too instead of crashing.
std::string rendered(std::string_view path) {
  for (const StartingFile& file : FILES) {
    if (file.path == path) return render(file.text, "Ann", "Bo");
  }
  ADD_FAILURE() << path;
  return {};
}

TEST(StartingTexts, FilesInOrderAndFolders) {
  const std::string_view order[] = {
      "AGENTS.md",   "CLAUDE.md",        "memory/INDEX.md",         "RESUME.md", "journal/HEARTBEAT.md",
      "MISTAKES.md", "rules/rules.json", "README_FOR_YOUR_AGENT.md"};
  // The loop is bounded by FILES, not by the list above, so a file added to FILES needs its entry
  // in order as well.
  for (std::size_t i = 0; i < FILES.size(); ++i) EXPECT_EQ(FILES[i].path, order[i]);
  EXPECT_EQ(FOLDERS[0], "memory/facts");
  EXPECT_EQ(FOLDERS[1], "sealed");
  EXPECT_EQ(rendered("CLAUDE.md"), "@AGENTS.md\n");
  // json.dumps({"v": 1, "rules": []}, indent=2) + "\n"
  EXPECT_EQ(rendered("rules/rules.json"), "{\n  \"v\": 1,\n  \"rules\": []\n}\n");
  // These two constants are compared with the unrendered texts, placeholders included. They rely
  // on the order checked above: 0 is AGENTS.md and 2 is memory/INDEX.md.
  EXPECT_EQ(INSTRUCTIONS, FILES[0].text);
  EXPECT_EQ(MEMORY_INDEX, FILES[2].text);
}

TEST(StartingTexts, TheFixedLines) {
  const std::string agents = rendered("AGENTS.md");
  for (const char* line : {"# Instructions for Bo", "## Obligations", "## The other files"}) {
    EXPECT_TRUE(has_line(agents, line)) << line;
  }
  // The command names may stand in the middle of a sentence, so they are searched for anywhere,
  // while the headings above must be whole lines.
  for (const char* words : {"\"pelorin memory\"", "\"pelorin mistake add\"", "\"pelorin handoff\""}) {
    EXPECT_NE(agents.find(words), std::string::npos) << words;
  }

  const std::string index = rendered("memory/INDEX.md");
  // The 8000 is not typed in the template's words by chance: render puts it in for $cap, and the
  // cap line must come before the heading.
  EXPECT_TRUE(
      index.starts_with("Byte cap: 8000 bytes. Keep this file under that size. When it grows past\n"
                        "the cap, merge or retire facts until it fits again.\n"));
  for (const char* line :
       {"# Memory index for Bo", "    ---", "    type: person, project, preference, or reference",
        "    date: the day it was learned, written YYYY-MM-DD", "    rank: 1 (must know) to 5 (nice to know)",
        "    source: \"Ann said so\"", "    subject: what the fact is about, in a few words",
        "    status: live, retired, or pending",
        "    supersedes: the fact file it replaces (only when it replaces one)", "## Facts"}) {
    EXPECT_TRUE(has_line(index, line)) << line;
  }
  // The index ends with its empty list of facts, so the closing words are checked together with
  // the end of the text.
  EXPECT_TRUE(index.ends_with("\n## Facts\n\n(none yet)\n"));

  const std::string resume = rendered("RESUME.md");
  EXPECT_TRUE(resume.starts_with("# Resume note\n"));
  EXPECT_TRUE(
      resume.ends_with("## What changed\n\n(nothing yet)\n\n## What was decided\n\n(nothing yet)\n\n"
                       "## What is open\n\n(nothing yet)\n\n## The next action\n\nRead AGENTS.md and say "
                       "hello to Ann.\n"));

  const std::string heartbeat = rendered("journal/HEARTBEAT.md");
  EXPECT_TRUE(heartbeat.starts_with("# Heartbeat journal\n"));
  EXPECT_TRUE(heartbeat.ends_with("\n(no entries yet)\n"));

  const std::string mistakes = rendered("MISTAKES.md");
  EXPECT_TRUE(mistakes.starts_with("# Mistakes\n"));
  // The leading spaces are part of each expected line, so a change of indentation in the template
  // fails here.
  for (const char* line :
       {"    pelorin mistake add --what ... --cause ... --rule ...", "      --enforced-by ...",
        "    date:", "    what happened:", "    root cause:", "    rule taken:", "    enforced by:"}) {
    EXPECT_TRUE(has_line(mistakes, line)) << line;
  }
  EXPECT_TRUE(mistakes.ends_with("\n(no entries yet)\n"));

  const std::string guide = rendered("README_FOR_YOUR_AGENT.md");
  EXPECT_TRUE(guide.starts_with("# For your agent: how to use this folder\n"));
  for (const char* words : {"pelorin memory add --type person --rank 2 --source \"Ann said so\"", "--subject", "--text",
                            "--supersedes facts/old.md", "pelorin memory update facts/name.md --text",
                            "pelorin memory retire facts/name.md", "\"pelorin mistake add\"",
                            "\"pelorin check-text FILE\"", "pelorin handoff --changed TEXT --decided TEXT",
                            "--open TEXT --next TEXT", "\"pelorin handoff --file FILE\""}) {
    EXPECT_NE(guide.find(words), std::string::npos) << words;
  }
  // The newline in front makes the number start its line, so "1. " can't be found inside "11. " or
  // within a sentence.
  for (int step = 1; step <= 8; ++step) {
    EXPECT_NE(guide.find("\n" + std::to_string(step) + ". "), std::string::npos) << step;
  }
}

TEST(StartingTexts, PlainTextWithOnlyTheirPlaceholders) {
  for (const StartingFile& file : FILES) {
    // The raw template is read here, not the rendered text, so the dollar signs are still in place
    // to be checked.
    const std::string text(file.text);
    EXPECT_EQ(text.find("\u2014"), std::string::npos) << file.path << " holds an em dash";
    EXPECT_EQ(text.find("\u2013"), std::string::npos) << file.path << " holds an en dash";
    EXPECT_TRUE(text.ends_with("\n")) << file.path;
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
      const std::string_view rest = std::string_view(text).substr(at);
      // Only the beginning is compared, which agrees with render: it replaces $person even when
      // more letters follow.
      EXPECT_TRUE(rest.starts_with("$person") || rest.starts_with("$agent") || rest.starts_with("$cap")) << file.path;
    }
    // Case is folded first, so one lower-case list finds a name in any spelling.
    const std::string lower = casefold(text);
    for (const char* product : {"claude", "anthropic", "openai", "chatgpt", "copilot", "cursor", "gemini", "codex",
                                "windows", "vim", "slack", "gmail"}) {
      // CLAUDE.md's own text is the pointer file's name and nothing else.
      if (file.path == "CLAUDE.md") continue;
      EXPECT_EQ(lower.find(product), std::string::npos) << file.path << " names " << product;
    }
  }
}

TEST(StartingTexts, RenderFillsEachPlaceholderOnce) {
  // Text that has been filled in is not searched again: the $agent inside the person's name and
  // the $cap inside the agent's name both stay. An unknown $other and a lone $ are left as they
  // are.
  EXPECT_EQ(render("$person/$agent/$cap/$other/$", "A $agent", "B $cap"), "A $agent/B $cap/8000/$other/$");
  // The placeholder ends with its own name, not at the end of the word, so the s stays behind the
  // filled-in P.
  EXPECT_EQ(render("$persons", "P", "Q"), "Ps");
  EXPECT_EQ(render("Zoë", "x", "y"), "Zoë");
  // The texts above spell the cap out as 8000, and this ties that number to the constant.
  EXPECT_EQ(std::to_string(memory::INDEX_BYTE_CAP), "8000");
}

TEST(StartingTexts, InstructionsFile) {
  seal::TemporaryFolder folder("templates");
  const fs::path root = folder.path();
  Engine engine(root);
  // With neither file present the answer is still AGENTS.md. INSTRUCTIONS.md is chosen only while
  // it exists and AGENTS.md does not exist as a file.
  EXPECT_EQ(instructions_file(engine), "AGENTS.md");
  std::ofstream(root / "INSTRUCTIONS.md") << "old\n";
  EXPECT_EQ(instructions_file(engine), "INSTRUCTIONS.md");
  std::ofstream(root / "AGENTS.md") << "new\n";
  EXPECT_EQ(instructions_file(engine), "AGENTS.md");
  fs::remove(root / "AGENTS.md");
  // A folder of that name is not a file, so the choice falls back to INSTRUCTIONS.md, which is
  // still there.
  fs::create_directory(root / "AGENTS.md");
  EXPECT_EQ(instructions_file(engine), "INSTRUCTIONS.md");
}

}  // namespace
}  // namespace desktop::templates
