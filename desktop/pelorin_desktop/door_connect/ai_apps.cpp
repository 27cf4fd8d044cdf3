/*
 * Works from one fixed table of apps: app() finds the row for an id, or refuses it, and that row
 * decides the configuration paths, the text to paste and the add command. Paths are put together
 * as text for the system the caller names, not the one the program runs on, so Windows paths can
 * be worked out on Linux. Entries and quoted strings come from shared JSON helpers, so the forms
 * agree on how a command and its arguments are written. Add commands end in shell_line, which
 * quotes for the named system or gives nothing.
 */
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/config_json.h"
#include "desktop/pelorin_desktop/platform/quoted_command_line.h"
#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::door_connect {
namespace {

// Sets just the three fields every app needs; the rest keep App's defaults, so top_key stays
// mcpServers and both flags stay false unless make_apps changes them.
App row(std::string id, std::string name, std::string how) {
  App made;
  made.id = std::move(id);
  made.name = std::move(name);
  made.how = std::move(how);
  return made;
}

App with_restart(App made, std::string restart) {
  made.restart = std::move(restart);
  return made;
}

App with_paste(App made, std::string paste) {
  made.paste = std::move(paste);
  return made;
}

// The order of the push_back calls is the order apps() and app_ids() show. The ids are matched as
// literal text in config_paths, snippet and cli_line, so renaming one means changing it there too,
// and a new json or toml row that needs no project folder must also get a place in HOME_PLACES or
// a branch of its own.
std::vector<App> make_apps() {
  const std::string vscode_restart = "In VS Code, start it from MCP: List Servers.";
  std::vector<App> all;
  all.push_back(with_restart(row("claude-desktop", "Claude Desktop", "json"),
                             "Quit Claude Desktop fully (from the tray too) and start it again."));
  App claude_code = with_restart(row("claude-code", "Claude Code (user scope, ~/.claude.json)", "json"),
                                 "Start Claude Code again and run /mcp.");
  claude_code.must_exist = true;
  claude_code.before =
      "Quit Claude Code first if it is running: it rewrites ~/.claude.json while it runs, so a change made meanwhile "
      "could be lost. If the file changes after this look, the write is refused.";
  all.push_back(claude_code);
  App project = with_restart(row("project", "A coding agent in a project folder (.mcp.json)", "json"),
                             "Start the agent again in that folder; Claude Code asks you to approve a project server.");
  project.needs_project = true;
  all.push_back(project);
  all.push_back(with_restart(row("cursor", "Cursor", "json"), "Restart Cursor."));
  all.push_back(with_restart(row("vscode", "VS Code + Copilot (~/.copilot/mcp-config.json)", "json"), vscode_restart));
  App workspace = with_restart(
      row("vscode-workspace", "VS Code + Copilot, one workspace (.vscode/mcp.json, servers)", "json"), vscode_restart);
  workspace.top_key = "servers";
  // Goes into the entry ahead of command and args, so this app's entry opens with "type": "stdio".
  workspace.extra = {{"type", "stdio"}};
  workspace.needs_project = true;
  all.push_back(workspace);
  all.push_back(with_restart(row("codex", "ChatGPT desktop / Codex (~/.codex/config.toml)", "toml"),
                             "In the ChatGPT desktop app, Settings, MCP servers, then Restart; restart Codex."));
  all.push_back(with_restart(row("lmstudio", "LM Studio", "json"), "Restart LM Studio if the tools do not show."));
  all.push_back(with_restart(row("gemini", "Gemini CLI (~/.gemini/settings.json)", "json"),
                             "Start Gemini CLI again; it connects a local server only in a folder you trust (gemini "
                             "trust)."));
  all.push_back(with_paste(row("cline", "Cline", "snippet"),
                           "Cline panel, MCP Servers, Configure; add the entry inside mcpServers. (The Cline CLI reads "
                           "~/.cline/data/settings/cline_mcp_settings.json.)"));
  all.push_back(with_paste(row("zed", "Zed", "snippet"),
                           "Zed's settings.json (Linux ~/.config/zed/settings.json; Windows "
                           "%APPDATA%\\Zed\\settings.json); add the entry inside context_servers and keep the file's "
                           "comments."));
  all.push_back(with_paste(row("goose", "Goose", "snippet"),
                           "Goose's config.yaml (Linux ~/.config/goose/config.yaml; Windows "
                           "%APPDATA%\\Block\\goose\\config\\config.yaml); add it under extensions, then restart "
                           "Goose."));
  all.push_back(with_paste(row("grok", "Grok Build CLI", "snippet"),
                           "~/.grok/config.toml, at the end; or run the grok mcp add line. Then press r in /mcps."));
  all.push_back(
      with_paste(row("jetbrains", "JetBrains AI Assistant", "snippet"),
                 "Settings | Tools | AI Assistant | Model Context Protocol; add a server and paste this, then "
                 "Apply."));
  return all;
}

// The places in the home folder of the apps that keep one file there.
const std::pair<const char*, const char*> HOME_PLACES[] = {
    {"claude-code", ".claude.json"}, {"cursor", ".cursor/mcp.json"},     {"vscode", ".copilot/mcp-config.json"},
    {"codex", ".codex/config.toml"}, {"lmstudio", ".lmstudio/mcp.json"}, {"gemini", ".gemini/settings.json"},
};

// Starting from array() matters for an app with no arguments: the result is then [] and not null,
// which is what a default-made JSON value would give.
nlohmann::ordered_json args_json(const std::vector<std::string>& args) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& arg : args) list.push_back(arg);
  return list;
}

