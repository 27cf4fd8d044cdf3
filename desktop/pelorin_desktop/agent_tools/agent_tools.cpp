/*
 * Looks on disk for the agent tools that can be connected and puts into words what connecting one
 * would do; it reads files and writes none. detect builds the list afresh from the home and
 * project folders at each call, and find_tool runs it again and matches the id, so a tool that has
 * gone since the window last showed it is refused. No state is kept between calls. A Tool holds
 * what was seen when it was detected, while adds and info look at its files again when asked.
 */
#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;

// Whether a plain file is at the path, links followed as the system follows them.
bool is_file(const fs::path& path) {
  std::error_code ec;
  const auto look = look_following(path, ec);
  return !ec && look && look->kind == EntryLook::Kind::plain;
}

// The same, with a failure to look counted as there.
bool is_file_or_unknown(const fs::path& path) {
  std::error_code ec;
  const auto look = look_following(path, ec);
  if (ec) return true;
  return look && look->kind == EntryLook::Kind::plain;
}

std::string last_name(const fs::path& folder) { return folder.filename().string(); }

std::string settings_note(const fs::path& settings) {
  if (!is_file(settings))
    return "settings file: " + settings.string() + " (not there yet; Connect asks, then creates it)";
  try {
    const auto bytes = read_outside(settings);
    // The file can vanish between the look above and this read, so its absence is handled a second
    // time.
    if (!bytes) return "settings file: " + settings.string() + " (not there yet; Connect asks, then creates it)";
    const nlohmann::json value = strict_json(text_of(settings, *bytes));
    // The count covers entries of every event list, whoever wrote them: lists of 2 and 1 entries
    // give 3. A file whose top level or hooks value is not an object counts as 0.
    std::size_t count = 0;
    if (value.is_object()) {
      const auto hooks = value.find("hooks");
      if (hooks != value.end() && hooks->is_object()) {
        for (const auto& list : *hooks) {
          if (list.is_array()) count += list.size();
        }
      }
    }
    return "settings file: " + settings.string() + ", " + std::to_string(count) + " hook entries now";
  } catch (const Error&) {
    // A failed read and text that is not strict JSON both end here as a note, so one bad settings
    // file does not stop detection of the other tools.
    return "settings file: " + settings.string() + " cannot be read; Connect will refuse until it can";
  }
}

Tool claude_code(const fs::path& home, System system) {
  Tool tool;
  tool.id = std::string(CLAUDE_CODE);
  tool.name = "Claude Code";
  const fs::path folder = home / ".claude";
  tool.instructions = folder / "CLAUDE.md";
  tool.settings = folder / "settings.json";
  tool.also = {folder / "settings.local.json"};
  if (!is_folder(folder)) {
    // The tool is still listed, with its id and paths filled in, so the page can show it and
    // find_tool can refuse it by name.
    tool.found = false;
    tool.notes.push_back("not found: there is no " + folder.string());
    return tool;
  }
  tool.notes.push_back("instructions file: " + tool.instructions.string() +
                       (is_file(tool.instructions) ? "" : " (not there yet; Connect creates it)"));
  tool.notes.push_back(settings_note(*tool.settings));
  for (const fs::path& candidate : claude_program_candidates(home, system)) {
    if (!is_plain_file(candidate)) continue;
    tool.programs.push_back(candidate);
    tool.notes.push_back("program file: " + candidate.string());
  }
  if (tool.programs.empty()) {
    tool.notes.emplace_back("program file: not found in its usual places, so the guard keeps only its files");
  } else {
    // The candidates were tried in search order, so the front one is the preferred program.
    tool.program = tool.programs.front();
  }
  return tool;
}

void add_project_tools(std::vector<Tool>& tools, const fs::path& folder) {
  const std::string shown = last_name(folder);
  Tool pointer;
  // The folder stands last in the id because find_tool reads it back from there. It is the
  // resolved path from usable_project, so one folder reached by two routes has one id.
  pointer.id = "agents_md|" + folder.string();
  pointer.name = std::string(AGENTS_MD) + " in " + shown;
  pointer.instructions = folder / std::string(AGENTS_MD);
  pointer.notes.push_back("pointer file: " + pointer.instructions.string() +
                          (is_file(pointer.instructions) ? "" : " (not there yet; Connect creates it)"));
  // Listed even when the file is missing, since Connect can create it; the rules files below are
  // listed only when something is found at their path.
  tools.push_back(std::move(pointer));
  for (const RulesFile& rules : RULES_FILES) {
    const fs::path file = folder / rules.file;
    std::error_code ec;
    const auto look = look_following(file, ec);
    if (ec || !look) continue;
    Tool tool;
    tool.id = std::string("rules|") + rules.file + "|" + folder.string();
    tool.name = std::string(rules.tool) + " in " + shown;
    tool.instructions = file;
    tool.notes.push_back("rules file: " + file.string());
    tools.push_back(std::move(tool));
  }
}

