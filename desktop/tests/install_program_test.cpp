// The installed layout as `cmake --install` lays it into a fresh prefix, and the light of the
// installed program over its own files; beside it the build's own programs, which run from
// source. One install serves every assertion about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/install_check/folder_files.h"
#include "desktop/pelorin_desktop/install_check/own_files_verify.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const std::string NO_AGENT_HERE =
    "status: Grey: no agent is connected; run pelorin connect to connect one (this build has no window on this "
    "system); the status cannot be green until an agent is connected; engine folder complete, every file matches its "
    "sealed copy, sealed store verified\n";

// The same where the window's object was built and installed beside the program.
const std::string NO_AGENT_WINDOW_HERE =
    "status: Grey: no agent is connected; open Connect in the window, or run pelorin connect, to connect one; outside "
    "the first run tour's preview, the light cannot be green until an agent is connected; engine folder complete, "
    "every file matches its sealed copy, sealed store verified\n";

TEST(InstalledProgram, TheInstallListsExactlyItsFilesAndTheLightReadsThem) {
  TempFolder prefix;
  TempFolder home;
  const ChildResult installed =
      run_program(PELORIN_CMAKE, {"--install", PELORIN_BUILD_DIR, "--prefix", prefix.path().string()}, home.path());
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  const fs::path folder = prefix.path() / "lib/pelorin";

  // The programs side by side, the witness client in its own folder, the pictures, the list;
  // never the build's marker of a run from source.
  const std::vector<std::string> files = own_files::present(folder);
  for (const char* name : {"pelorin", "pelorin-seal-mcp", "seal", "pelorin-witness/pelorin-witness",
                           "assets/stamp_seal.png", "web/index.html"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "pelorin-source-build"));
  EXPECT_TRUE(fs::exists(fs::path(PELORIN_BUILD_DIR) / "bin/pelorin-source-build"));
  // The list names exactly the installed files, and they match it.
  std::vector<std::string> listed;
  for (const own_files::ListedFile& file : own_files::read_list(read_all(folder / "pelorin-files.json"))) {
    listed.push_back(file.path);
  }
  EXPECT_EQ(listed, files);
  EXPECT_EQ(own_files::verify(folder),
            Status::green("the app's " + std::to_string(files.size() + 1) + " files match the app's list"));

  // The installed program judges its own files: green, so the folder's grey stands.
  const std::string pelorin = (folder / "pelorin").string();
  const ChildResult setup = run_program(pelorin, {"--setup", "--person", "P", "--agent", "A"}, home.path());
  ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
  const ChildResult grey = run_program(pelorin, {"--status"}, home.path());
  EXPECT_EQ(grey.exit_code, 1);
  EXPECT_EQ(grey.out, window_library_missing_here(folder) ? NO_AGENT_HERE : NO_AGENT_WINDOW_HERE);

  // Without the list the installed build is red, never green: in the status look, and in the
  // light setup ends with, while setup's own judgement of the fresh folder stands.
  fs::remove(folder / "pelorin-files.json");
  const std::string red =
      "status: Red: the app's own files changed since it was built: missing pelorin-files.json, the list of "
      "the app's own files\n";
  const ChildResult missing = run_program(pelorin, {"--status"}, home.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, red);
  TempFolder fresh;
  const ChildResult set_up = run_program(pelorin, {"--setup", "--person", "P", "--agent", "A"}, fresh.path());
  EXPECT_EQ(set_up.exit_code, 0) << set_up.out << set_up.err;
  EXPECT_TRUE(set_up.out.ends_with(red)) << set_up.out;
}

// The build's program runs from source, on a machine without the window's library (where the
// build made the window's object, the window start program tests remove it from a copy instead).
TEST(ProgramFromSource, WithoutAWindowLibraryTheWindowStartsNothing) {
  if (!window_library_missing_here(fs::path(PELORIN_PROGRAM).parent_path()))
    GTEST_SKIP() << "the window's object is built beside the program here";
  TempFolder home;
  ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "P", "--agent", "A"}, home.path()).exit_code, 0);
  const fs::path engine = home.path() / ".local/share/pelorin";
  const std::vector<std::string> before = entries_under(engine);
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, std::vector<std::string>{"--background"}}) {
    const ChildResult run = run_program(PELORIN_PROGRAM, words, home.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out,
              "Pelorin has no window on this system: the window needs a window library this build does not have. "
              "Nothing was started. To seal writes, run this program again with --watch in a terminal; with --status "
              "it prints the light once.\n");
    EXPECT_EQ(run.err, "");
  }
  // No lock file, no show request, nothing else written.
  EXPECT_FALSE(fs::exists(engine / "app.lock"));
  EXPECT_FALSE(fs::exists(engine / "show.request"));
  EXPECT_EQ(entries_under(engine), before);
  // The grey line gives the terminal's words where the window cannot open.
  EXPECT_EQ(run_program(PELORIN_PROGRAM, {"--status"}, home.path()).out, NO_AGENT_HERE);
}

}  // namespace
}  // namespace desktop::testing