// The entry as the app's configuration holds it: its extra fields, command, args.
nlohmann::ordered_json entry_object(const App& of, std::string_view command, const std::vector<std::string>& args) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  // The ordered type keeps fields as they were inserted, so the extras come first. An extra named
  // command or args would have its value replaced by the real one below.
  for (const auto& [field, value] : of.extra) entry[field] = value;
  entry["command"] = std::string(command);
  entry["args"] = args_json(args);
  return entry;
}

// Whether a POSIX shell takes the word as it stands. Anything outside the list, such as a space, a
// tilde or a non-ASCII byte, means quoting. An empty word passes all_of, so posix_word must deal
// with it first.
bool posix_bare(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./-_").find(c) != std::string_view::npos;
  });
}

std::string posix_word(const std::string& word) {
  // Without the quotes an empty argument would vanish from the line and shift those after it.
  if (word.empty()) return "''";
  if (posix_bare(word)) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, the quote is given
      // in double quotes, and the quoting is opened again: it's becomes 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Characters that can end, split, redirect or expand a command line. A space is not among them:
// such a word goes on to windows_command_line.
bool command_prompt_acts_on(const std::string& word) {
  return word.find_first_of("\"%!^&|<>\r\n") != std::string::npos;
}

}  // namespace

const std::vector<App>& apps() {
  // Built once, on the first call, and never changed after, so the references app() gives out stay
  // good for the rest of the run.
  static const std::vector<App> all = make_apps();
  return all;
}

std::vector<std::string> app_ids() {
  std::vector<std::string> ids;
  for (const App& each : apps()) ids.push_back(each.id);
  return ids;
}

const App& app(std::string_view id) {
  for (const App& each : apps()) {
    if (each.id == id) return each;
  }
  std::string ids;
  for (const App& each : apps()) ids += (ids.empty() ? "" : ", ") + each.id;
  // refuse never returns, which is why no return follows. The list it shows comes from the table
  // and so keeps up with new rows.
  refuse("no app called '" + std::string(id) + "'; the apps are: " + ids);
}

bool is_windows(std::string_view platform) { return platform == WINDOWS; }
// A prefix is enough here, so "linux2" counts as Linux, while Windows must match exactly.
bool is_linux(std::string_view platform) { return platform.starts_with(LINUX); }

std::string joined_place(const std::string& folder, std::string_view rest, std::string_view platform) {
  const char separator = is_windows(platform) ? '\\' : '/';
  std::string tail(rest);
  // Only the tail is rewritten; the folder keeps the slashes it came with. On Windows C:\Users\a
  // and .cursor/mcp.json give C:\Users\a\.cursor\mcp.json.
  if (separator == '\\') std::replace(tail.begin(), tail.end(), '/', '\\');
  if (folder.empty()) return tail;
  const char last = folder.back();
  // A folder that already ends in a separator gets no second one: "/" and "x" give "/x". Windows
  // accepts either slash there.
  if (last == separator || (separator == '\\' && last == '/')) return folder + tail;
  return folder + separator + tail;
}

