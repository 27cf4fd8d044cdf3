/*
 * Connects an AI app to the door, or puts its configuration back, and answers with one JSON record
 * for success and refusal alike. connect_app and undo_app run in two phases: the first settles
 * folders, app, files and the caller's expectations, and the second hands the files one by one to
 * the connect step. Both phases turn an Error into an answer, whose form depends on whether an
 * earlier file was already changed. One Said object per call gathers the lines spoken here and by
 * the step, so the answer must copy them after the last one is said.
 */
#include "desktop/pelorin_desktop/door_connect/door_link.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/config_backups.h"
#include "desktop/pelorin_desktop/door_connect/config_file.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"

namespace desktop::door_connect {
namespace fs = std::filesystem;
namespace {

// Every line said, kept in order and passed on as it is said.
class Said {
 public:
  explicit Said(Show show) : show_(std::move(show)) {}
  void operator()(const std::string& text) {
    lines_.push_back(text);
    if (show_) show_(text);
  }
  // The returned function holds this object's address, so it must not outlive the Said it came
  // from. Through it the step's own lines land in the same list, in the order they were said.
  Show as_show() {
    return [this](const std::string& text) { (*this)(text); };
  }
  nlohmann::ordered_json lines() const { return lines_; }

 private:
  Show show_;
  std::vector<std::string> lines_;
};

// Folders given outright win over the ask, and with neither the result is an empty AppFolders. The
// ask may throw, so callers keep this call inside their try block.
AppFolders folders_of(const DoorContext& context) {
  if (context.folders) return *context.folders;
  if (!context.ask_folders) return {};
  return context.ask_folders();
}

void require_step(const DoorContext& context) {
  if (!context.step_present) refuse(door_missing_sentence());
}

// The refusal is said before the lines are copied, so the sentence appears both as "error" and,
// with "refused: " in front, as the last entry of "lines".
nlohmann::ordered_json refusal_answer(const std::string& sentence, Said& said) {
  said("refused: " + sentence);
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = false;
  answer["error"] = sentence;
  answer["lines"] = said.lines();
  return answer;
}

// The error_code form makes a path that cannot be examined count as not there instead of throwing
// a filesystem exception, which the handlers for Error here are not written for.
bool folder_there(const std::string& place) {
  std::error_code ec;
  return fs::is_directory(place, ec);
}

bool file_there(const std::string& place) {
  std::error_code ec;
  return fs::exists(fs::status(place, ec));
}

// Cuts a name at its first " (", so "Editor (beta)" gives "Editor". Without one, find returns npos
// and substr keeps the whole name.
std::string short_name(const std::string& name) { return name.substr(0, name.find(" (")); }

// Chooses the configuration files to write, by one of three rules. An app marked must_exist gets
// only files already there; one with a project, or listed in MAKE_FOLDER, gets every place
// unchecked; the others get the places whose folder exists. An empty choice under the first or
// last rule is a refusal.
std::vector<std::string> targets(const App& of, const std::optional<std::string>& project, const AppFolders& folders,
                                 const DoorContext& context) {
  // The project is tested before config_paths sees it; one not given, empty, or not an existing
  // folder is refused, and the first two are reported as "none".
  if (of.needs_project && (!project || project->empty() || !folder_there(*project))) {
    refuse(of.name + " needs an existing project folder; name it with --project (got " +
           (project && !project->empty() ? *project : std::string("none")) + ")");
  }
  const std::vector<std::string> places =
      config_paths(of.id, context.platform, folders.home.value_or(""), folders.appdata, folders.localappdata, project,
                   context.packages);
  if (of.must_exist) {
    std::vector<std::string> there;
    std::copy_if(places.begin(), places.end(), std::back_inserter(there), file_there);
    if (there.empty()) {
      // front() on an empty list is undefined, hence the test for an app that has no places at
      // all.
      refuse(of.name + "'s config " + (places.empty() ? std::string() : places.front()) + " is not there; start " +
             short_name(of.name) + " once, then try again");
    }
    return there;
  }
  if (of.needs_project || std::find(std::begin(MAKE_FOLDER), std::end(MAKE_FOLDER), of.id) != std::end(MAKE_FOLDER)) {
    return places;
  }
  std::vector<std::string> there;
  std::string looked;
  for (const std::string& place : places) {
    const std::string folder = folder_of_place(place, context.platform);
    // Every folder tried is collected, found or not, so that the refusal can tell the person where
    // the search went.
    looked += (looked.empty() ? "" : ", ") + folder;
    if (folder_there(folder)) there.push_back(place);
  }
  if (there.empty()) {
    refuse(of.name + "'s settings folder is not there (looked for " + looked +
           "); is it installed, and has it run once?");
  }
  return there;
}

// An empty store counts as not given and falls through to the platform's default; when there is
// none either, the call is refused.
std::string store_of(const std::optional<std::string>& given, const AppFolders& folders, const DoorContext& context) {
  if (given && !given->empty()) return *given;
  if (const auto suggested = default_store(context.platform, folders.localappdata)) return *suggested;
  refuse("name the store folder with --store: off Windows there is no set place for it");
}

std::optional<std::string> backup_dir_of(const AppFolders& folders, const DoorContext& context) {
  try {
    return default_backup_dir(context.platform, folders.home, folders.localappdata);
  } catch (const Error&) {
    // Without the folder only a project's configuration is refused, by the step itself.
    return std::nullopt;
  }
}

// Gives the path that Expect is keyed by, so a place must pass through here before it is looked up
// there. It can throw Error, as the fallbacks in stopped allow for.
std::string real_place(const std::string& place) { return config_file(place).string(); }

// Runs over all files before the first write, so a mismatch in the last one still leaves the first
// untouched. Each file must be among those shown and have the digest it had then.
void check_preview(const std::vector<std::string>& files, const Expect& expect) {
  for (const std::string& file : files) {
    const std::string real = real_place(file);
    const auto shown = expect.find(real);
    if (shown == expect.end()) refuse(real + " was not in the change shown; nothing was written. Look again.");
    if (digest(read_bytes(real)) != shown->second.sha256)
      throw ChangedSince(changed_since_sentence(real, "the preview"));
  }
  // The loop only proves that each present file was shown. The count catches the reverse: with two
  // files shown and one found now, the loop passes and this refuses.
  if (files.size() != expect.size()) refuse("the files are not the ones shown; nothing was written. Look again.");
}

std::string joined_words(const std::vector<std::string>& words, const std::string& between) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : between) + word;
  return out;
}

