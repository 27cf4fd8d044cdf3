// Disconnect's wait for the watcher to seal what it wrote: a watcher that is gone before the
// files are sealed ends the wait at once with the count of files still waiting.
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/app/watched_writes.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {
namespace {

class SealedWait : public EngineFolderTest {};

TEST_F(SealedWait, AWatcherThatStoppedEndsTheWaitWithTheCount) {
  Engine engine(root);
  sealed_file("connect/connections.json", "{}\n");
  const ConnectPicture before = connect_files(engine);
  put("connect/connections.json", "{\"tools\": {}}\n");
  put("connect/backups/a/backup.json", "{}\n");
  std::vector<std::string> said;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_until_sealed(engine, before, [&](const std::string& line) { said.push_back(line); }), 1);
  // No watcher holds the folder: nothing is waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(said, std::vector<std::string>{"not sealed yet: the watcher stopped before it sealed what disconnect "
                                           "wrote (2 files); start it again and keep it running until pelorin "
                                           "--status is not amber"});

  // Written and sealed alike: said at once.
  seal_copy("connect/connections.json", "{\"tools\": {}}\n");
  seal_copy("connect/backups/a/backup.json", "{}\n");
  said.clear();
  EXPECT_EQ(wait_until_sealed(engine, before, [&](const std::string& line) { said.push_back(line); }), 0);
  EXPECT_EQ(said, std::vector<std::string>{std::string(SEALED_NOW)});
}

}  // namespace
}  // namespace desktop::testing