std::string folder_of_place(const std::string& place, std::string_view platform) {
  const std::size_t cut = is_windows(platform) ? place.find_last_of("\\/") : place.rfind('/');
  if (cut == std::string::npos) return "";
  // A cut at 0 means the place sits right under the root, so the root itself is kept: "/a" gives
  // "/", while "/a/b" gives "/a". With no separator at all the answer is empty.
  return cut == 0 ? place.substr(0, 1) : place.substr(0, cut);
}

std::vector<std::string> claude_packages_on_disk(const std::string& packages_folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // With an error_code a folder that is missing or cannot be opened is reported, not thrown, and
  // simply means no packages.
  std::filesystem::directory_iterator it(packages_folder, ec);
  if (ec) return found;
  for (const auto& item : it) {
    std::error_code kind_ec;
    if (item.path().filename().string().starts_with("Claude_") && item.is_directory(kind_ec)) {
      found.push_back(item.path().string());
    }
  }
  // A directory is listed in no promised order, so sorting keeps the answer the same from run to
  // run.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> config_paths(std::string_view app_id, std::string_view platform,
                                      const std::optional<std::string>& home, const std::optional<std::string>& appdata,
                                      const std::optional<std::string>& localappdata,
                                      const std::optional<std::string>& project, const PackageLister& packages) {
  const App& of = app(app_id);
  // Checked before the kind of app, so an unknown system is refused even for a snippet app, which
  // has no path to give.
  if (!is_windows(platform) && !is_linux(platform)) {
    refuse("only Windows and Linux config paths are known here, not '" + std::string(platform) + "'");
  }
  // An empty list means there is no file to write; the text comes from snippet() instead.
  if (of.how == "snippet") return {};
  if (of.needs_project) {
    if (!project || project->empty()) refuse(of.name + " needs the project folder: name it with --project");
    return {joined_place(*project, of.id == "vscode-workspace" ? ".vscode/mcp.json" : ".mcp.json", platform)};
  }
  if (of.id == "claude-desktop") {
    if (!is_windows(platform))
      return {joined_place(home.value_or(""), ".config/Claude/claude_desktop_config.json", platform)};
    // Both folders are needed, one for the ordinary place and one for the packages. An empty text
    // counts as unset, since joining under it would give a relative path.
    if (!appdata || appdata->empty() || !localappdata || localappdata->empty()) {
      refuse("Claude Desktop on Windows needs the roaming and local app data folders");
    }
    // The roaming place is first whether or not any package is found, and each package adds one
    // more: two packages make three paths.
    std::vector<std::string> places{joined_place(*appdata, "Claude/claude_desktop_config.json", platform)};
    std::vector<std::string> found =
        (packages ? packages : claude_packages_on_disk)(joined_place(*localappdata, "Packages", platform));
    // A lister handed in may answer in any order, so the sort is repeated here.
    std::sort(found.begin(), found.end());
    for (const std::string& package : found) {
      places.push_back(joined_place(package, "LocalCache/Roaming/Claude/claude_desktop_config.json", platform));
    }
    return places;
  }
  for (const auto& [id, place] : HOME_PLACES) {
    if (of.id == id) return {joined_place(home.value_or(""), place, platform)};
  }
  // Reached when a row has no place known above, which is a mistake in the table and not in the
  // input. A std::logic_error is not among the expected failures, so expected_failure does not let
  // it pass as one.
  throw std::logic_error("no configuration place for " + of.id);
}

std::optional<std::string> default_store(std::string_view platform, const std::optional<std::string>& localappdata) {
  if (is_windows(platform)) {
    // Without this an empty folder would turn into the relative path PelorinDoor\store.
    if (!localappdata || localappdata->empty()) return std::nullopt;
    return joined_place(*localappdata, "PelorinDoor/store", platform);
  }
  if (is_linux(platform)) return std::nullopt;
  refuse("only Windows and Linux config paths are known here, not '" + std::string(platform) + "'");
}

std::string json_string(std::string_view text) {
  return dump_json(nlohmann::ordered_json(std::string(text)), ORDERED_LINE_RAW);
}

