// The checked live path of an engine file: paths outside the folder, the program's own names
// and links on the way are refused; anything else is the file's place in the folder.
#include "desktop/pelorin_desktop/walk/live_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/platform/temporary_folder.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

std::string live_path_refusal(const fs::path& root, std::string_view rel) {
  try {
    Engine engine(root);
    live_path(engine, rel);
  } catch (const Error& refused) {
    return refused.what();
  }
  return "(no refusal)";
}

TEST(LivePath, Refusals) {
  seal::TemporaryFolder folder("livepath");
  const fs::path root = folder.path();
  Engine engine(root);
  const struct {
    std::string rel;
    std::string sentence;
  } cases[] = {
      {"../x", "'../x' is not a path inside the engine folder"},
      {"a/../b", "'a/../b' is not a path inside the engine folder"},
      {"./a", "'./a' is not a path inside the engine folder"},
      {"a//b", "'a//b' is not a path inside the engine folder"},
      {"/a", "'/a' is not a path inside the engine folder"},
      {"a/", "'a/' is not a path inside the engine folder"},
      {"", "'' is not a path inside the engine folder"},
      {"a\\b", "'a\\\\b' is not a path inside the engine folder"},
      {"C:x", "'C:x' is not a path inside the engine folder"},
      {"it's/..", "\"it's/..\" is not a path inside the engine folder"},
      {"sealed/x", "sealed/x belongs to the app, not to the engine files"},
      {"jobs", "jobs belongs to the app, not to the engine files"},
      {"outside_read.json", "outside_read.json belongs to the app, not to the engine files"},
      {"backup_state.json.0123456789abcdef.pelorin-writing",
       "backup_state.json.0123456789abcdef.pelorin-writing belongs to the app, not to the engine files"},
  };
  for (const auto& c : cases) EXPECT_EQ(live_path_refusal(root, c.rel), c.sentence) << c.rel;
  EXPECT_EQ(live_path(engine, "notes/jobs"), root / "notes/jobs");
  EXPECT_EQ(live_path(engine, "Sealed"), root / "Sealed");
  EXPECT_EQ(live_path(engine, "memory/facts/a.md"), root / "memory/facts/a.md");
}

TEST(LivePath, ALinkOnTheWayIsRefusedAndLeftAlone) {
  seal::TemporaryFolder folder("livepath");
  const fs::path root = folder.path();
  fs::create_directories(root / "real");
  std::ofstream(root / "real/a.md") << "x";
  fs::create_directory_symlink(root / "real", root / "memory");
  fs::create_symlink(root / "real/a.md", root / "AGENTS.md");
  EXPECT_EQ(live_path_refusal(root, "memory/a.md"), "memory/a.md passes through a link, and a link is not followed");
  EXPECT_EQ(live_path_refusal(root, "AGENTS.md"), "AGENTS.md passes through a link, and a link is not followed");
  EXPECT_TRUE(fs::is_symlink(root / "AGENTS.md"));
}

}  // namespace
}  // namespace desktop
