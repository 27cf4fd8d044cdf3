// The desktop's door link over a stand-in install: the preview a yes must match, the answer
// that names what was written when a later file is refused, and the list of apps.
#include "desktop/pelorin_desktop/door_connect/door_link.h"

#include "desktop/pelorin_desktop/door_connect/config_file.h"
#include "door_fixture.h"

namespace desktop::door_connect::testing {
namespace {

// Prepares the inputs of connect_app and info from the temporary folders that DoorFolder makes
// before each test, so the paths handed over lie under the test's own root and not in a real home.
class DoorLink : public DoorFolder {
 protected:
  // Both Windows folders start out absent, so a test that asks for "win32" fills in the ones it
  // needs. The platform is plain text, which lets the Windows paths be tried on another system.
  DoorContext context(const std::string& platform = "linux") const {
    DoorContext c;
    c.platform = platform;
    c.folders = AppFolders{.home = home().string(), .appdata = std::nullopt, .localappdata = std::nullopt};
    c.running = running();
    return c;
  }
  // The confirm callback gives a fixed answer. With false, connect_app only reports what it would
  // change; with true it may write. No expectation is set here, so a test that wants the yes held
  // to a look adds expect and expect_entry itself.
  ConnectAppRequest request(const std::string& app_id, bool yes) const {
    ConnectAppRequest r;
    r.app_id = app_id;
    r.store = store();
    r.confirm = [yes](const std::string&) { return yes; };
    return r;
  }
  // Turns the answer of a look into what a later yes is held to: each config path is mapped to the
  // hash the file had at the look.
  static Expect expect_of(const nlohmann::ordered_json& answer) {
    Expect shown;
    for (const auto& file : answer["files"]) {
      shown[file["config"].get<std::string>()] = Shown{.sha256 = file["sha256"].get<std::string>(), .backup = {}};
    }
    return shown;
  }
};

// One yes request is reused with a single expectation wrong at a time: the file's hash, then its
// path, then the entry. The last call has all of them right and is the one that writes.
TEST_F(DoorLink, AYesWritesOnlyWhatTheLookShowed) {
  const fs::path config = home() / ".gemini" / "settings.json";
  write_text(config, R"({"theme": "dark"})");
  const nlohmann::ordered_json look = connect_app(request("gemini", false), context());
  ASSERT_TRUE(look["ok"].get<bool>()) << look.dump();
  EXPECT_FALSE(look["files"][0]["written"].get<bool>());
  EXPECT_EQ(look["files"][0]["key"], "mcpServers");

  // The file changed after the look.
  write_text(config, R"({"theme": "light"})");
  ConnectAppRequest yes = request("gemini", true);
  // These hashes belong to the "dark" text while the file now holds "light", so the yes is
  // refused.
  yes.expect = expect_of(look);
  yes.expect_entry = look["files"][0]["entry"];
  nlohmann::ordered_json answer = connect_app(yes, context());
  EXPECT_FALSE(answer["ok"].get<bool>());
  EXPECT_EQ(answer["error"], config.string() +
                                 " changed since the preview (the app may be running and writing it), so it was not "
                                 "written. Quit the app, then look at what changes again.");
  EXPECT_EQ(read_text(config), R"({"theme": "light"})");

  // A look that showed another file.
  yes.expect = Expect{{(home() / "other.json").string(), Shown{.sha256 = "x", .backup = {}}}};
  // The refusal names settings.json, the file about to be written, because that path is missing
  // from expect.
  answer = connect_app(yes, context());
  EXPECT_EQ(answer["error"], config.string() + " was not in the change shown; nothing was written. Look again.");

  // A look that showed another entry.
  const nlohmann::ordered_json again = connect_app(request("gemini", false), context());
  // The hash is taken afresh from the "light" file, so it matches and the entry is the only thing
  // left to differ.
  yes.expect = expect_of(again);
  yes.expect_entry = nlohmann::ordered_json{{"command", "/other"}, {"args", {"--root", store()}}};
  answer = connect_app(yes, context());
  EXPECT_EQ(answer["error"], "the entry is not the one shown (now " + door().string() + " --root " + store() +
                                 "); nothing was written. Look again.");
  EXPECT_EQ(read_text(config), R"({"theme": "light"})");

  yes.expect_entry = again["files"][0]["entry"];
  answer = connect_app(yes, context());
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_TRUE(answer["files"][0]["written"].get<bool>());
}

// One app has two config files here. The first can be created and the second is refused, so the
// answer is not ok and yet has to tell that a file was written.
TEST_F(DoorLink, ALaterRefusalNamesWhatWasWritten) {
  // Claude Desktop's two places on Windows, laid out under this folder with Windows names.
  DoorContext windows = context("win32");
  const std::string roaming = (root() / "Roaming").string();
  const std::string local = (root() / "Local").string();
  windows.folders = AppFolders{.home = home().string(), .appdata = roaming, .localappdata = local};
  const std::string package = local + "\\Packages\\Claude_x";
  // The lookup ignores its argument and returns this one package folder, which gives the second
  // config path.
  windows.packages = [package](const std::string&) { return std::vector<std::string>{package}; };
  const std::string first = roaming + "\\Claude\\claude_desktop_config.json";
  const std::string second = package + "\\LocalCache\\Roaming\\Claude\\claude_desktop_config.json";
  // On a POSIX system a backslash is an ordinary character in a name, so this makes one folder
  // called "Roaming\Claude" directly under the root.
  fs::create_directories(roaming + "\\Claude");
  fs::create_directories(package + "\\LocalCache\\Roaming\\Claude");
  // An array is valid JSON but not an object, so the refusal comes from the shape of the content
  // and not from a parse failure.
  write_text(second, "[]");
  std::vector<std::string> printed;
  ConnectAppRequest both = request("claude-desktop", true);
  both.show = [&printed](const std::string& line) { printed.push_back(line); };
  const nlohmann::ordered_json answer = connect_app(both, windows);
  ASSERT_FALSE(answer["ok"].get<bool>());
  const std::string sentence = second + " does not hold a JSON object; refusing to touch it.";
  const std::string error = answer["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with(sentence)) << error;
  EXPECT_TRUE(error.ends_with("\nWritten: " + first + "\nNot written: " + second + " (refused)")) << error;
  EXPECT_EQ(answer["written"], nlohmann::ordered_json::array({first}));
  EXPECT_EQ(answer["refused"][0]["config"], second);
  // Empty because the refused file was the last of the two; nothing came after it.
  EXPECT_EQ(answer["not_tried"], nlohmann::ordered_json::array());
  EXPECT_TRUE(fs::exists(first));
  // Must stop the test here: with fewer than two lines, the unsigned size() - 2 below would wrap
  // round and index out of range.
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed[printed.size() - 2], "refused: " + error);
  EXPECT_EQ(printed.back(), "Quit Claude Desktop fully (from the tray too) and start it again.");
  EXPECT_EQ(answer["lines"].size(), printed.size());
}

TEST_F(DoorLink, InfoListsTheAppsOnKnownSystems) {
  const nlohmann::ordered_json linux_info = info(context());
  EXPECT_TRUE(linux_info["ok"].get<bool>());
  EXPECT_EQ(linux_info["apps"].size(), 14u);
  EXPECT_EQ(linux_info["store"], "");
  // Position 9 also pins the order of the list. The paste text is taken from app("cline"), so a
  // change of its wording does not break this check.
  EXPECT_EQ(linux_info["apps"][9], (nlohmann::ordered_json{{"id", "cline"},
                                                           {"name", "Cline"},
                                                           {"writes", false},
                                                           {"needs_project", false},
                                                           {"restart", ""},
                                                           {"paste", app("cline").paste}}));
  DoorContext windows = context("win32");
  // Only the local folder is filled in, so the store path asserted next has to come from it, with
  // "\PelorinDoor\store" added.
  windows.folders->localappdata = "C:\\Users\\Ann\\AppData\\Local";
  EXPECT_EQ(info(windows)["store"], "C:\\Users\\Ann\\AppData\\Local\\PelorinDoor\\store");
  const nlohmann::ordered_json mac = info(context("darwin"));
  EXPECT_FALSE(mac["ok"].get<bool>());
  EXPECT_EQ(mac["error"], "only Windows and Linux config paths are known here, not 'darwin'");
  // A refused platform still gives an empty array, so a caller can loop over apps without checking
  // for the key.
  EXPECT_EQ(mac["apps"], nlohmann::ordered_json::array());
}

}  // namespace
}  // namespace desktop::door_connect::testing