// The answer of a call stopped at file k after earlier files were done.
nlohmann::ordered_json stopped(const std::string& sentence, const nlohmann::ordered_json& files,
                               const std::vector<std::string>& places, std::size_t k, bool undoing, Said& said) {
  // Only results whose flag is true count as done; a file that was handled but left unchanged
  // still appears under "files".
  std::vector<std::string> done;
  for (const auto& result : files) {
    if (result[undoing ? "restored" : "written"].get<bool>()) done.push_back(result["config"].get<std::string>());
  }
  // Resolving the link may be the very thing that failed. This runs inside the caller's catch
  // block, where a second Error would escape the operation, so the place as written is used
  // instead.
  std::string refused_path;
  try {
    refused_path = real_place(places[k]);
  } catch (const Error&) {
    refused_path = places[k];
  }
  // With four places and k = 1, the places at 2 and 3 were not tried; a call that stops at the
  // last place leaves this empty.
  std::vector<std::string> not_tried;
  for (std::size_t i = k + 1; i < places.size(); ++i) {
    try {
      not_tried.push_back(real_place(places[i]));
    } catch (const Error&) {
      not_tried.push_back(places[i]);
    }
  }
  std::string summary = sentence + "\n" + (undoing ? "Put back: " : "Written: ") + joined_words(done, "; ") + "\n" +
                        (undoing ? "Not put back: " : "Not written: ") + refused_path + " (refused)";
  for (const std::string& path : not_tried) summary += "; " + path + " (not tried)";
  // "lines" is left out of this answer on purpose of order: the caller may still say the restart
  // line and fills it in afterwards.
  said("refused: " + summary);
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = false;
  answer["error"] = summary;
  answer["files"] = files;
  if (!undoing) answer["written"] = done;
  nlohmann::ordered_json refused = nlohmann::ordered_json::object();
  refused["config"] = refused_path;
  refused["error"] = sentence;
  answer["refused"] = nlohmann::ordered_json::array({refused});
  answer["not_tried"] = not_tried;
  if (undoing) answer["restored"] = done;
  return answer;
}

}  // namespace

std::string door_missing_sentence() {
  return "the seal door is not installed with this app, so it cannot be connected; install it (build the "
         "pelorin-seal-mcp program in this source tree beside pelorin) or use the steps in DOOR_QUICKSTART.md";
}

