// The index: its facts section rebuilt from the live facts with everything else kept, its
// line ending kept, the byte cap, and the facts it lists read back.
#include "desktop/pelorin_desktop/memory/memory_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_file.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "seal/platform/temporary_folder.h"

namespace desktop::memory {
namespace {

namespace fs = std::filesystem;

// Feeds literal index texts and facts to rebuild_index, first_line, check_index and listed_facts
// and compares exact results. The facts come from live_fact, which sets just the path and the
// body, and most tests share the pair in TWO_FACTS. The last test alone needs an Engine on a
// temporary folder, because index_bytes reads the index from disk before rebuilding it.
Fact live_fact(const std::string& name, const std::string& body) {
  Fact fact;
  fact.rel = "memory/facts/" + name;
  fact.body = body;
  return fact;
}

// The second body starts with blank lines and ends with a further line, so the expected "Likes
// tea." shows both that blank lines are skipped and that later lines stay out of the index.
const std::vector<Fact> TWO_FACTS{live_fact("a.md", "Uses vim."), live_fact("b.md", "\n  \nLikes tea.\nMore.")};

TEST(MemoryIndex, RebuildCases) {
  // In the hand-written case three lines go (old.md, the indented b.md and the placeholder), the
  // note stays, and one empty line parts it from the new fact lines. The heading counts only after
  // a line feed, which is why the empty index gains a leading one.
  const struct {
    const char* what;
    std::string before;
    std::vector<Fact> facts;
    std::string after;
  } cases[] = {
      {"no heading: the section is added at the end", "# Index\nSome text\n\n\n", TWO_FACTS,
       "# Index\nSome text\n## Facts\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n"},
      {"(none yet) is replaced by the fact lines", "Top\n## Facts\n\n(none yet)\n", TWO_FACTS,
       "Top\n## Facts\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n"},
      {"no live facts read (none yet)",
       "Top\n## Facts\n\n- facts/a.md: Uses vim.\n",
       {},
       "Top\n## Facts\n\n(none yet)\n"},
      {"a hand-written line stays above the fact lines, an old fact line goes",
       "Top\n## Facts\n\nSome note\n- facts/old.md: x\n   - facts/b.md: old text\n(none yet)\n", TWO_FACTS,
       "Top\n## Facts\n\nSome note\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n"},
      {"hand-written lines alone, no facts", "Top\n## Facts\n\n\nSome note\n\n", {}, "Top\n## Facts\n\nSome note\n"},
      {"a later section stays after one empty line", "Top\n## Facts\n- facts/x.md: y\n## Later\nkept\n\n\n", TWO_FACTS,
       "Top\n## Facts\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n\n## Later\nkept\n"},
      {"a heading on the first line is not the heading",
       "## Facts\n- facts/a.md: x\n",
       {},
       "## Facts\n- facts/a.md: x\n## Facts\n\n(none yet)\n"},
      {"an empty index", "", {}, "\n## Facts\n\n(none yet)\n"},
      {"a heading on the last line without a line feed is the heading", "Top\n## Facts", TWO_FACTS,
       "Top\n## Facts\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n"},
      {"a later section of a lone hash is kept as it stands",
       "Top\n## Facts\n\n(none yet)\n#  \n\n",
       {},
       "Top\n## Facts\n\n(none yet)\n\n#  \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rebuild_index(c.before, c.facts), c.after) << c.what;
}

TEST(MemoryIndex, CrLfIsKeptOnEveryLine) {
  // The fact lines and the empty lines around them are new text, so they must take the line ending
  // of the input instead of a bare line feed.
  const std::string before = "Top\r\nline\r\n## Facts\r\n\r\nSome note\r\n(none yet)\r\n## Later\r\nx\r\n";
  EXPECT_EQ(rebuild_index(before, TWO_FACTS),
            "Top\r\nline\r\n## Facts\r\n\r\nSome note\r\n\r\n- facts/a.md: Uses vim.\r\n- facts/b.md: Likes tea.\r\n"
            "\r\n## Later\r\nx\r\n");
}

TEST(MemoryIndex, FirstLineOfABody) {
  EXPECT_EQ(first_line("\n \t\n  Second line here.  \nthird"), "Second line here.");
  // The Unicode line separator ends a line just as a line feed does.
  EXPECT_EQ(first_line("one\u2028two"), "one");
  // Form feed, record separator and U+0085 leave nothing before the x, and the vertical tab ends
  // its line, so " x" is trimmed to "x".
  EXPECT_EQ(first_line("\x0c\x1e\u0085 x\x0b y"), "x");
  EXPECT_EQ(first_line(std::string(161, 'a')), std::string(160, 'a'));
  std::string accents;
  // Each é is two bytes in UTF-8, so the expected 320 bytes are 160 characters: the cut counts
  // characters and does not split one.
  for (int i = 0; i < 161; ++i) accents += "é";
  EXPECT_EQ(first_line(accents), accents.substr(0, 320));
  EXPECT_EQ(first_line(" \n "), "");
}

TEST(MemoryIndex, StartingTextRebuildsWithItsGuideKept) {
  const std::string start = templates::render(templates::MEMORY_INDEX, "Ann", "Bo");
  const std::string rebuilt = rebuild_index(start, TWO_FACTS);
  const std::size_t heading = start.find("\n## Facts\n");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_EQ(rebuilt.substr(0, heading), start.substr(0, heading));
  EXPECT_TRUE(rebuilt.ends_with("## Facts\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n"));
  // With no facts the rebuild must return the starting text byte for byte, so that text has to be
  // written in the exact form the rebuild produces.
  EXPECT_EQ(rebuild_index(start, {}), start);
  EXPECT_TRUE(listed_facts(start).empty());
}

TEST(MemoryIndex, ByteCap) {
  // The cap is inclusive: 8000 bytes pass and 8001 are refused.
  EXPECT_NO_THROW(check_index(std::string(8000, 'x')));
  try {
    check_index(std::string(8001, 'x'));
    ADD_FAILURE() << "8001 bytes were let through";
  } catch (const Refused& refused) {
    EXPECT_STREQ(refused.what(),
                 "memory/INDEX.md would be 8001 bytes, over its cap of 8000; retire or merge facts first");
  }
}

TEST(MemoryIndex, ListedFacts) {
  // The name ends at the last .md not followed by a letter or underscore: "e.md-x" gives e.md,
  // "d.md.md" is taken whole, and "c.mdx" and "f.md_x" give nothing. Two spaces after the dash or
  // an empty name also drop the line.
  const std::string text =
      "- facts/above.md: not read\n## Facts\r\n\r\n- facts/a.md: one\n  - facts/b.md\n- facts/c.mdx: no\n"
      "- facts/d.md.md: doubled\n- facts/e.md-x\n- facts/f.md_x\n- facts/sub/g.md: folder\n-  facts/h.md\n"
      "- facts/.md\n- facts/é.md:\n## Later\n- facts/later.md\n";
  const std::set<std::string, std::less<>> expected{"memory/facts/a.md",     "memory/facts/b.md",
                                                    "memory/facts/d.md.md",  "memory/facts/e.md",
                                                    "memory/facts/sub/g.md", "memory/facts/é.md"};
  EXPECT_EQ(listed_facts(text), expected);
  EXPECT_TRUE(listed_facts("- facts/a.md\n").empty());
  // As in the rebuild, a heading on the very first line does not open the section.
  EXPECT_TRUE(listed_facts("## Facts\n- facts/a.md\n").empty());
}

TEST(MemoryIndex, ReadsTheLiveIndex) {
  seal::TemporaryFolder folder("memindex");
  const fs::path root = folder.path();
  Engine engine(root);
  fs::create_directories(root / "memory");
  // The unnamed stream is destroyed at the end of the statement, so the bytes are on disk before
  // index_bytes reads them.
  std::ofstream(root / "memory/INDEX.md", std::ios::binary) << "Top\n## Facts\n\n(none yet)\n";
  EXPECT_EQ(index_bytes(engine, TWO_FACTS), "Top\n## Facts\n\n- facts/a.md: Uses vim.\n- facts/b.md: Likes tea.\n");
  // The byte 0xff cannot occur in UTF-8, so this one byte is enough to have the whole index
  // refused.
  std::ofstream(root / "memory/INDEX.md", std::ios::binary) << "Top \xff\n";
  try {
    index_bytes(engine, TWO_FACTS);
    ADD_FAILURE() << "an index that is not UTF-8 was read";
  } catch (const Refused& refused) {
    EXPECT_STREQ(refused.what(), "memory/INDEX.md is not UTF-8 text");
  }
  fs::remove(root / "memory/INDEX.md");
  fs::create_symlink(root / "elsewhere.md", root / "memory/INDEX.md");
  // The link's target is given real content, so the refusal below comes from the link and not from
  // a missing file.
  std::ofstream(root / "elsewhere.md") << "x\n";
  try {
    index_bytes(engine, TWO_FACTS);
    ADD_FAILURE() << "a link was followed";
  } catch (const Error& failure) {
    EXPECT_STREQ(failure.what(), "memory/INDEX.md passes through a link, and a link is not followed");
  }
}

}  // namespace
}  // namespace desktop::memory
