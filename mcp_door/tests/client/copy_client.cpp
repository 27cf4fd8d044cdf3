// The one-time copy as the door runs it at its start: only pins copied out, once, with the
// note; and a start killed during the copy leaves no folder that looks complete.
#include <signal.h>

#include "client_fixture.h"

namespace door_testing {
namespace {

using nlohmann::ordered_json;

class DoorCopy : public ClientTest {};

TEST_F(DoorCopy, AStartCopiesThePinsOutOnceAndNotAgain) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  pin(store, store / "pins");
  std::string pin_name;
  for (const auto& entry : fs::directory_iterator(store / "pins")) pin_name = entry.path().filename().string();
  write_file(store / "pins" / (fs::path(pin_name).stem().string() + ".head.json"), "{}");
  write_file(store / "pins" / "other.json", "{}");
  client().start(store);
  ordered_json stopped = client().stop();
  EXPECT_EQ(stopped["stderr"], "");
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(scratch / "pins_copied")) copied.push_back(entry.path().filename());
  EXPECT_EQ(copied, std::vector<std::string>{pin_name});
  const auto note = nlohmann::json::parse(read_file(store / "outside_copy.json"));
  EXPECT_EQ(note["pins"]["copied"], 1);
  EXPECT_EQ(note["pins"]["skipped"], nlohmann::json::array());
  fs::remove(store / "outside_copy.json");
  client().start(store);
  client().stop();
  EXPECT_FALSE(fs::exists(store / "outside_copy.json"));
}

TEST_F(DoorCopy, AStartKilledDuringTheCopyNeverLeavesAFolderThatLooksComplete) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  constexpr int PINS = 300;
  for (int i = 0; i < PINS; ++i) write_file(store / "pins" / ("pin-" + std::to_string(100000 + i) + ".json"), "{}");
  // The door, with its input held open so it stays, killed as soon as its copy has begun.
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  std::vector<std::string> words = {DOOR_PROGRAM, "--root", store.string()};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_with({});
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, DOOR_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  const auto copying = [&] {
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      if (entry.path().filename().string().rfind("pins_copied.copying-", 0) == 0) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!copying() && !fs::exists(scratch / "pins_copied") && std::chrono::steady_clock::now() < deadline)
    ::usleep(200);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in[1]);
  // Whatever the moment of the kill: the target folder is either not there, or whole.
  if (fs::exists(scratch / "pins_copied")) {
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "pins_copied"), fs::directory_iterator()), PINS);
  } else {
    EXPECT_TRUE(copying()) << "the cut-short copy stays beside the target";
    // The next start makes the copy whole.
    client().start(store);
    client().stop();
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "pins_copied"), fs::directory_iterator()), PINS);
  }
}

}  // namespace
}  // namespace door_testing
