// The per-person folders, the private folder, the engine folder's own names and the theme file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/platform/user_database.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Checks, through GoogleTest, where a person's folders are placed on each system, how the private
// folder is made, which names count as the program's own and which bytes make an own theme file.
// Folder lookups run against a FolderSource whose answers are fixed here: a chosen home setting,
// /db/home as the user database's answer, and Windows paths with code 0. A test replaces one of
// those answers to reach a failure. One test runs a helper process instead, to see the real
// environment and user database at work. The private folder and theme tests work on real files
// inside a TempFolder.
FolderSource fake(std::optional<std::string> home) {
  FolderSource source;
  source.home_setting = std::move(home);
  source.user_database = [] { return std::optional<fs::path>("/db/home"); };
  source.known_folder = [](KnownFolder folder) -> KnownFolderAnswer {
    switch (folder) {
      case KnownFolder::local_appdata:
        return {0, "C:/Users/p/AppData/Local"};
      case KnownFolder::profile:
        return {0, "C:/Users/p"};
      case KnownFolder::roaming_appdata:
        return {0, "C:/Users/p/AppData/Roaming"};
      case KnownFolder::documents:
        return {0, "D:/Moved/Documents"};
    }
    return {};
  };
  return source;
}

TEST(PersonFolders, EachSystemsFolders) {
  const FolderSource source = fake("/h");
  EXPECT_EQ(engine_dir(source, System::other), fs::path("/h/.local/share/pelorin"));
  EXPECT_EQ(engine_dir(source, System::macos), fs::path("/h/Library/Application Support/Pelorin"));
  // The home setting /h is present here too, yet Windows answers come from the known folders, so
  // /h must not show up in the path.
  EXPECT_EQ(engine_dir(source, System::windows), fs::path("C:/Users/p/AppData/Local/Pelorin"));
  for (System system : {System::other, System::macos}) {
    EXPECT_EQ(home_dir(source, system), fs::path("/h"));
    EXPECT_EQ(documents_dir(source, system), fs::path("/h/Documents"));
  }
  EXPECT_EQ(home_dir(source, System::windows), fs::path("C:/Users/p"));
  // The Documents folder where the person moved it; a home handed in wins everywhere.
  EXPECT_EQ(documents_dir(source, System::windows), fs::path("D:/Moved/Documents"));
  // Without the third argument this would be D:/Moved/Documents, as above; with it, Documents is
  // simply placed under the given home.
  EXPECT_EQ(documents_dir(source, System::windows, fs::path("/given")), fs::path("/given/Documents"));
}

TEST(PersonFolders, HomeIsTheSettingElseTheUserDatabase) {
  EXPECT_EQ(engine_dir(fake(std::nullopt), System::other), fs::path("/db/home/.local/share/pelorin"));
  // An empty setting counts as no setting. Taken literally it would give the relative path
  // .local/share/pelorin, which depends on the working directory.
  EXPECT_EQ(engine_dir(fake(""), System::other), fs::path("/db/home/.local/share/pelorin"));
  FolderSource nobody = fake(std::nullopt);
  nobody.user_database = [] { return std::optional<fs::path>(); };
  try {
    home_dir(nobody, System::other);
    // Reached only if home_dir returns without throwing; FAIL also leaves the test at once.
    FAIL() << "a home from nowhere";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::system);
    EXPECT_STREQ(e.what(), "the system did not give the home folder (the user database has no entry for this user)");
  }
}

TEST(PersonFolders, AppFoldersOffWindowsHaveOnlyHome) {
  const AppFolders posix = app_folders(fake("/h"), System::other);
  EXPECT_EQ(posix.home, "/h");
  EXPECT_FALSE(posix.appdata.has_value());
  EXPECT_FALSE(posix.localappdata.has_value());
  // The same source is asked as for the other system, so the differing results come from the
  // System argument alone.
  const AppFolders windows = app_folders(fake("/h"), System::windows);
  EXPECT_EQ(windows.home, "C:/Users/p");
  EXPECT_EQ(windows.appdata, "C:/Users/p/AppData/Roaming");
  EXPECT_EQ(windows.localappdata, "C:/Users/p/AppData/Local");
}

