// The apps the connect step knows: their places on both systems, the entry's text for each,
// and the command lines for a shell. Expected bytes were worked out with python3's json,
// shlex.quote and subprocess.list2cmdline.
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::door_connect {
namespace {

// The path holds a space, so a shell line has to quote it, while the JSON, TOML and YAML snippets
// carry it as one string.
const std::string COMMAND = "/opt/pel orin/pelorin-seal-mcp";
const std::vector<std::string> ARGS = {"--root", "/srv/store & co/\xC3\xBC"};

// Turns a refusal into text that EXPECT_EQ can compare. A call that returns gives "(no refusal)",
// so a missing throw shows up as a plain mismatch; an exception that is not an Error passes
// through and fails the test.
std::string refusal_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no refusal)";
}

TEST(DoorApps, TableHoldsTheFourteenAppsInOrder) {
  // The order counts, not only the set: the refusal for an unknown id lists the same ids in the
  // same order, so a new app changes both expectations here.
  EXPECT_EQ(app_ids(), (std::vector<std::string>{"claude-desktop", "claude-code", "project", "cursor", "vscode",
                                                 "vscode-workspace", "codex", "lmstudio", "gemini", "cline", "zed",
                                                 "goose", "grok", "jetbrains"}));
  EXPECT_EQ(refusal_of([] { app("zzz"); }),
            "no app called 'zzz'; the apps are: claude-desktop, claude-code, project, cursor, vscode, "
            "vscode-workspace, codex, lmstudio, gemini, cline, zed, goose, grok, jetbrains");
  // Only the VS Code workspace has a field of its own and another top key.
  for (const App& each : apps()) {
    // Both sides are booleans: extra must be empty exactly when the id is not the workspace's, so
    // one line checks the exception and the rule for the others.
    EXPECT_EQ(each.extra.empty(), each.id != "vscode-workspace") << each.id;
    EXPECT_EQ(each.top_key, each.id == "vscode-workspace" ? "servers" : "mcpServers") << each.id;
  }
  EXPECT_TRUE(app("claude-code").must_exist);
  EXPECT_FALSE(app("claude-code").before.empty());
}

// The system is passed in as a word, so both columns are checked on one host. The separators in
// the result have to follow that word and not the machine the test runs on.
TEST(DoorApps, PlacesOnLinuxAndWindows) {
  // Empty lists stand for an app that has no config path on either system; such an app is served
  // by a snippet to copy.
  struct Case {
    std::string id;
    std::vector<std::string> linux_places;
    std::vector<std::string> windows_places;
  };
  const std::vector<Case> cases = {
      {"claude-desktop",
       {"/home/ann/.config/Claude/claude_desktop_config.json"},
       {"C:\\Users\\Ann\\AppData\\Roaming\\Claude\\claude_desktop_config.json"}},
      {"claude-code", {"/home/ann/.claude.json"}, {"C:\\Users\\Ann\\.claude.json"}},
      {"project", {"/work/p/.mcp.json"}, {"D:\\p\\.mcp.json"}},
      {"cursor", {"/home/ann/.cursor/mcp.json"}, {"C:\\Users\\Ann\\.cursor\\mcp.json"}},
      {"vscode", {"/home/ann/.copilot/mcp-config.json"}, {"C:\\Users\\Ann\\.copilot\\mcp-config.json"}},
      {"vscode-workspace", {"/work/p/.vscode/mcp.json"}, {"D:\\p\\.vscode\\mcp.json"}},
      {"codex", {"/home/ann/.codex/config.toml"}, {"C:\\Users\\Ann\\.codex\\config.toml"}},
      {"lmstudio", {"/home/ann/.lmstudio/mcp.json"}, {"C:\\Users\\Ann\\.lmstudio\\mcp.json"}},
      {"gemini", {"/home/ann/.gemini/settings.json"}, {"C:\\Users\\Ann\\.gemini\\settings.json"}},
      {"cline", {}, {}},
      {"zed", {}, {}},
      {"goose", {}, {}},
      {"grok", {}, {}},
      {"jetbrains", {}, {}},
  };
  // A lister that finds no packages, so Claude Desktop on Windows gives its roaming file alone.
  // The packages have a test of their own below.
  const PackageLister none = [](const std::string&) { return std::vector<std::string>{}; };
  for (const Case& c : cases) {
    // The project folder is passed only to apps that need it. For the others nullopt shows that
    // their paths come from the home or app data folders.
    const bool project = app(c.id).needs_project;
    EXPECT_EQ(config_paths(c.id, "linux", "/home/ann", std::nullopt, std::nullopt,
                           project ? std::optional<std::string>("/work/p") : std::nullopt, none),
              c.linux_places)
        << c.id;
    // Roaming and local folders are both given here. Claude Desktop is the app in the table whose
    // path lies under the roaming one; the other user-level files lie under the home folder.
    EXPECT_EQ(config_paths(c.id, "win32", "C:\\Users\\Ann", "C:\\Users\\Ann\\AppData\\Roaming",
                           "C:\\Users\\Ann\\AppData\\Local",
                           project ? std::optional<std::string>("D:\\p") : std::nullopt, none),
              c.windows_places)
        << c.id;
  }
}

