// The first controller: its folders, the light over the engine folder's verdict, the bound on
// changes left unsealed, and refresh around a seal pass handed in.
#include "desktop/pelorin_desktop/controller/controller.h"

#include <gtest/gtest.h>

#include <future>

#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "memory_store_fixture.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// A folder's green as the light shows it while no agent tool is connected.
Status no_agent(std::string_view folder) {
  return Status::grey(std::string(NO_AGENT) + "; " + std::string(NO_AGENT_TERMINAL) + "; " +
                      std::string(NO_AGENT_NOT_GREEN_TERMINAL) + "; " + std::string(folder));
}

class ControllerTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      if (!std::filesystem::exists(root() / rel))
        seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
  }
  ControllerInputs inputs() {
    return {.engine = {&engine(), ""}, .clock = &clock, .monotonic = [this] { return mono; }};
  }
  FixedClock clock{std::chrono::system_clock::now()};
  double mono = 1000;
};

TEST(ControllerFolders, TheSystemsFoldersFromHome) {
  TempFolder home;
  EntryFolders folders(FolderSource{.home_setting = home.path().string()}, {});
  Controller controller(controller_inputs(folders));
  ASSERT_TRUE(controller.engine());
  EXPECT_EQ(controller.engine()->root(), home.path() / ".local/share/pelorin");
  EXPECT_EQ(controller.home(), home.path());
  EXPECT_EQ(controller.check(), Status::grey("not set up yet"));
  EXPECT_EQ(controller.folder_status(), Status::grey("not set up yet"));
  // An engine folder given switches off the look for a home folder.
  Engine e(home.path() / "e");
  Controller given({.engine = {&e, ""}});
  EXPECT_FALSE(given.home());
  EXPECT_EQ(given.home_error(), "no home folder was given");
}

TEST_F(ControllerTest, TheFolderVerdictOnTheBoard) {
  Controller controller(inputs());
  EXPECT_EQ(controller.folder_status(), Status::grey("not checked yet"));
  EXPECT_EQ(controller.refresh(), no_agent(ENGINE_GREEN));
  EXPECT_EQ(controller.board().status(), no_agent(ENGINE_GREEN));
  EXPECT_EQ(controller.checked_at(), clock.now());
  // The always-held files wait for the person.
  put("rules/rules.json", "{\"v\": 1, \"rules\": []}\n");
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: rules/rules.json"));
  seal_now(engine(), "rules/rules.json", std::nullopt, "person");
  // A folder check that fails is amber, unless what it can still read is red on its own: here
  // the sealed engine.json is no longer a file.
  std::filesystem::remove(root() / "engine.json");
  std::filesystem::create_directory(root() / "engine.json");
  const Status failed = controller.check();
  EXPECT_EQ(failed, Status::red("removed from the engine folder after it was sealed: engine.json"));
  EXPECT_EQ(controller.folder_status(), failed);
}

TEST_F(ControllerTest, AChangeLeftUnsealedTurnsRedAfterFiveMinutes) {
  Controller controller(inputs());
  controller.watched_elsewhere = true;
  put("RESUME.md", "edited\n");
  EXPECT_EQ(controller.check(), Status::amber("changed, not yet sealed: RESUME.md"));
  // The wall sighting is kept to the whole second, as the held note writes it.
  mono += 299;
  clock.set(clock.now() + 299s);
  EXPECT_EQ(controller.check(), Status::amber("changed, not yet sealed: RESUME.md"));
  mono += 62;
  EXPECT_EQ(controller.check(), Status::red("changed and not sealed in time: RESUME.md (for 6 minutes)"));
  // A wall clock set back cannot keep it amber; sealed, the sighting is forgotten.
  seal_now(engine(), "RESUME.md", std::nullopt, "watcher");
  EXPECT_EQ(controller.check(), no_agent(ENGINE_GREEN));
  put("RESUME.md", "again\n");
  EXPECT_EQ(controller.check(), Status::amber("changed, not yet sealed: RESUME.md"));
}

TEST_F(ControllerTest, RefreshRunsThePassUnderTheAppLock) {
  int passes = 0;
  ControllerInputs given = inputs();
  given.seal_pass = [&](Controller& c) {
    // Another thread finds the app lock held.
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                   const bool had = c.app_lock().try_lock();
                   if (had) c.app_lock().unlock();
                   return had;
                 }).get());
    ++passes;
    seal_now(engine(), "RESUME.md", std::nullopt, "watcher");
  };
  Controller controller(std::move(given));
  put("RESUME.md", "edited\n");
  EXPECT_EQ(controller.refresh(), no_agent(ENGINE_GREEN));
  EXPECT_EQ(passes, 1);
}

}  // namespace
}  // namespace desktop::testing