std::string toml_table(std::string_view server_name, std::string_view command, const std::vector<std::string>& args) {
  std::string joined;
  // json_string gives at least its two quotes, so joined is empty only before the first argument,
  // even when that argument is empty: "a" and "" give "a", "".
  for (const std::string& arg : args) joined += (joined.empty() ? "" : ", ") + json_string(arg);
  // TOML basic strings share JSON's quotes and backslash escapes, so C:\x is written "C:\\x" in
  // both. The server name goes in unquoted and must therefore be a bare key: letters, digits,
  // dashes and underscores.
  return "[" + std::string(TOML_TABLE) + "." + std::string(server_name) + "]\ncommand = " + json_string(command) +
         "\nargs = [" + joined + "]\n";
}

std::string snippet(std::string_view app_id, std::string_view command, const std::vector<std::string>& args) {
  const App& of = app(app_id);
  if (of.id == "codex" || of.id == "grok") return toml_table(SERVER_NAME, command, args);
  if (of.id == "goose") {
    // The leading spaces are the YAML nesting and must stay as they are. YAML reads a JSON string
    // or list as a value, so the command and the arguments need no quoting of their own.
    return std::string("extensions:\n  ") + SERVER_NAME + ":\n    name: " + SERVER_NAME +
           "\n    type: stdio\n    cmd: " + json_string(command) +
           "\n    args: " + dump_json(args_json(args), ORDERED_LINE_RAW) + "\n    enabled: true\n";
  }
  nlohmann::ordered_json servers = nlohmann::ordered_json::object();
  if (of.id == "zed") {
    // The table's row is shared and const, so the extras are cleared on a copy; the entry then
    // holds command and args alone.
    App plain = of;
    plain.extra.clear();
    servers[SERVER_NAME] = entry_object(plain, command, args);
    return dump_config_json(nlohmann::ordered_json{{"context_servers", servers}});
  }
  servers[SERVER_NAME] = entry_object(of, command, args);
  nlohmann::ordered_json whole = nlohmann::ordered_json::object();
  // The key comes from the row: servers for the VS Code workspace, mcpServers for the others that
  // get here.
  whole[of.top_key] = servers;
  return dump_config_json(whole);
}

std::optional<std::string> cli_line(std::string_view app_id, std::string_view command,
                                    const std::vector<std::string>& args, std::string_view platform) {
  const App& of = app(app_id);
  // The caller's own words are kept apart from the fixed ones, because they are what shell_line
  // vets on Windows.
  std::vector<std::string> given{std::string(command)};
  given.insert(given.end(), args.begin(), args.end());
  std::vector<std::string> words;
  if (of.id == "claude-code") {
    // The closing "--" ends the options, so an argument of the server that starts with a dash is
    // not taken as one of the app's.
    words = {"claude", "mcp", "add", "--transport", "stdio", "--scope", "user", SERVER_NAME, "--"};
  } else if (of.id == "codex" || of.id == "grok") {
    words = {of.id, "mcp", "add", SERVER_NAME, "--"};
  } else if (of.id == "vscode") {
    nlohmann::ordered_json word = nlohmann::ordered_json::object();
    word["name"] = SERVER_NAME;
    word["type"] = "stdio";
    word["command"] = std::string(command);
    word["args"] = args_json(args);
    // The JSON word is full of double quotes, which the Windows check turns down. Vetting given
    // instead checks the command and arguments before JSON adds its quotes.
    return shell_line({"code", "--add-mcp", dump_json(word, ORDERED_LINE_RAW)}, platform, given);
  } else {
    return std::nullopt;
  }
  words.insert(words.end(), given.begin(), given.end());
  return shell_line(words, platform, given);
}

std::optional<std::string> shell_line(const std::vector<std::string>& words, std::string_view platform,
                                      const std::optional<std::vector<std::string>>& given) {
  std::string line;
  if (is_windows(platform)) {
    for (const std::string& word : given ? *given : words) {
      // One such character drops the whole line, since quoting would not reliably stop Command
      // Prompt from acting on it.
      if (command_prompt_acts_on(word)) return std::nullopt;
    }
    return windows_command_line(words);
  }
  // No word is turned down here, as a POSIX shell acts on nothing inside single quotes: code, "a
  // b" and an empty word give code 'a b' ''.
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + posix_word(word);
  return line;
}

}  // namespace desktop::door_connect