TEST(DoorApps, ClaudeDesktopStoreCopiesFollowTheRoamingFile) {
  std::string asked;
  // The lister notes which folder it was asked about and returns Claude_b before Claude_a. The
  // expected list has them the other way round, so the result must not depend on the order in
  // which a folder is listed.
  const PackageLister two = [&asked](const std::string& packages) {
    asked = packages;
    return std::vector<std::string>{packages + "\\Claude_b", packages + "\\Claude_a"};
  };
  EXPECT_EQ(config_paths("claude-desktop", "win32", "C:\\U", "C:\\U\\Roaming", "C:\\U\\Local", std::nullopt, two),
            (std::vector<std::string>{
                "C:\\U\\Roaming\\Claude\\claude_desktop_config.json",
                "C:\\U\\Local\\Packages\\Claude_a\\LocalCache\\Roaming\\Claude\\claude_desktop_config.json",
                "C:\\U\\Local\\Packages\\Claude_b\\LocalCache\\Roaming\\Claude\\claude_desktop_config.json"}));
  // The lister is handed the Packages folder under local app data, not the local folder itself.
  EXPECT_EQ(asked, "C:\\U\\Local\\Packages");
}

TEST(DoorApps, PlacesRefusedWithTheirSentences) {
  // Cline has no path on either known system, yet an unknown system is still refused and does not
  // come back as an empty list.
  EXPECT_EQ(refusal_of([] { config_paths("cline", "darwin", "/Users/a", std::nullopt, std::nullopt, std::nullopt); }),
            "only Windows and Linux config paths are known here, not 'darwin'");
  EXPECT_EQ(refusal_of([] { config_paths("project", "linux", "/h", std::nullopt, std::nullopt, std::nullopt); }),
            "A coding agent in a project folder (.mcp.json) needs the project folder: name it with --project");
  // The local folder is given and the roaming one is not: one missing folder is enough for the
  // refusal, and no path is made up from the home folder.
  EXPECT_EQ(refusal_of([] { config_paths("claude-desktop", "win32", "C:\\U", std::nullopt, "C:\\L", std::nullopt); }),
            "Claude Desktop on Windows needs the roaming and local app data folders");
  // A default store exists only on Windows with a known local folder. Without that folder, or on
  // Linux even with one given, the result is nullopt and the caller has to ask for a store; an
  // unknown system is refused outright.
  EXPECT_EQ(default_store("win32", "C:\\U\\AppData\\Local"), "C:\\U\\AppData\\Local\\PelorinDoor\\store");
  EXPECT_EQ(default_store("win32", std::nullopt), std::nullopt);
  EXPECT_EQ(default_store("linux", "/x"), std::nullopt);
  EXPECT_EQ(refusal_of([] { default_store("darwin", std::nullopt); }),
            "only Windows and Linux config paths are known here, not 'darwin'");
}

TEST(DoorApps, SnippetsAreTheEntryInEachAppsOwnForm) {
  // The tail the JSON snippets share, from the command line of the entry down to the closing brace
  // of the document. Each expectation below puts its own top key and opening lines before it, so
  // indentation has to match across both parts.
  const std::string json_entry =
      "      \"command\": \"/opt/pel orin/pelorin-seal-mcp\",\n      \"args\": [\n        \"--root\",\n        "
      "\"/srv/store & co/\xC3\xBC\"\n      ]\n    }\n  }\n}\n";
  // The workspace's extra field comes before command, and its top key is "servers".
  EXPECT_EQ(snippet("vscode-workspace", COMMAND, ARGS),
            "{\n  \"servers\": {\n    \"pelorin-seal-mcp\": {\n      \"type\": \"stdio\",\n" + json_entry);
  EXPECT_EQ(snippet("zed", COMMAND, ARGS), "{\n  \"context_servers\": {\n    \"pelorin-seal-mcp\": {\n" + json_entry);
  EXPECT_EQ(snippet("cline", COMMAND, ARGS), "{\n  \"mcpServers\": {\n    \"pelorin-seal-mcp\": {\n" + json_entry);
  EXPECT_EQ(snippet("jetbrains", COMMAND, ARGS), snippet("cline", COMMAND, ARGS));
  // The same table is expected for both TOML apps. The space and the ampersand need no escape
  // inside a TOML basic string, and the letter stays as raw bytes.
  const std::string table =
      "[mcp_servers.pelorin-seal-mcp]\ncommand = \"/opt/pel orin/pelorin-seal-mcp\"\nargs = [\"--root\", \"/srv/store "
      "& "
      "co/\xC3\xBC\"]\n";
  EXPECT_EQ(snippet("grok", COMMAND, ARGS), table);
  EXPECT_EQ(snippet("codex", COMMAND, ARGS), table);
  // In the YAML form the command and the arguments are double-quoted, while the fixed words stay
  // bare.
  EXPECT_EQ(snippet("goose", COMMAND, ARGS),
            "extensions:\n  pelorin-seal-mcp:\n    name: pelorin-seal-mcp\n    type: stdio\n    cmd: \"/opt/pel "
            "orin/pelorin-seal-mcp\"\n    args: [\"--root\", \"/srv/store & co/\xC3\xBC\"]\n    enabled: true\n");
  // Only the quote, the backslash and control characters are escaped; DEL and the rest stay.
  EXPECT_EQ(json_string("a\"b\\c\n\x01\x7f"), "\"a\\\"b\\\\c\\n\\u0001\x7f\"");
}