std::string joined_hook_words() {
  std::string listed;
  for (std::size_t i = 0; i < HOOK_WORDS.size(); ++i) {
    // Three words come out as "a, b, and c"; the last one, where i + 1 equals the size, gets the
    // "and".
    if (i > 0) listed += i + 1 == HOOK_WORDS.size() ? ", and " : ", ";
    listed += HOOK_WORDS[i].second;
  }
  return listed;
}

}  // namespace

std::optional<fs::path> usable_project(const std::optional<fs::path>& project) {
  if (!project || project->empty() || !project->is_absolute() || !is_folder(*project)) return std::nullopt;
  std::error_code ec;
  // Resolving links gives the folder a single spelling, which the tool ids depend on. A folder
  // that goes away before this call counts as no project.
  fs::path resolved = fs::canonical(*project, ec);
  if (ec) return std::nullopt;
  return resolved;
}

std::vector<fs::path> claude_program_candidates(const fs::path& home, System system) {
  const char* suffix = system == System::windows ? ".exe" : "";
  return {home / ".local" / "bin" / (std::string("claude") + suffix),
          home / ".claude" / "local" / (std::string("claude") + suffix)};
}

// A missing home or an unusable project adds nothing to the list and is not an error, so the
// result can be empty.
std::vector<Tool> detect(const std::optional<fs::path>& home, const std::optional<fs::path>& project, System system) {
  std::vector<Tool> tools;
  if (home) tools.push_back(claude_code(*home, system));
  if (const auto folder = usable_project(project)) add_project_tools(tools, *folder);
  return tools;
}

Tool find_tool(const std::string& id, const std::optional<fs::path>& home, const std::optional<fs::path>& project,
               System system) {
  std::optional<fs::path> where = project;
  // The folder named in the id replaces the project handed in, so a tool can be found after
  // another project was picked. For "rules|GEMINI.md|/w/app" the search runs in /w/app. That
  // folder passes through usable_project again, so an id whose folder is gone, or now resolves
  // elsewhere, matches nothing.
  if (id.starts_with("agents_md|") || id.starts_with("rules|")) where = fs::path(id.substr(id.rfind('|') + 1));
  for (Tool& tool : detect(home, where, system)) {
    if (tool.id != id) continue;
    if (!tool.found) throw ConnectError(tool.name + " was not found on this computer");
    // tool refers to an element of the list that lives until the loop ends, so it is moved out; a
    // plain return would copy it.
    return std::move(tool);
  }
  throw ConnectError("no tool " + python_repr(id) + " was found");
}

Tool find_tool_sent(const nlohmann::json& id, const std::optional<fs::path>& home,
                    const std::optional<fs::path>& project, System system) {
  // Checked first because get<std::string> on another JSON type raises the JSON library's own
  // exception, not a ConnectError.
  if (!id.is_string()) throw ConnectError("no tool was named");
  return find_tool(id.get<std::string>(), home, project, system);
}

std::string Tool::adds() const {
  // When the look fails the file is taken to be there, so the text does not promise to create a
  // file that may already exist.
  const bool there = is_file_or_unknown(instructions);
  const std::string shown = instructions.string() + (there ? "" : " (not there yet, so Connect creates it)");
  if (!settings) {
    return "Connecting " + name + " adds a short pointer to its instructions file, " + shown +
           ", so it reads this folder every time it wakes. Disconnect takes it out again." +
           (there ? " The file is backed up first." : "");
  }
  // Stays empty when the settings already have a hooks key, because Connect then has no question
  // to ask first.
  std::string then;
  try {
    const auto bytes = read_outside(*settings);
    if (!bytes) {
      then =
          " That file is not there yet, so Connect asks you first, showing the exact file it would create holding "
          "the checks, before creating it.";
    } else if (!load_settings(*settings, bytes).contains("hooks")) {
      then = " That file has no hooks block yet, so Connect asks you first, showing the exact block, before adding it.";
    }
  } catch (const Error&) {
    // The failure becomes part of the paragraph, so the page can still describe a tool whose
    // settings cannot be read.
    then = " Connect cannot read that file as it is, so it will say why and write nothing.";
  }
  return "Connecting " + name +
         " adds two things, and Disconnect takes both out again: a short block in its global instructions file, " +
         shown + ", so it reads this folder every time it wakes; and checks in its settings file, " +
         settings->string() + ": " + joined_hook_words() + "." + then + " Every file already there is backed up first.";
}

// connected comes from the caller, since a Tool does not know the connection record. adds reads
// the disk during this call, while found and notes date from detection, so the two can differ if
// files changed in between.
nlohmann::ordered_json Tool::info(bool connected) const {
  nlohmann::ordered_json shown = nlohmann::ordered_json::object();
  shown["adds"] = adds();
  shown["id"] = id;
  shown["name"] = name;
  shown["file"] = instructions.string();
  // The key is present for every tool, with null for one without a settings file.
  shown["settings"] = settings ? nlohmann::ordered_json(settings->string()) : nlohmann::ordered_json(nullptr);
  shown["found"] = found;
  shown["connected"] = connected;
  shown["notes"] = notes;
  return shown;
}

}  // namespace desktop::connect
