#include "seal/store/note_path.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "seal/core/quoted.h"
#include "seal/ledger/text_form.h"
#include "seal/store/case_key.h"

namespace seal {
namespace {

std::string value_error(std::string_view path) {
  try {
    note_path(path);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(NotePath, CleanForm) {
  EXPECT_EQ(clean_path("a//b/"), "a/b");
  EXPECT_EQ(clean_path("a/./b"), "a/b");
  EXPECT_EQ(clean_path("a\\b"), "a\\b");  // one part on POSIX systems
  for (const char* leaves : {"a/../b", "/a", "..", ".", ""})
    EXPECT_EQ(value_error(leaves), "note path must be relative and stay inside notes/: " + quoted(leaves)) << leaves;
  EXPECT_EQ(value_error("C:/x"), "note path must not name a drive: 'C:/x'");
  EXPECT_EQ(value_error("c:x"), "note path must not name a drive: 'c:x'");
  EXPECT_EQ(value_error("notes.sealtmp"), "note path must not end with .sealtmp: 'notes.sealtmp'");
  EXPECT_EQ(note_path("notes.sealtmp.md"), "notes.sealtmp.md");
  EXPECT_EQ(row_path_problem(Json(3)), "path is not text");
  EXPECT_EQ(row_path_problem(Json("../x")), "path leaves notes/");
  EXPECT_EQ(row_path_problem(Json("a//b")), "path is not in clean form");
  EXPECT_EQ(row_path_problem(Json("a\\b")), "path is not in clean form");
  EXPECT_EQ(row_path_problem(Json("a/b")), std::nullopt);
}

TEST(NotePath, OneNameRule) {
  struct Case {
    const char* path;
    const char* why;  // nullptr: usable
  };
  const Case cases[] = {
      {"aux.log", "the part 'aux.log' is a name some systems keep for a device"},
      {"LPT3", "the part 'LPT3' is a name some systems keep for a device"},
      {"com\u00b2 .txt", "the part 'com\u00b2 .txt' is a name some systems keep for a device"},
      {"CONIN$", "the part 'CONIN$' is a name some systems keep for a device"},
      {"x/Nul .md", "the part 'Nul .md' is a name some systems keep for a device"},
      {"a:b", "the part 'a:b' holds a colon, which names a drive or a stream on some systems"},
      {"a\\b", "the part 'a\\\\b' holds '\\\\', a character some systems never allow in a name"},
      {"a\x1b[31m", "the part 'a\\x1b[31m' holds '\\x1b', a character some systems never allow in a name"},
      {"what?", "the part 'what?' holds '?', a character some systems never allow in a name"},
      {"end.", "the part 'end.' ends in a dot or a space, which some systems drop"},
      {"auxiliary.log", nullptr},
      {"LPT10", nullptr},
      {"console", nullptr},
      {"c1\u009b.md", nullptr},  // C1 controls are legal in names
  };
  for (const auto& c : cases) {
    auto why = portable_problem(c.path);
    if (c.why == nullptr)
      EXPECT_EQ(why, std::nullopt) << c.path;
    else
      EXPECT_EQ(why, std::string(c.why)) << c.path;
  }
}

// Plain ASCII is keyed without the library; the key must still be the one the library makes
// (lower case, as python3's casefold then NFD gives for every ASCII character), and still meet
// the keys of other spellings that fold to ASCII.
TEST(CaseKey, PlainAsciiKeysAsTheLibraryWould) {
  for (int c = 1; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    EXPECT_EQ(case_key(one), std::string(1, lower)) << c;
  }
  EXPECT_EQ(case_key("Notes/README.md"), "notes/readme.md");
  EXPECT_EQ(case_key("\u212a.md"), case_key("K.md"));         // the Kelvin sign folds to k
  EXPECT_EQ(case_key("\ufb00ile.md"), case_key("FFILE.md"));  // the ligature ff folds to two letters
}

TEST(CaseKey, NamesThatMeetWhenCaseIsIgnored) {
  EXPECT_EQ(case_key("cafe\u0301.md"), case_key("caf\u00e9.md"));
  EXPECT_EQ(case_key("Stra\u00dfe"), case_key("STRASSE"));
  EXPECT_NE(case_key("a"), case_key("b"));
  auto clash = case_clash({"a/B.md", "A/c.md"});
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->first, "a");
  EXPECT_EQ(clash->second, "A/c.md");
  EXPECT_EQ(case_clash({"a/b", "a/c", "a/b"}), std::nullopt);
  EXPECT_EQ(case_twin("A/x", {"a/z", "a/y"}), "a/y");
  EXPECT_EQ(case_twin("a/x", {"a/y", "A/z"}), std::nullopt);  // spelled as one of them
}

// The one-pass twin search against the keys of every path kept in maps, which it replaced
// on the write path: the same answer for a table of the cases that differ, then for many
// paths made of parts that meet in every way (case, the Kelvin sign, composed and decomposed
// accents, bytes that are not UTF-8, a name that is a folder of another).
TEST(CaseKey, TwinByScanAnswersAsTheKeptKeys) {
  auto kept = [](std::string_view path, const std::vector<std::string>& paths) { return CaseTwins(paths).twin(path); };
  auto others = [](std::string_view path, std::vector<std::string> paths) {
    std::erase(paths, std::string(path));
    return paths;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"a.md", {}},
      {"a.md", {"A.md"}},
      {"a.md", {"A.md", "a.md"}},
      {"x/a.md", {"X/b.md", "x/c.md"}},
      {"x/a.md", {"X/b.md", "X/a.md", "Y"}},
      {"x", {"X/a.md"}},
      {"X/a.md", {"x"}},
      {"ab/c", {"AB/c", "Ab/c", "aB/c"}},
      {"k/n.md", {"\u212a/n.md"}},
      {"\u212a/n.md", {"K/m.md", "k/n.md"}},
      {"caf\u00e9.md", {"CAFE\u0301.md"}},
      {"cafe\u0301.md", {"caf\u00e9.md", "cafe\u0301.md"}},
      {"a\xff/b", {"A\xff/b", "a\xff/c"}},
      {"a/b/c", {"a/B/c", "A/b/c", "a/b/C"}},
      {"a/b/c", {"a/b", "a/b/c/d"}},
  };
  for (const auto& [path, paths] : table) {
    EXPECT_EQ(case_twin(path, paths), kept(path, paths)) << path;
    EXPECT_EQ(case_twin_of_others(path, paths), kept(path, others(path, paths))) << path;
  }
  const std::vector<std::string> parts = {"a", "A", "k", "K", "\u212a", "\u00e9", "e\u0301", "E\u0301", "\xff", "ab"};
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  auto any_path = [&] {
    std::string path;
    const std::uint32_t depth = 1 + next(3);
    for (std::uint32_t d = 0; d < depth; ++d)
      path += (d ? "/" : "") + parts[next(parts.size())] + parts[next(parts.size())];
    return path;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> paths;
    for (std::uint32_t i = next(12); i > 0; --i) paths.push_back(any_path());
    const std::string path = next(3) == 0 && !paths.empty() ? paths[next(paths.size())] : any_path();
    EXPECT_EQ(case_twin(path, paths), kept(path, paths)) << path;
    EXPECT_EQ(case_twin_of_others(path, paths), kept(path, others(path, paths))) << path;
  }
}

TEST(Quoted, QuotedFormCannotCarryAnEscape) {
  EXPECT_EQ(quoted("plain"), "'plain'");
  EXPECT_EQ(quoted("it's"), "\"it's\"");
  EXPECT_EQ(quoted("it's \"x\""), "'it\\'s \"x\"'");
  EXPECT_EQ(quoted("a\tb\nc\rd\\"), "'a\\tb\\nc\\rd\\\\'");
  EXPECT_EQ(quoted("\x1b[2J\u009b\u00a0\u200b\U000E0001 \u00e9"), "'\\x1b[2J\\x9b\\xa0\\u200b\\U000e0001 \u00e9'");
  EXPECT_EQ(printable("ok \u009b31m"), "ok \\x9b31m");
  EXPECT_TRUE(all_printable("caf\u00e9 x"));
  EXPECT_FALSE(all_printable("a\u0085"));
}

}  // namespace
}  // namespace seal

#include "scratch_folder.h"
#include "seal/platform/link_test.h"

namespace seal {
namespace {

TEST(LinkOnPath, NamesTheFirstLinkOnTheWay) {
  testing::ScratchFolder scratch;
  auto notes = scratch.path() / "notes";
  std::filesystem::create_directories(notes / "a/b");
  EXPECT_EQ(link_on_path(notes, "a/b/c.md"), std::nullopt);
  std::filesystem::create_directory_symlink(notes / "a", notes / "l");
  EXPECT_EQ(link_on_path(notes, "l/b/c.md"), "notes/l");
  EXPECT_TRUE(is_link(notes / "l"));
  EXPECT_FALSE(is_link(notes / "missing"));
  std::filesystem::create_directory_symlink(scratch.path(), scratch.path() / "notes2");
  EXPECT_EQ(link_on_path(scratch.path() / "notes2", "x"), "notes");
}

}  // namespace
}  // namespace seal