TEST(DoorApps, CommandLinesForEachShell) {
  // Only the words that need it are quoted: the door's path for its space, the store for its
  // spaces and ampersand, and --root not at all. The words after the lone -- are the door's
  // command and arguments.
  EXPECT_EQ(cli_line("claude-code", COMMAND, ARGS, "linux"),
            "claude mcp add --transport stdio --scope user pelorin-seal-mcp -- '/opt/pel orin/pelorin-seal-mcp' --root "
            "'/srv/store & co/\xC3\xBC'");
  EXPECT_EQ(cli_line("grok", "/d/door", {"--root", "/s"}, "linux"),
            "grok mcp add pelorin-seal-mcp -- /d/door --root /s");
  // An app with no command of its own gives nullopt, not an empty line.
  EXPECT_EQ(cli_line("cursor", "/d/door", {"--root", "/s"}, "linux"), std::nullopt);
  // A "%" alone needs no quotes for a POSIX shell; a single quote is closed and reopened.
  EXPECT_EQ(shell_line({"50%", "", "it's"}, "linux"), "50% '' 'it'\"'\"'s'");
  const std::string windows_door = "C:\\Program Files\\Pelorin\\pelorin-seal-mcp.exe";
  const std::vector<std::string> windows_args = {"--root", "C:\\Users\\Ann\\AppData\\Local\\PelorinDoor\\store"};
  // The JSON is one argument, so two rules stack. JSON doubles each backslash in the paths, then
  // the Windows rule puts a backslash before each inner quote. Backslashes that do not stand
  // before a quote are not doubled a second time.
  EXPECT_EQ(cli_line("vscode", windows_door, windows_args, "win32"),
            "code --add-mcp \"{\\\"name\\\": \\\"pelorin-seal-mcp\\\", \\\"type\\\": \\\"stdio\\\", \\\"command\\\": "
            "\\\"C:\\\\Program Files\\\\Pelorin\\\\pelorin-seal-mcp.exe\\\", \\\"args\\\": [\\\"--root\\\", "
            "\\\"C:\\\\Users\\\\Ann\\\\AppData\\\\Local\\\\PelorinDoor\\\\store\\\"]}\"");
  // Word by word: a space brings quotes, backslashes without a quote after them stay single, an
  // inner quote gets a backslash, and an empty word becomes a pair of quotes. In the last word the
  // trailing backslash is doubled, or it would escape the closing quote.
  EXPECT_EQ(shell_line({"a b", "c\\d\\", "e\"f", "", "x y\\"}, "win32", std::vector<std::string>{}),
            "\"a b\" c\\d\\ e\\\"f \"\" \"x y\\\\\"");
  // A path Command Prompt would act on gives no line on Windows, for every app that has one.
  for (const std::string id : {"claude-code", "codex", "vscode"}) {
    // Command Prompt expands %x% even between double quotes, so quoting the path would not keep
    // it.
    EXPECT_EQ(cli_line(id, "C:\\p%x%\\door.exe", {"--root", "C:\\s"}, "win32"), std::nullopt) << id;
    // An ampersand ends a command in Command Prompt, and the list2cmdline rule adds no quotes to a
    // word without spaces.
    EXPECT_EQ(cli_line(id, "C:\\door.exe", {"--root", "C:\\a&b"}, "win32"), std::nullopt) << id;
    // A POSIX shell takes the same word literally between single quotes, so Linux still gets a
    // line.
    EXPECT_NE(cli_line(id, "C:\\door.exe", {"--root", "C:\\a&b"}, "linux"), std::nullopt) << id;
  }
}

}  // namespace
}  // namespace desktop::door_connect
