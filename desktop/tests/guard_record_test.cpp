// The guard record: the POSIX word split, the program search, the env block and user
// environment sentences, the differences between two records, and the reading of a tool's files
// as Connect wrote them.
#include "desktop/pelorin_desktop/guard/guard_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/env_settings.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/text/shell_words.h"
#include "guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Words = std::vector<std::string>;

// Each case worked out from the shell's quoting rules and checked against /bin/sh with `set
// -f` (which agrees wherever nothing would expand; where it would, the guard keeps the text).
TEST(GuardShellWords, SplitsAsThePosixShellReadsWithoutExpanding) {
  // The command as written in a settings file, and the words it must split into.
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"'/opt/Pelorin/pelorin' check-text --hook", {"/opt/Pelorin/pelorin", "check-text", "--hook"}},
      {R"('/home/a b/it'\''s/pelorin' lifecycle start --hook)",
       {"/home/a b/it's/pelorin", "lifecycle", "start", "--hook"}},
      {R"("C:/Program Files/Pelorin/pelorin.exe" check-text --hook)",
       {"C:/Program Files/Pelorin/pelorin.exe", "check-text", "--hook"}},
      {R"("/x/\$HOME/\`id\`/\"q\"/\\/\a" end)", {R"(/x/$HOME/`id`/"q"/\/\a)", "end"}},
      {R"(a\ b c\\d \'e)", {"a b", R"(c\d)", "'e"}},
      {"  lead   and\ttab   ", {"lead", "and", "tab"}},
      {R"(one""two''three)", {"onetwothree"}},
      {R"('' "" x)", {"", "", "x"}},
      {"$HOME/bin/p ~/x *.txt $(id) `id`", {"$HOME/bin/p", "~/x", "*.txt", "$(id)", "`id`"}},
      {"py /opt/e.py # a comment 'unclosed", {"py", "/opt/e.py"}},
      {"a#b c", {"a#b", "c"}},
      {"line1 \\\nstill", {"line1", "still"}},
      {"\"in \\\nside\"", {"in side"}},
      {R"('a\b' "c'd" )", {R"(a\b)", "c'd"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const ShellWords split = split_shell_words(c.text);
    EXPECT_FALSE(split.error) << c.text;
    EXPECT_EQ(split.words, c.words) << c.text;
  }
  EXPECT_EQ(split_shell_words("'open").error, "no closing quotation");
  // The last quote is escaped, so it is part of the text and the opening one is still unclosed.
  EXPECT_EQ(split_shell_words("\"open \\\"").error, "no closing quotation");
  EXPECT_EQ(split_shell_words("end\\").error, "no escaped character");
}

// A corpus python3's shlex split in POSIX mode (tests/shell_words_vectors.py): where neither
// would expand anything, the guard splits as it does.
TEST(GuardShellWords, AgreesWithShlexOnACorpusWithoutExpansions) {
  std::ifstream in(std::string(DESKTOP_TEST_SOURCE_DIR) + "/data/shell_words_vectors.json");
  const Json cases = Json::parse(in);
  // Pins the size of the corpus, since a loop over an empty or shortened file would pass without
  // testing much.
  ASSERT_EQ(cases.size(), 400u);
  for (const Json& c : cases) {
    const ShellWords split = split_shell_words(c["text"].get<std::string>());
    // A case holds either the error or the words, and the error's text must agree as well, not
    // just the fact that there was one.
    if (c.contains("error")) {
      EXPECT_EQ(split.error, c["error"].get<std::string>()) << c["text"];
    } else {
      EXPECT_FALSE(split.error) << c["text"];
      EXPECT_EQ(split.words, c["words"].get<Words>()) << c["text"];
    }
  }
}

TEST(GuardShellWords, HookWordsKeepsTheProgramAndItsScriptAndRefusesWhatCannotBeSplit) {
  const TempFolder folder;
  const fs::path script = folder.path() / "entry.py";
  // The script has to exist, even if empty: hook_words keeps it after the program because it is a
  // file on disk. The words check-text and /no/such/file are not, so they are dropped.
  std::ofstream(script) << "";
  EXPECT_EQ(guard::hook_words("'/usr/bin/python3' '" + script.string() + "' check-text /no/such/file"),
            (Words{"/usr/bin/python3", script.string()}));
  try {
    guard::hook_words("'/opt/p check");
    FAIL();
  } catch (const Error& e) {
    // The command is quoted whole inside the sentence, so its own opening quote stands beside the
    // sentence's.
    EXPECT_STREQ(e.what(), "the hook command ''/opt/p check' cannot be read (no closing quotation)");
  }
  // The split itself succeeds here with no words at all, so hook_words has to refuse the empty
  // result on its own.
  try {
    guard::hook_words("  # only a comment");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "a hook command is empty");
  }
}

TEST(GuardProgramSearch, FindsTheFirstRunnableFileOnTheGivenPathAndResolvesLinks) {
  const TempFolder folder;
  const fs::path a = folder.path() / "a";
  const fs::path b = folder.path() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  // Written without any execute permission, so although a comes first on the search path, this
  // file must lose to the one in b.
  std::ofstream(a / "tool") << "not runnable";
  std::ofstream(b / "tool") << "#!/bin/sh\n";
  ::chmod((b / "tool").c_str(), 0755);
  fs::create_directories(a / "dir.d");
  fs::create_symlink(b / "tool", a / "linked");
  guard::SearchSetting setting{.own = b.string(), .system = System::other};
  // The two colons leave an empty entry in the middle, which must not keep the search from going
  // on to b.
  const std::string search = a.string() + "::" + b.string();
  // A file that cannot be run is passed over; the search path handed in decides, never the
  // process's own.
  EXPECT_EQ(guard::resolve("tool", search, setting), fs::canonical(b / "tool"));
  EXPECT_EQ(guard::resolve("linked", search, setting), fs::canonical(b / "tool"));
  // With no search path given, the setting's own path is used, which is b here.
  EXPECT_EQ(guard::resolve("tool", std::nullopt, setting), fs::canonical(b / "tool"));
  // A folder usually carries execute permission too, so that permission alone must not make it a
  // program.
  EXPECT_EQ(guard::resolve("dir.d", search, setting), std::nullopt);
  EXPECT_EQ(guard::resolve("sh", a.string(), setting), std::nullopt);
  // A full path is not searched for, but its link is still resolved to the real file. A relative
  // path with a slash, on the next line, gives nothing at all.
  EXPECT_EQ(guard::resolve((a / "linked").string(), search, setting), fs::canonical(b / "tool"));
  EXPECT_EQ(guard::resolve("a/linked", search, setting), std::nullopt);
  // Dots in a path are evened out on either system, while case is ignored only under Windows'
  // rules.
  EXPECT_TRUE(guard::same_path("/x/./y", "/x/y", System::other));
  EXPECT_FALSE(guard::same_path("/x/Y", "/x/y", System::other));
  EXPECT_TRUE(guard::same_path("C:/X/Y", "c:/x/y", System::windows));
}

TEST(GuardEnv, EnvBlockSentences) {
  const std::string p = "/h/.claude/settings.json";
  const auto changes = [&](const char* before, const char* now) {
    // A null pointer stands for settings without an env block, which is different from a block
    // holding something odd.
    const auto value = [](const char* text) { return text ? std::optional<Json>(Json::parse(text)) : std::nullopt; };
    return guard::env_changes(p, value(before), value(now));
  };
  EXPECT_TRUE(changes(nullptr, nullptr).empty());
  // A missing block and an empty one set nothing for the hooks, so going from one to the other is
  // no change. Nor is the order of the keys, on the next line.
  EXPECT_TRUE(changes(nullptr, "{}").empty());
  EXPECT_TRUE(changes(R"({"A": {"x": 1, "y": 2}})", R"({"A": {"y": 2, "x": 1}})").empty());
  EXPECT_EQ(changes(nullptr, R"({"BASH_ENV": "/tmp/x"})"),
            (Words{"the env settings the hooks see, set in " + p + ", were changed: BASH_ENV was added"}));
  // PATH has a sentence of its own, ahead of the one for the other names, and K is the same on
  // both sides and is not named.
  EXPECT_EQ(changes(R"({"PATH": "/a", "Z": 1, "K": 1})", R"({"PATH": "/b", "K": 1})"),
            (Words{"the search path the hooks see, set in " + p + ", was changed: PATH was changed",
                   "the env settings the hooks see, set in " + p + ", were changed: Z was taken out"}));
  // When one side is not an object there are no names to compare, so a single sentence speaks of
  // the whole block.
  EXPECT_EQ(changes(R"({})", R"("PATH=/x")"), (Words{"the env block the hooks see, in " + p + ", was changed"}));
  EXPECT_EQ(changes(R"({"A": 1})", R"([])"), (Words{"the env block the hooks see, in " + p + ", was changed"}));
}

TEST(GuardEnv, EarlierLayoutsAndTheUserEnvironment) {
  EXPECT_EQ(guard::env_recorded(Json{{"env", Json(nullptr)}}), std::nullopt);
  EXPECT_EQ(guard::env_recorded(Json{{"env", "text"}}), Json("text"));
  // An earlier layout kept the search path and the interpreter's variables apart. They are read
  // into one block shaped like today's, with PATH from env_path; PYTHONPATH is carried over and
  // OTHER is left out.
  const Json old = {{"env_path", "/a:/b"}, {"interpreter_env", {{"PYTHONPATH", "/p"}, {"OTHER", "x"}}}};
  EXPECT_EQ(guard::env_recorded(old), (Json{{"PATH", "/a:/b"}, {"PYTHONPATH", "/p"}}));
  EXPECT_EQ(guard::env_recorded(Json{{"env_path", nullptr}}), std::nullopt);
  // A PATH that is not text cannot be searched, so it counts as none instead of raising.
  EXPECT_EQ(guard::env_path(Json::parse(R"({"env": {"PATH": 3}})")), std::nullopt);
  EXPECT_EQ(guard::env_path(Json::parse(R"({"env": {"PATH": "/x"}})")), "/x");

  int reads = 0;
  // Stands in for the Windows registry, counts its reads and checks the list of names asked for.
  const guard::RegistryRead fake = [&](const std::vector<std::string>& names) {
    ++reads;
    EXPECT_EQ(names.front(), "BASH_ENV");
    EXPECT_EQ(names.size(), 8u);
    return std::map<std::string, std::string>{{"PATH", "%USERPROFILE%\\bin"}, {"PYTHONHOME", "dword:1"}};
  };
  // On other systems the answer is nothing and the registry is not touched, as the count of 0
  // shows.
  EXPECT_EQ(guard::user_env(System::other, fake), std::nullopt);
  EXPECT_EQ(reads, 0);
  const auto env = guard::user_env(System::windows, fake);
  // Values are recorded as the registry gives them, with %USERPROFILE% unexpanded.
  EXPECT_EQ(*env, (Json{{"PATH", "%USERPROFILE%\\bin"}, {"PYTHONHOME", "dword:1"}}));
  const std::string start = "the user environment every new program starts with, in HKCU\\Environment, was changed: ";
  // Each name gets a full sentence of its own, and PATH, equal on both sides, gets none.
  EXPECT_EQ(guard::user_env_changes(*env, Json{{"BASH_ENV", "x"}, {"PATH", "%USERPROFILE%\\bin"}}),
            (Words{start + "BASH_ENV was added", start + "PYTHONHOME was taken out"}));
}

TEST(GuardChanges, NamesEachDifferingPartOnce) {
  EXPECT_EQ(guard::guard_changes(std::nullopt, Json::object()), (Words{"it was not recorded before"}));
  const Json a = {{"v", 1},
                  {"recorded_at", "2026-01-01T00:00:00.000000Z"},
                  {"files", {{{"path", "i"}}, {{"path", "p"}, {"project", true}}}},
                  {"programs", Json::array()},
                  {"hook_programs", Json::array()},
                  {"manifests", Json::object()}};
  Json b = a;
  // The time of recording differs with every reading, so it must not count as a change.
  b["recorded_at"] = "2027-01-01T00:00:00.000000Z";
  EXPECT_TRUE(guard::guard_changes(a, b).empty());
  // The second file is marked as a project's, so its change is told as projects and not files.
  // Changes in both hook_programs and programs give the one word programs, and user_env is told as
  // env.
  b["files"][1]["sha256"] = "x";
  b["hook_programs"] = Json::array({1});
  b["programs"] = Json::array({1});
  b["user_env"] = Json::object();
  b["manifests"] = {{"t", 1}};
  b["trace_cleared"] = 2;
  EXPECT_EQ(guard::guard_changes(a, b), (Words{"projects", "programs", "manifests", "trace_cleared", "env"}));
  b = a;
  // The first file has no project mark, so the same kind of change is now told as files.
  b["files"][0]["block"] = "x";
  EXPECT_EQ(guard::guard_changes(a, b), (Words{"files"}));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class GuardDescribe : public GuardFixture {};

TEST_F(GuardDescribe, RecordsWhatConnectWroteFieldByField) {
  connect_files();
  const Json record = guard::describe(engine(), tool(), hooks(), setting());
  EXPECT_EQ(record["v"], 1);
  EXPECT_EQ(record["tool"], "claude_code");
  EXPECT_EQ(record["connected"], true);
  EXPECT_EQ(record["trace_cleared"], 0);
  EXPECT_FALSE(record.contains("user_env"));
  const Json& files = record["files"];
  // The order is fixed, and the checks below go by position: instructions, settings, local
  // settings, then the project's files.
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0]["kind"], "instructions");
  EXPECT_EQ(files[0]["block"], connect::pointer_block(engine()));
  EXPECT_EQ(files[1]["kind"], "settings");
  EXPECT_EQ(files[1]["hooks"].size(), 2u);
  EXPECT_EQ(files[1]["hooks"][0]["event"], "SessionStart");
  EXPECT_EQ(files[1]["hooks"][1]["event"], "PreToolUse");
  EXPECT_EQ(files[1]["hooks"][1]["entry"], Json(connect::hook_entry("PreToolUse", hooks().check)));
  // The settings hold no env block, and this is recorded as null, so one added later can be told
  // from none.
  EXPECT_EQ(files[1]["env"], nullptr);
  // The digest covers the whole settings file, the person's own entries included, and not just the
  // two hooks.
  EXPECT_EQ(files[1]["sha256"], guard::file_sha(read(settings_path())));
  // The local settings file and the engine folder's own project files are not there.
  EXPECT_EQ(files[2]["path"], local_path().string());
  // A file that is not there still has its place in the record, with no digest, so its appearing
  // later would differ from the record.
  EXPECT_EQ(files[2]["sha256"], nullptr);
  EXPECT_EQ(files[3]["path"], (root() / ".claude" / "settings.local.json").string());
  EXPECT_EQ(files[3]["project"], true);
  EXPECT_EQ(files[3]["sha256"], nullptr);
  EXPECT_EQ(files[3]["switches"], Json::object());
  // The built program named by its full path, quoted as Connect quotes it, is the one word.
  const std::string real = fs::canonical(bin() / "pelorin").string();
  // Both hooks run the same program, so it is entered once. A full path needs no search, so search
  // is null.
  ASSERT_EQ(record["hook_programs"].size(), 1u);
  EXPECT_EQ(record["hook_programs"][0]["word"], (bin() / "pelorin").string());
  EXPECT_EQ(record["hook_programs"][0]["search"], nullptr);
  EXPECT_EQ(record["hook_programs"][0]["path"], real);
  EXPECT_EQ(record["hook_programs"][0]["manifest"], real);
  // The manifest is keyed by the program itself and not its folder, since no _internal folder lies
  // beside it, so its count is 1.
  EXPECT_EQ(record["manifests"][real]["count"], 1);
  EXPECT_EQ(guard::program_words(record), (Words{(bin() / "pelorin").string()}));
  // Without programs nothing of them is read.
  const Json bare = guard::describe(engine(), tool(), hooks(), setting(), false);
  EXPECT_FALSE(bare.contains("hook_programs"));
  EXPECT_FALSE(bare.contains("manifests"));
  // Two readings differ only in their time.
  EXPECT_TRUE(guard::guard_changes(record, guard::describe(engine(), tool(), hooks(), setting())).empty());
  EXPECT_EQ(guard::guard_rel("claude_code"), "connect/guards/d1c012d2c1f4e8ec.json");
}

TEST_F(GuardDescribe, RefusesAnythingNotAsConnectWritesIt) {
  connect_files();
  // Gives the sentence describe refuses with, or an empty string where it accepts, so each case
  // below is a single comparison.
  const auto refusal = [&]() -> std::string {
    try {
      guard::describe(engine(), tool(), hooks(), setting());
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  };
  const std::string s = settings_path().string();
  // Each case starts from this copy, so only one thing is wrong at a time and the sentence can
  // have only that cause.
  const auto original = settings_now();

  auto data = original;
  // One added key is enough: the hook must be just what Connect writes, not merely contain it.
  data["hooks"]["PreToolUse"][0]["timeout"] = 5;
  settings_write(data);
  EXPECT_EQ(refusal(), "the Pelorin PreToolUse hook in " + s + " is not as Connect writes it");

  data = original;
  // A hook that is missing altogether gets a different sentence from one that was altered.
  data["hooks"]["SessionStart"] = nlohmann::ordered_json::array();
  settings_write(data);
  EXPECT_EQ(refusal(), "the Pelorin SessionStart hook is not in " + s);

  // The switch table: on stops the reading, off does not.
  for (const char* on : {"true", "1", "\"x\"", "[1]"}) {
    data = original;
    data["disableAllHooks"] = nlohmann::ordered_json::parse(on);
    settings_write(data);
    EXPECT_EQ(refusal(), "disableAllHooks in " + s + " can stop the hooks from running") << on;
  }
  for (const char* off : {"false", "0", "\"\"", "null"}) {
    data = original;
    data["DisableAllHOOKS"] = nlohmann::ordered_json::parse(off);
    settings_write(data);
    EXPECT_EQ(refusal(), "") << off;
  }
  settings_write(original);
  // The local settings file is read for switches as well. Both names, neither of them
  // disableAllHooks, are listed in one sentence. The file is removed afterwards, or it would cause
  // the refusals of the later cases.
  write(local_path(), R"({"hooksOff": true, "otherHook": 1})");
  EXPECT_EQ(refusal(), "hooksOff, otherHook in " + local_path().string() + " can stop the hooks from running");
  fs::remove(local_path());

  write(instructions_path(), "# my notes\n");
  EXPECT_EQ(refusal(), "the Pelorin block is not in " + instructions_path().string());
  // A file with CR LF line ends holds the block with them.
  write(instructions_path(), "x\r\n" + connect::pointer_block(engine(), "\n"));
  // The file's first line ends in CR LF but the block has bare LF, so the block is found and
  // refused as altered. With CR LF throughout, the next case passes.
  EXPECT_EQ(refusal(), "the Pelorin block in " + instructions_path().string() + " is not as Connect writes it");
  write(instructions_path(), "x\r\n" + connect::pointer_block(engine(), "\r\n"));
  EXPECT_EQ(refusal(), "");
  fs::remove(instructions_path());
  EXPECT_EQ(refusal(), instructions_path().string() + " is not there");
}

TEST_F(GuardDescribe, FindsTheHookProgramOnEverySearchPathAHookMaySee) {
  connect_files();
  // A bare word, found on the search path the user's settings set and on the desktop's own.
  const fs::path other = folder.path() / "other";
  program("pelorin", other);
  // These commands name the program without a folder, so which file runs depends on the search
  // path, unlike the full paths connect_files wrote.
  guard::GuardHooks bare{"pelorin lifecycle start --hook", "pelorin check-text --hook"};
  write(instructions_path(), "# my notes\n\n" + connect::pointer_block(engine()));
  nlohmann::ordered_json data =
      connect::load_settings(settings_path(), R"({"env": {"PATH": ")" + other.string() + R"("}})");
  // The settings were built from the text given above and not from the file on disk, so the hooks
  // connect_files wrote there are replaced and not joined.
  connect::merge_hooks(data, connect::hooks_wanted(bare.wake, bare.check));
  settings_write(data);
  // The project's settings in the engine folder set PATH to bin, which is also the desktop's own
  // path. The same path is entered once, hence two programs below and not three.
  write(root() / ".claude" / "settings.json", R"({"env": {"PATH": ")" + bin().string() + R"("}})");
  const Json record = guard::describe(engine(), tool(), bare, setting());
  ASSERT_EQ(record["hook_programs"].size(), 2u);
  EXPECT_EQ(record["hook_programs"][0]["search"], other.string());
  EXPECT_EQ(record["hook_programs"][0]["path"], fs::canonical(other / "pelorin").string());
  EXPECT_EQ(record["hook_programs"][1]["search"], bin().string());
  EXPECT_EQ(record["hook_programs"][1]["path"], fs::canonical(bin() / "pelorin").string());
  // Two different files were found for the one word, and each has its own manifest under its
  // resolved path.
  EXPECT_EQ(record["manifests"].size(), 2u);
  // A word found on none of them is never recorded.
  fs::remove(other / "pelorin");
  try {
    guard::describe(engine(), tool(), bare, setting());
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "the program the Pelorin hooks run, pelorin, is not found on the search path the hooks see, so the "
                 "hooks would do nothing");
  }
}

TEST_F(GuardDescribe, OnWindowsTheUserEnvironmentIsRecordedThroughTheRegistryLayer) {
  // Bare words, so the search reads the same under Windows' rules here.
  guard::GuardHooks bare{"pelorin lifecycle start --hook", "pelorin check-text --hook"};
  write(instructions_path(), "# my notes\n\n" + connect::pointer_block(engine()));
  nlohmann::ordered_json data = connect::load_settings(settings_path(), std::string("{}"));
  connect::merge_hooks(data, connect::hooks_wanted(bare.wake, bare.check));
  settings_write(data);
  guard::GuardSetting s = setting();
  // Under other systems the record has no user_env key at all, rather than an empty one.
  EXPECT_FALSE(guard::describe(engine(), tool(), bare, s).contains("user_env"));
  s.search.system = System::windows;
  int reads = 0;
  s.registry = [&](const std::vector<std::string>&) {
    ++reads;
    return std::map<std::string, std::string>{{"BASH_ENV", "/x"}};
  };
  EXPECT_EQ(guard::describe(engine(), tool(), bare, s)["user_env"], (Json{{"BASH_ENV", "/x"}}));
  // Without programs the registry is left alone, so the count stays at the 1 read made by the line
  // above.
  EXPECT_FALSE(guard::describe(engine(), tool(), bare, s, false).contains("user_env"));
  EXPECT_EQ(reads, 1);
  // The return type is written out because the body only raises and returns nothing it could be
  // worked out from. The failure must reach the caller, since an empty environment in the record
  // would look like a real reading.
  s.registry = [](const std::vector<std::string>&) -> std::map<std::string, std::string> {
    system_failure("access denied");
  };
  EXPECT_THROW(guard::describe(engine(), tool(), bare, s), Error);
}

}  // namespace
}  // namespace desktop::testing