nlohmann::ordered_json info(const DoorContext& context) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  try {
    require_step(context);
    const AppFolders folders = folders_of(context);
    // Refuses on a system with no known places.
    const std::optional<std::string> store = default_store(context.platform, folders.localappdata);
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const App& each : apps()) {
      listed.push_back({{"id", each.id},
                        {"name", each.name},
                        {"writes", each.how != "snippet"},
                        {"needs_project", each.needs_project},
                        {"restart", each.restart},
                        {"paste", each.paste}});
    }
    answer["ok"] = true;
    answer["apps"] = listed;
    answer["store"] = store.value_or("");
    answer["platform"] = context.platform;
  } catch (const Error& e) {
    // Starts from a fresh object so that nothing filled in before the failure remains; "apps" is
    // still an array, so a reader can loop over it either way.
    answer = nlohmann::ordered_json::object();
    answer["ok"] = false;
    answer["error"] = e.what();
    answer["apps"] = nlohmann::ordered_json::array();
  }
  return answer;
}

nlohmann::ordered_json connect_app(const ConnectAppRequest& request, const DoorContext& context) {
  Said said(request.show);
  const App* of = nullptr;
  EntryParts entry;
  AppFolders folders;
  std::vector<std::string> places;
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  try {
    require_step(context);
    folders = folders_of(context);
    of = &app(request.app_id);
    const std::string store = store_of(request.store, folders, context);
    entry = entry_for(store, request.command, context.running);
    // Empty when no command line can be given for this app and these paths; the answer then
    // carries null, and the closing lines depend on that.
    const std::optional<std::string> line = cli_line(of->id, entry.command, entry.args, context.platform);
    answer["ok"] = true;
    answer["app"] = of->name;
    answer["files"] = nlohmann::ordered_json::array();
    answer["lines"] = nlohmann::ordered_json::array();
    answer["restart"] = of->restart;
    answer["paste"] = of->paste;
    answer["snippet"] = snippet(of->id, entry.command, entry.args);
    answer["command_line"] = line ? nlohmann::ordered_json(*line) : nlohmann::ordered_json(nullptr);
    // An app that is not written to returns before targets is called, so it needs no project and
    // no settings folder.
    if (of->how == "snippet") {
      said(of->name + " is not written by this helper; copy this into " + of->paste);
      said(answer["snippet"].get<std::string>());
      if (line) said("or run: " + *line);
      answer["lines"] = said.lines();
      return answer;
    }
    places = targets(*of, request.project, folders, context);
    if (!of->before.empty()) said(of->before);
    if (request.expect) check_preview(places, *request.expect);
    if (request.expect_entry) {
      // Both sides are built with "command" before "args", because ordered_json compares objects
      // with their member order. A member missing from the caller's entry becomes null, and an
      // entry that is no object leaves shown empty, so either one is a mismatch.
      const nlohmann::ordered_json now = {{"command", entry.command}, {"args", entry.args}};
      nlohmann::ordered_json shown = nlohmann::ordered_json::object();
      if (request.expect_entry->is_object()) {
        shown["command"] = request.expect_entry->value("command", nlohmann::ordered_json());
        shown["args"] = request.expect_entry->value("args", nlohmann::ordered_json());
      }
      if (shown != now) {
        throw ChangedSince("the entry is not the one shown (now " + entry.command + " " +
                           joined_words(entry.args, " ") + "); nothing was written. Look again.");
      }
    }
  } catch (const Error& e) {
    return refusal_answer(e.what(), said);
  }
  // Found once, before the loop, so every file of this call gets the same backup folder. An empty
  // one is passed on, and the step decides whether it matters.
  const std::optional<std::string> backup_dir = backup_dir_of(folders, context);
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  bool any_written = false;
  for (std::size_t k = 0; k < places.size(); ++k) {
    said(of->name + ": " + places[k]);
    try {
      ConnectOptions options;
      options.command = request.command;
      options.confirm = request.confirm;
      options.show = said.as_show();
      options.top_key = of->top_key;
      options.extra = of->extra;
      options.backup_dir = backup_dir;
      options.expect_entry = request.expect_entry;
      options.running = context.running;
      options.clock = context.clock;
      // The digest goes to the step as well, since the earlier check ran before the loop, and a
      // file may change while others are written or the person is being asked.
      if (request.expect) {
        const auto shown = request.expect->find(real_place(places[k]));
        if (shown != request.expect->end()) options.expect_sha256 = shown->second.sha256;
      }
      // Relies on entry_for putting the store last in args; an argument added after it would be
      // taken for the store here.
      const std::string root = entry.args.back();
      const ConnectResult result =
          of->how == "toml" ? connect_toml(places[k], root, options) : connect(places[k], root, options);
      any_written = any_written || result.written;
      files.push_back(to_json(result));
    } catch (const Error& e) {
      // With nothing written yet a plain refusal tells the whole story. If the first of three
      // files was written and the second fails, the answer instead lists the first as written, the
      // second as refused and the third as not tried.
      if (!any_written) return refusal_answer(e.what(), said);
      nlohmann::ordered_json partial = stopped(e.what(), files, places, k, false, said);
      // The files written before the stop are in effect changed, so the restart advice still
      // applies.
      if (!of->restart.empty()) said(of->restart);
      partial["lines"] = said.lines();
      return partial;
    }
  }
  if (any_written && !of->restart.empty()) said(of->restart);
  if (!answer["command_line"].is_null()) {
    said(of->name + "'s own command does the same: " + answer["command_line"].get<std::string>());
  } else if (of->id == "claude-code" || of->id == "codex" || of->id == "vscode") {
    said("(the " + of->name + " command line is not shown: a path holds a character Command Prompt would act on)");
  }
  answer["files"] = files;
  answer["lines"] = said.lines();
  return answer;
}

