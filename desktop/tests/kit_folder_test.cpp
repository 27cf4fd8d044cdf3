// The continuity kit's pure rules and its walks over real folders: namespaces, printed names,
// the settings reader, which files are covered, and the wake point's checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/pelorin_desktop/kit/kit_config.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/kit/wake_point.h"
#include "desktop/tests/program_run.h"

namespace fs = std::filesystem;

namespace desktop::kit {
namespace {

using desktop::testing::TempFolder;

// The kit's functions are called directly here, on small trees that spit writes into a temporary
// folder or on seal rows made by hand. spit creates missing parent folders and replaces whatever
// the file held. Its stream is a temporary that closes at the end of the statement, so the bytes
// are on file before the next call walks the folder.
void spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(KitNames, NamespaceFromTheFolderOrGiven) {
  TempFolder top;
  // A folder name is reshaped, not refused: "My Agent!" is lowercased, its space becomes a dash
  // and the end mark goes. Dots are trimmed at the ends but kept inside, and names such as "!!!"
  // fall back to "memory".
  const std::pair<std::string, std::string> cases[] = {
      {"My Agent!", "my-agent"}, {"_hidden", "memory"}, {"!!!", "memory"}, {"a..b", "a..b"}, {".x.", "x"}};
  for (const auto& [name, want] : cases) {
    fs::create_directories(top.path() / name);
    EXPECT_EQ(namespace_of(top.path() / name, nullptr), want) << name;
  }
  // 58 characters is the longest namespace taken, so the pair stands on either side of the limit.
  const std::string fifty_eight(58, 'a'), fifty_nine(59, 'a');
  EXPECT_EQ(namespace_of(top.path(), &fifty_eight), fifty_eight);
  EXPECT_THROW(namespace_of(top.path(), &fifty_nine), KitError);
  // A namespace given outright is checked as it stands. Capitals that would be lowercased in a
  // folder name are refused here.
  const std::string upper = "Upper";
  EXPECT_THROW(namespace_of(top.path(), &upper), KitError);
}

// The escape widens with the code point: two hex digits for U+00A0, four for U+2028, eight for
// U+E0001. A byte that is not UTF-8 also takes the two-digit form, so \xff stands for a raw byte
// where \xa0 stands for a decoded character.
TEST(KitNames, ShownEscapesWhatIsNotPrintable) {
  EXPECT_EQ(shown("a b.md"), "a b.md");
  EXPECT_EQ(shown("a\nb\tc\r"), "a\\nb\\tc\\r");
  EXPECT_EQ(shown("x\x7f"), "x\\x7f");
  EXPECT_EQ(shown("\xc2\xa0"), "\\xa0");                // no-break space, a Zs other than the space
  EXPECT_EQ(shown("\xe2\x80\xa8"), "\\u2028");          // line separator
  EXPECT_EQ(shown("\xf3\xa0\x80\x81"), "\\U000e0001");  // a format character above the BMP
  EXPECT_EQ(shown("\xff"), "\\xff");                    // not UTF-8
  EXPECT_EQ(shown("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(KitConfig, ReaderRefusesWhatItCannotRead) {
  // "K" is the label the caller passes in, and each message must open with it. Faults in the
  // version, adapter or namespace share one sentence, while a bad entry in the rules or memory
  // list is named by its list.
  const std::pair<std::string, std::string> cases[] = {
      {"{", "K cannot be read: "},
      {"[]", "K is not a kit config this version reads"},
      {R"({"v":2,"adapter":"generic","rules":[],"namespace":"a","memory":null})", "K is not a kit config"},
      {R"({"v":1,"adapter":"other","rules":[],"namespace":"a","memory":null})", "K is not a kit config"},
      {R"({"v":1,"adapter":"generic","rules":[],"namespace":")" + std::string(59, 'a') + R"(","memory":null})",
       "K is not a kit config"},
      {R"({"v":1,"adapter":"generic","rules":[{"path":" ","note":"x"}],"namespace":"a","memory":null})",
       "K: the rules list is not readable"},
      {R"({"v":1,"adapter":"generic","rules":[],"namespace":"a","memory":[""]})", "K: the memory list is not readable"},
  };
  for (const auto& [text, want] : cases) {
    try {
      parse_config(text, "K");
      ADD_FAILURE() << text;
    } catch (const KitError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(want)) << e.what();
    }
  }
  // A transient of 1 does not make the config unreadable; the rule is read with the flag off.
  const KitConfig read = parse_config(
      R"({"v":1,"adapter":"openclaw","rules":[{"path":"BOOTSTRAP.md","note":"BOOTSTRAP.md","transient":1}],"namespace":"a","memory":["memory"]})",
      "K");
  EXPECT_FALSE(read.rules.at(0).transient) << "only a transient that is exactly true counts";
}

TEST(KitConfig, TextIsSortedIndentedAndEscaped) {
  KitConfig config{.adapter = "generic", .adopted_at = "2026-01-02T03:04:05Z", .ns = "n"};
  config.rules.push_back({.path = "\xc3\xa9.md", .note = "\xc3\xa9.md"});
  // An unset memory list is written as null, a rule that is not transient has no such key, and the
  // text ends with a newline.
  EXPECT_EQ(config_text(config),
            "{\n  \"adapter\": \"generic\",\n  \"adopted_at\": \"2026-01-02T03:04:05Z\",\n  \"memory\": null,\n"
            "  \"namespace\": \"n\",\n  \"rules\": [\n    {\n      \"note\": \"\\u00e9.md\",\n"
            "      \"path\": \"\\u00e9.md\"\n    }\n  ],\n  \"v\": 1\n}\n");
}

TEST(KitFiles, CoveredMemoryPerAdapter) {
  TempFolder top;
  const fs::path f = top.path();
  for (const char* p : {"CLAUDE.md", "notes/a.md", "deep/x/claude.md", ".hidden/h.md", ".dot.md", "memory/m.md",
                        "MEMORY.md", "note.md", ".secret/AGENTS.md"}) {
    spit(f / p, "x");
  }
  // The memory walk does not follow this link, or loop_link/a.md would join notes/a.md in the list
  // below.
  fs::create_directory_symlink(f / "notes", f / "loop_link");
  const KitConfig claude{.adapter = "claude-code", .ns = "a"};
  // Rules names are left out at any depth and in any case, as deep/x/claude.md shows, and so are
  // dot files and whatever lies in dot folders.
  EXPECT_EQ(memory_rels(f, claude), (std::vector<std::string>{"MEMORY.md", "memory/m.md", "note.md", "notes/a.md"}));
  KitConfig openclaw{.adapter = "openclaw", .memory = std::vector<std::string>{"MEMORY.md", "memory"}, .ns = "a"};
  // With a memory list, only its entries count, each a file or a folder to walk, so note.md and
  // notes/a.md drop out.
  EXPECT_EQ(memory_rels(f, openclaw), (std::vector<std::string>{"MEMORY.md", "memory/m.md"}));

  // The rules walk follows folder links, ends a loop, and finds a rules name in a hidden folder.
  fs::create_directory_symlink(f, f / "deep" / "back");
  // deep/back leads to the top again, yet no file is listed a second time under that path.
  // AGENTS.md is expected although none was written at the top, so a listed rules path need not
  // exist on disk.
  const auto rules = rule_paths(f, claude, nullptr);
  std::vector<std::string> notes;
  for (const auto& [note, live] : rules) notes.push_back(note);
  EXPECT_EQ(notes, (std::vector<std::string>{".secret/AGENTS.md", "AGENTS.md", "CLAUDE.md", "deep/x/claude.md"}));
}

TEST(KitFiles, LinksAndBigFilesAreNotCoverable) {
  TempFolder top;
  const fs::path f = top.path();
  // The limit is inclusive: FILE_MAX bytes are covered and one byte more is not.
  spit(f / "big.md", std::string(FILE_MAX + 1, 'a'));
  spit(f / "ok.md", std::string(FILE_MAX, 'a'));
  fs::create_symlink(f / "ok.md", f / "link.md");
  spit(f / "bad\nname.md", "x");
  // A file that cannot be covered does not stop the others: it goes to skipped with its reason.
  // link.md is skipped even though its target, ok.md, is itself covered.
  const Collected got = collect(f, {"big.md", "ok.md", "link.md", "bad\nname.md"});
  EXPECT_EQ(got.files.size(), 1u);
  EXPECT_TRUE(got.files.contains("ok.md"));
  const std::map<std::string, std::string> skipped(got.skipped.begin(), got.skipped.end());
  EXPECT_EQ(skipped.at("big.md"), "is larger than 5242880 bytes");
  EXPECT_EQ(skipped.at("link.md"), "is not a plain file");
  EXPECT_TRUE(skipped.at("bad\nname.md").starts_with("its name does not travel: ")) << skipped.at("bad\nname.md");

  fs::create_directory(top.path() / "out");
  // The link's target lies inside the folder too, and the path is still refused: passing through a
  // link is enough.
  fs::create_directory_symlink(top.path() / "out", f / "away");
  EXPECT_EQ(link_problem(f, "away/x.md"),
            "away/x.md goes through a link at away; the door writes only inside the folder");
  // Folders that do not exist yet are no problem, so a path under a new folder passes.
  EXPECT_EQ(link_problem(f, "inside/x.md"), std::nullopt);
}

// seq is 0 in each row, so the chain alone tells these rows apart.
seal::Row row_with(const std::string& chain) { return {{"chain", chain}, {"seq", 0}}; }

TEST(WakePoint, RowsResealedOverARewrittenRecordStayRed) {
  const std::vector<seal::Row> memory = {row_with("aaaa"), row_with("bbbb")};
  const nlohmann::json point_row_1 = {{"by", "wake"},
                                      {"path", "point.json"},
                                      {"memory_head", {{"n", 2}, {"chain", "bbbb"}}},
                                      {"rules_head", {{"n", 0}, {"chain", ""}}}};
  nlohmann::json point_row_2 = point_row_1;
  const std::vector<seal::Row> rewritten = {row_with("aaaa"), row_with("cccc")};
  // The second point agrees with the rewritten record, so checking only the newest point would
  // find nothing. The first still holds chain bbbb for row 2, where the record now has cccc, and
  // that gives the one problem. The message says wake row 2 because adopted is row 1.
  point_row_2["memory_head"] = {{"n", 2}, {"chain", "cccc"}};
  const nlohmann::json adopted = {{"kind", "adopted"}, {"path", "point.json"}};
  EXPECT_TRUE(wake_rows_problems({adopted, point_row_1}, memory, {}).empty());
  const auto problems = wake_rows_problems({adopted, point_row_1, point_row_2}, rewritten, {});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0],
            "the memory record no longer holds the head the wake point of wake row 2 was taken at (row 2, chain bbbb): "
            "the sealed rows were rewritten");
  // This row lacks the "by" value the points carry, so it counts as sealed outside a wake. The
  // line break in its reason must come out escaped, to keep the problem on one line.
  const nlohmann::json by_hand = {{"kind", "correction"}, {"path", "point.json"}, {"reason", "x\ny"}};
  const auto outside = wake_rows_problems({adopted, by_hand}, memory, {});
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_TRUE(outside[0].starts_with("row 2 of the wake record was sealed outside a wake (correction, reason x\\ny)"));
}

TEST(WakePoint, PointTextAndTheMovedSinceChecks) {
  const std::vector<seal::Row> memory = {row_with("aaaa")};
  const std::string text = point_text(memory, {}, std::nullopt);
  EXPECT_EQ(text,
            "{\"memory_rows\": 1, \"memory_tip\": {\"chain\": \"aaaa\", \"seq\": 0}, \"rules_rows\": 0, "
            "\"rules_tip\": null, \"v\": 1}\n");
  const PointRead read = parse_point(text);
  ASSERT_TRUE(read.point);
  EXPECT_EQ(moved_since("memory", memory, read.point), std::nullopt);
  // A record that got shorter is reported as cut; one still long enough has its row at the old tip
  // compared, here zzzz against aaaa.
  EXPECT_EQ(moved_since("memory", {}, read.point),
            "the memory record is shorter than at the last wake (0 rows, had 1): rows were cut");
  EXPECT_EQ(moved_since("memory", {row_with("zzzz")}, read.point),
            "row 1 of the memory record is not the row it was at the last wake: the sealed rows were rewritten");
  // An unknown version comes back in the problem field and is not thrown.
  EXPECT_EQ(parse_point("{\"v\": 2}\n").problem, "the wake point is not one this version reads");
}

}  // namespace
}  // namespace desktop::kit