TEST(PersonFolders, AKnownFolderTheSystemWillNotGiveIsAFailureNamingIt) {
  FolderSource source = fake("/h");
  source.known_folder = [](KnownFolder folder) -> KnownFolderAnswer {
    if (folder == KnownFolder::documents) return {0, ""};  // success with no path
    // The path beside a failure code must not be used, which is why it holds a recognisable word.
    return {0x80070002u, "ignored"};
  };
  // Each case pairs a call with its full message. All the folders fail here, so app_folders naming
  // the home folder shows that this failure is the one reported first. The Documents case has code
  // 0 and an empty path, and still fails, with 0x0 in its message.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { engine_dir(source, System::windows); },
       "the system did not give the local app data folder (code 0x80070002)"},
      {[&] { home_dir(source, System::windows); }, "the system did not give the home folder (code 0x80070002)"},
      {[&] { app_folders(source, System::windows); }, "the system did not give the home folder (code 0x80070002)"},
      {[&] { documents_dir(source, System::windows); }, "the system did not give the Documents folder (code 0x0)"},
  };
  for (const auto& [ask, sentence] : cases) {
    try {
      ask();
      // ADD_FAILURE records the miss without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << sentence;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::system);
      EXPECT_STREQ(e.what(), sentence);
    }
  }
}

TEST(PersonFolders, TheProgramTakesHomeFromHomeAndNoOtherVariable) {
  TempFolder home;
  const ChildResult given = run_program(DESKTOP_TEST_HELPER, {"folders"}, home.path());
  ASSERT_EQ(given.exit_code, 0) << given.err;
  // The helper prints three lines: the engine folder, the home and the Documents folder.
  EXPECT_EQ(given.out, (home.path() / ".local/share/pelorin").string() + "\n" + home.path().string() + "\n" +
                           (home.path() / "Documents").string() + "\n");
  // XDG_DATA_HOME and the like change nothing; an empty HOME is the user database's.
  ChildRun run;
  run.program = {DESKTOP_TEST_HELPER, "folders"};
  run.environment =
      std::vector<std::string>{"HOME=", "XDG_DATA_HOME=" + home.path().string(), "USERPROFILE=" + home.path().string()};
  const ChildResult empty = run_child(run);
  ASSERT_EQ(empty.exit_code, 0) << empty.err;
  // The user database is asked from the test's own process, since the expected path depends on who
  // runs the test.
  const auto database = user_database_home();
  ASSERT_TRUE(database.has_value());
  // Only the first line, the engine folder, is compared here.
  EXPECT_EQ(empty.out.substr(0, empty.out.find('\n')), (*database / ".local/share/pelorin").string());
  run.environment = std::vector<std::string>{"XDG_DATA_HOME=/elsewhere"};
  // HOME is now absent rather than empty and XDG_DATA_HOME has another value, yet the whole output
  // must stay the same.
  EXPECT_EQ(run_child(run).out, empty.out);
}