nlohmann::ordered_json undo_app(const UndoAppRequest& request, const DoorContext& context) {
  Said said(request.show);
  const App* of = nullptr;
  AppFolders folders;
  std::vector<std::string> places;
  std::optional<std::string> backup_dir;
  try {
    require_step(context);
    folders = folders_of(context);
    of = &app(request.app_id);
    if (of->how == "snippet") refuse(of->name + " is never written by this helper, so there is nothing to undo");
    backup_dir = backup_dir_of(folders, context);
    // Takes the app's places directly instead of through targets, so what counts is whether a
    // backup exists, not whether the configuration or its folder is still there.
    for (const std::string& place : config_paths(of->id, context.platform, folders.home.value_or(""), folders.appdata,
                                                 folders.localappdata, request.project, context.packages)) {
      if (!backups(config_file(place), backup_dir).empty()) places.push_back(place);
    }
    if (places.empty()) refuse("no backup made by Connect was found for " + of->name + "'s config; nothing to undo");
    // Comparing sets of resolved paths finds both a file added and a file gone since the preview.
    // Digest and backup are not compared here but handed to undo with each file.
    if (request.expect) {
      std::set<std::string> now;
      for (const std::string& place : places) now.insert(real_place(place));
      std::set<std::string> shown;
      for (const auto& [path, state] : *request.expect) shown.insert(path);
      if (now != shown) refuse("the files are not the ones Undo showed; nothing was changed. Look again.");
    }
    if (!of->before.empty()) said(of->before);
  } catch (const Error& e) {
    return refusal_answer(e.what(), said);
  }
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  bool any_restored = false;
  for (std::size_t k = 0; k < places.size(); ++k) {
    said(of->name + ": " + places[k]);
    try {
      UndoOptions options;
      options.top_key = of->top_key;
      options.toml = of->how == "toml";
      options.confirm = request.confirm;
      options.show = said.as_show();
      options.backup_dir = backup_dir;
      if (request.expect) {
        const auto shown = request.expect->find(real_place(places[k]));
        if (shown != request.expect->end()) {
          options.expect_sha256 = shown->second.sha256;
          options.expect_backup = shown->second.backup;
        }
      }
      const UndoResult result = undo(places[k], options);
      any_restored = any_restored || result.restored;
      files.push_back(to_json(result));
    } catch (const Error& e) {
      // Follows the same rule as connect_app: a plain refusal until something has been restored,
      // and after that a record of what was and was not put back.
      if (!any_restored) return refusal_answer(e.what(), said);
      nlohmann::ordered_json partial = stopped(e.what(), files, places, k, true, said);
      if (!of->restart.empty()) said(of->restart);
      partial["lines"] = said.lines();
      return partial;
    }
  }
  if (any_restored && !of->restart.empty()) said(of->restart);
  // "ok" means that no file raised an Error, not that one was restored; that is told by each
  // result in "files".
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = true;
  answer["files"] = files;
  answer["lines"] = said.lines();
  return answer;
}

}  // namespace desktop::door_connect