TEST(PrivateDir, MakesTheFolderAndWhatIsAboveIt) {
  TempFolder top;
  const fs::path target = top.path() / "a" / "b" / "engine";
  // The umask decides the mode of the folders above, so it is pinned: 0777 without 022 gives the
  // 0755 expected for "a". It belongs to the whole process, so the old value is put back after the
  // call.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(make_private_dir(target), target);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask 0777 drops the file type bits and leaves the permissions. The last folder is 0700
  // whatever its parents got.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((top.path() / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(PrivateDir, LeavesAFolderThereAsItIsAndFailsOnAnythingElse) {
  TempFolder top;
  const fs::path open = top.path() / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  // A folder already there is accepted without its mode being tightened to 0700.
  make_private_dir(open);
  struct stat info {};
  ASSERT_EQ(::stat(open.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  std::ofstream(top.path() / "file") << "x";
  // The link leads to a real folder that was accepted above, so its refusal shows that the link
  // itself is judged, not its target.
  fs::create_directory_symlink(open, top.path() / "link");
  for (const char* name : {"file", "link"}) {
    try {
      make_private_dir(top.path() / name);
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::system);
      EXPECT_NE(std::string(e.what()).find("is in the way"), std::string::npos) << e.what();
    }
  }
  // The refusal must not have replaced the file; symlink_status looks at the entry without
  // following links.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(top.path() / "file")));
  EXPECT_THROW(make_private_dir(top.path() / "file" / "below"), Error);
}

TEST(EngineNames, TheProgramsOwnNamesAtTheTopOnly) {
  // "jobs" covers itself and what lies below it, but only at the top and in that exact case. A
  // writing name may carry a middle part of exactly 16 lowercase hex digits, or none at all: 15
  // digits, capitals or a "g" make it a stranger's name.
  const std::pair<const char*, bool> cases[] = {
      {"jobs", true},
      {"jobs/verify.json", true},
      {"notes/jobs", false},
      {"Jobs", false},
      {"sealed/ledger.jsonl", true},
      {"app.lock", true},
      {"memory.lock", true},
      {"memory/INDEX.md", false},
      {"backup_state.json.0123456789abcdef.pelorin-writing", true},
      {"backup_state.json.0123456789abcde.pelorin-writing", false},
      {"backup_state.json.0123456789ABCDEF.pelorin-writing", false},
      {"backup_state.json.0123456789abcdeg.pelorin-writing", false},
      {"sub/backup_state.json.0123456789abcdef.pelorin-writing", false},
      {"backup_state.json.pelorin-writing", true},
      {"pelorin-app-theme.json", false},  // judged by its bytes, not its name
      {"AGENTS.md", false},
  };
  for (const auto& [path, own] : cases) EXPECT_EQ(is_program_own(path), own) << path;
  // The seal ending counts at any depth, unlike the names above, but only at the very end of the
  // path.
  EXPECT_TRUE(is_seal_tmp("memory/facts/a.md.sealtmp"));
  EXPECT_FALSE(is_seal_tmp("a.sealtmp.md"));
  EXPECT_TRUE(is_app_theme_name("pelorin-app-theme.json.tmp"));
}

TEST(ThemeFile, OnlyTheExactOwnFormIsTheProgramsOwn) {
  TempFolder top;
  const fs::path file = top.path() / "pelorin-app-theme.json";
  // Replaces the whole file and then judges it. The stream is a temporary, so it is flushed and
  // closed at the end of its statement, before is_own reads the file.
  const auto holding = [&](const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return is_own(file);
  };
  EXPECT_EQ(theme_file_text("dark"), "{\"v\": 1, \"theme\": \"dark\"}\n");
  for (const char* choice : {"light", "dark", "auto"}) EXPECT_TRUE(holding(theme_file_text(choice))) << choice;
  // Key order and spacing are free, but the keys, their types and their values are not. A doubled
  // "v" is refused even though both values are 1, which a parser that keeps just one of them would
  // miss. Cut-off JSON, bytes that are not UTF-8 and an empty file give false rather than an
  // exception.
  const std::pair<const char*, bool> cases[] = {
      {"{\"theme\":\"light\",\"v\":1}", true},
      {"{\"v\": 1, \"theme\": \"dark\", \"x\": 0}", false},
      {"{\"v\": 2, \"theme\": \"dark\"}", false},
      {"{\"v\": true, \"theme\": \"dark\"}", false},
      {"{\"v\": \"1\", \"theme\": \"dark\"}", false},
      {"{\"v\": 1, \"theme\": \"blue\"}", false},
      {"{\"v\": 1, \"theme\": \"Dark\"}", false},
      {"{\"v\": 1, \"v\": 1, \"theme\": \"dark\"}", false},
      {"[1, \"dark\"]", false},
      {"not json", false},
      {"{\"v\": 1, \"theme\": \"dark\"", false},
      {"\xff\xfe", false},
      {"", false},
  };
  for (const auto& [bytes, own] : cases) EXPECT_EQ(holding(bytes), own) << bytes;
  // A link to the own form is not the own file; nor is a folder, nor nothing.
  const fs::path real = top.path() / "real.json";
  std::ofstream(real) << theme_file_text("dark");
  // The path must be free first, because create_symlink throws when something is already there.
  fs::remove(file);
  fs::create_symlink(real, file);
  EXPECT_FALSE(is_own(file));
  // Removes the link and not its target, so the next check meets a path with nothing at it.
  fs::remove(file);
  EXPECT_FALSE(is_own(file));
  fs::create_directory(file);
  EXPECT_FALSE(is_own(file));
}

}  // namespace
}  // namespace desktop::testing
