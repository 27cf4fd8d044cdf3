/*
 * Adds the door's entry to an app's configuration, as a changed JSON document in connect or as
 * appended text in connect_toml. Both start with prepare, which finds the door and store, reads
 * the file and builds the entry in a Prepared. They then parse, check the entry, prove that the
 * change touches just the one key, and show the diff. ask_and_write asks and passes to
 * write_with_backup, which compares the file with the first read before it makes the backup and
 * writes. The Prepared carries that first read through to the end, so the checks, the backup and
 * the write speak of the same bytes.
 */
#include <algorithm>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/config_backups.h"
#include "desktop/pelorin_desktop/door_connect/config_diff.h"
#include "desktop/pelorin_desktop/door_connect/config_file.h"
#include "desktop/pelorin_desktop/door_connect/config_json.h"
#include "desktop/pelorin_desktop/door_connect/config_toml.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"
#include "desktop/pelorin_desktop/door_connect/connect_step.h"
#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::door_connect {
namespace fs = std::filesystem;
namespace {

// The UTF-8 mark, put back in front of the new text when the file that was read had one.
const char* const BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Searches names at every depth, through objects inside arrays too. Only names are compared; a
// string value equal to a forbidden key passes.
bool holds_forbidden_key(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (std::find(std::begin(FORBIDDEN_KEYS), std::end(FORBIDDEN_KEYS), name) != std::end(FORBIDDEN_KEYS))
        return true;
      if (holds_forbidden_key(member)) return true;
    }
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (holds_forbidden_key(element)) return true;
    }
  }
  return false;
}

// Compares whole parts, so for "servers.door" it tests "servers" and "door", and a part that
// merely contains a forbidden key passes.
bool dotted_part_forbidden(const std::string& path) {
  std::size_t start = 0;
  // With <= a path ending in a dot still yields its last, empty part; an empty path yields one
  // empty part. The step to end + 1 then passes the size and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (std::find(std::begin(FORBIDDEN_KEYS), std::end(FORBIDDEN_KEYS), part) != std::end(FORBIDDEN_KEYS)) return true;
    start = end + 1;
  }
  return false;
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : between) + word;
  return out;
}

void say_to(const ConnectOptions& options, const std::string& text) {
  if (options.show) options.show(text);
}

// What every write and its preview share: where the file is, what it held, and the entry.
struct Prepared {
  fs::path file;
  std::string config;
  RawConfig raw;
  std::string store;
  DoorCommand door;
  nlohmann::ordered_json entry;
  ConnectResult result;
};

// Runs before the file is parsed and writes nothing. The store folder and the door are settled
// first, so a wrong root or command is refused before the configuration is read. extra is a
// parameter of its own because connect_toml passes none.
Prepared prepare(const std::string& config_path, const std::string& root, const ConnectOptions& options,
                 const std::vector<std::pair<std::string, std::string>>& extra) {
  Prepared p;
  p.store = store_folder(root);
  p.door = door_command(options.command, options.running);
  p.file = config_file(config_path);
  p.config = p.file.string();
  if (is_project_config(p.file) && !options.backup_dir) {
    refuse(p.config +
           " is a project's config, and its backup would hold the other servers' values, so it goes in the app's own "
           "data folder, never inside the project; no data folder was named, so nothing was changed");
  }
  p.raw = read_raw(p.file);
  // Compares with the digest of the preview the person saw. Without expect_sha256 the file may
  // hold anything, and the later second read only guards the time since this one.
  if (options.expect_sha256 && digest(p.raw) != *options.expect_sha256) {
    throw ChangedSince(changed_since_sentence(p.config, "the preview"));
  }
  // The door's own leading arguments come first, then the store, so leading {"x"} gives x, --root
  // and the store path.
  std::vector<std::string> args = p.door.leading;
  args.push_back("--root");
  args.push_back(p.store);
  p.entry = entry_json(extra, p.door.command, args);
  p.result.config = p.config;
  p.result.sha256 = digest(p.raw);
  p.result.entry = p.entry;
  p.result.command = p.door.command;
  return p;
}

// The entry checks that follow the parse: the one shown, and no forbidden key.
void check_entry(const Prepared& p, const ConnectOptions& options) {
  // The command or store path may resolve differently now than at the preview, even though the
  // configuration's bytes are unchanged.
  if (options.expect_entry && !same_value(p.entry, *options.expect_entry)) {
    std::vector<std::string> args;
    for (const auto& arg : p.entry["args"]) args.push_back(arg.get<std::string>());
    throw ChangedSince("the entry for " + p.config + " is not the one shown (now " + p.door.command + " " +
                       joined(args, " ") + "), so it was not written. Look again.");
  }
  if (holds_forbidden_key(p.entry)) refuse("the entry to write holds a forbidden key; refusing");
}

std::optional<std::string> command_warning(const std::string& command, const RunningProgram& running) {
  if (beside_running(command, running)) return std::nullopt;
  return "warning: the command " + command + " is not beside the running program (" + running_folder_text(running) +
         "); the agent will run that file, so check it is the one you mean";
}

// Reads once more, backs up what was first read, writes, trims: the backup's path.
fs::path write_with_backup(const Prepared& p, const std::string& new_bytes, const ConnectOptions& options) {
  // This has to come before the backup: a file changed while the question stood open is refused
  // without leaving a backup behind.
  if (!same_read(read_bytes(p.file), p.raw)) throw ChangedSince(changed_since_sentence(p.config, "it was read"));
  const TimePoint now = (options.clock ? *options.clock : system_clock()).now();
  // The backup is made from the bytes first read, and gets the entry as well, so that undo can
  // later tell connect's entry from an edited one.
  const fs::path backup =
      make_backup(p.file, p.raw.present, p.raw.bytes, p.entry, options.backup_dir, backup_stamp(now));
  try {
    atomic_write(p.file, new_bytes, p.raw, p.config);
  } catch (...) {
    // No backup may stand for a write that never took place.
    remove_backup(backup);
    // Rethrown as it came, so the caller sees the write's own failure.
    throw;
  }
  // Older backups are trimmed only after the write succeeded; a failed attempt costs none of them.
  prune_beside(p.file, backup);
  return backup;
}

ConnectResult ask_and_write(Prepared& p, const std::string& prompt, const std::string& new_text,
                            const ConnectOptions& options) {
  // With no confirm function, or a "no", the result still holds the diff, digest and entry, with
  // written false. A caller can use that as a preview and pass the digest and entry back in the
  // expect fields.
  if (!options.confirm || !options.confirm(prompt)) return p.result;
  // The parsed text does not carry the mark, so it is added here; the texts compared and shown
  // earlier are without it.
  const fs::path backup = write_with_backup(p, (p.raw.bom ? BYTE_ORDER_MARK : "") + new_text, options);
  say_to(options, "backup: " + backup.string());
  p.result.written = true;
  p.result.backup = backup.string();
  return p.result;
}

}  // namespace

nlohmann::ordered_json entry_json(const std::vector<std::pair<std::string, std::string>>& extra,
                                  const std::string& command, const std::vector<std::string>& args) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  // Extra fields go in first and keep their order. One named command or args would keep its place
  // but have its value replaced below.
  for (const auto& [field, value] : extra) entry[field] = value;
  entry["command"] = command;
  // Set to an array before the loop, so an entry without arguments still has an empty args list.
  entry["args"] = nlohmann::ordered_json::array();
  for (const std::string& arg : args) entry["args"].push_back(arg);
  return entry;
}

nlohmann::ordered_json to_json(const ConnectResult& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["written"] = r.written;
  // An empty optional is written as null, so the field is present in the object either way.
  out["key"] = r.key ? nlohmann::ordered_json(*r.key) : nlohmann::ordered_json(nullptr);
  out["diff"] = r.diff;
  out["config"] = r.config;
  out["command"] = r.command ? nlohmann::ordered_json(*r.command) : nlohmann::ordered_json(nullptr);
  out["warning"] = r.warning ? nlohmann::ordered_json(*r.warning) : nlohmann::ordered_json(nullptr);
  out["backup"] = r.backup ? nlohmann::ordered_json(*r.backup) : nlohmann::ordered_json(nullptr);
  out["sha256"] = r.sha256;
  out["entry"] = r.entry;
  return out;
}

// Works on a copy of the parsed document and compares the two before anything is shown. An entry
// already under the name is never replaced: the call reports it, warns about its command if
// needed, and returns with written false and no key.
ConnectResult connect(const std::string& config_path, const std::string& root, const ConnectOptions& options) {
  Prepared p = prepare(config_path, root, options, options.extra);
  const nlohmann::ordered_json data = load_json(p.config, p.raw.text);
  // Follows the parse, so a file that is not valid is reported as such before any mismatch of the
  // entry.
  check_entry(p, options);
  const std::string& top = options.top_key;
  const std::string& name = options.server_name;
  nlohmann::ordered_json copy = data;
  std::string key;
  const auto servers = data.find(top);
  // A null value counts as no table. The whole table is then the change, so key is "servers" for a
  // top key "servers", and "servers.door" when the table was there.
  if (servers == data.end() || servers->is_null()) {
    copy[top] = nlohmann::ordered_json::object();
    copy[top][name] = p.entry;
    key = top;
  } else if (!servers->is_object()) {
    refuse(top + " in " + p.config + " is not an object; refusing to touch it");
  } else if (const auto there = servers->find(name); there != servers->end()) {
    say_to(options, p.config + ": " + top + "." + name + " is already there; nothing to write");
    if (!same_value(*there, p.entry)) {
      say_to(options, "the entry there is not the one this would write (" + p.door.command + " --root " + p.store +
                          "); it was left as it is. To change it, undo or take it out by hand, then connect again.");
    }
    const auto existing = there->is_object() ? there->find("command") : there->end();
    const bool has_command = there->is_object() && existing != there->end();
    // The result names the command found in the file, replacing the one prepare worked out,
    // because that is what the agent will run. It is empty when the command is missing or not a
    // string.
    p.result.command =
        has_command && existing->is_string() ? std::optional(existing->get<std::string>()) : std::nullopt;
    // The order matters: the type is tested before get, which throws on a value that is not a
    // string.
    if (!has_command || !existing->is_string() || !fs::path(existing->get<std::string>()).is_absolute() ||
        !beside_running(existing->get<std::string>(), options.running)) {
      const std::string named = !has_command            ? std::string("(none)")
                                : existing->is_string() ? existing->get<std::string>()
                                                        : dump_json(*existing, ORDERED_LINE_RAW);
      p.result.warning =
          "warning: the existing entry's command " + named + " is not an absolute path beside the running program (" +
          running_folder_text(options.running) + "); the agent will run it, so check it is the one you mean";
      say_to(options, *p.result.warning);
    }
    return p.result;
  } else {
    copy[top][name] = p.entry;
    key = top + "." + name;
  }
  const std::vector<std::string> changed = changed_paths(data, copy);
  // The exact comparison also catches an empty list, so a change that turns out to alter nothing
  // is refused as well.
  if (changed != std::vector<std::string>{key}) {
    refuse("the change would touch " + joined(changed, ", ") + ", not only " + key + "; refusing");
  }
  for (const std::string& path : changed) {
    // check_entry looked inside the entry; this looks at the path to it, which comes from the top
    // key and the server name.
    if (dotted_part_forbidden(path)) refuse("the change would touch " + path + "; refusing");
  }
  const std::string new_text = dump_config_json(copy);
  p.result.key = key;
  p.result.diff =
      unified_diff(p.raw.present ? masked_view(data, top, name) : "", masked_view(copy, top, name), p.config);
  say_to(options, p.result.diff);
  // The note is needed only when the old text is not already in the layout the writer gives; a
  // missing or blank file has no spacing to lose.
  if (p.raw.present && !only_white_space(p.raw.text) && p.raw.text != dump_config_json(data)) {
    say_to(options, "note: " + p.config +
                        " is written back as 2-space JSON, so its spacing may change; no value outside the one entry "
                        "changes.");
  }
  p.result.warning = command_warning(p.door.command, options.running);
  if (p.result.warning) say_to(options, *p.result.warning);
  return ask_and_write(p,
                       "write this one key (" + key + ") to " + p.config + ", command " + p.door.command + "? [y/N] ",
                       new_text, options);
}

// Appends text in place of laying the document out anew, so the comments and spacing already in
// the file stay as they are.
ConnectResult connect_toml(const std::string& config_path, const std::string& root, const ConnectOptions& options) {
  // No extra fields are passed, because the appended table takes only a command and arguments, and
  // p.entry has to match what is written.
  Prepared p = prepare(config_path, root, options, {});
  const nlohmann::ordered_json data = load_toml(p.config, p.raw.text);
  check_entry(p, options);
  const std::string& name = options.server_name;
  const std::string key = std::string(TOML_TABLE) + "." + name;
  const auto servers = data.find(TOML_TABLE);
  if (servers != data.end() && !servers->is_object()) {
    refuse(std::string(TOML_TABLE) + " in " + p.config + " is not a table; refusing to touch it");
  }
  if (servers != data.end()) {
    if (const auto there = servers->find(name); there != servers->end()) {
      say_to(options, p.config + ": " + key + " is already there; nothing to write");
      if (!same_value(*there, p.entry))
        say_to(options, "the entry there is not the one this would write; it was left as it is.");
      // find is called only on an object; for any other value the end iterator stands in and the
      // test below leaves the command empty.
      const auto existing = there->is_object() ? there->find("command") : there->end();
      p.result.command = there->is_object() && existing != there->end() && existing->is_string()
                             ? std::optional(existing->get<std::string>())
                             : std::nullopt;
      return p.result;
    }
  }
  std::vector<std::string> args;
  for (const auto& arg : p.entry["args"]) args.push_back(arg.get<std::string>());
  const std::string new_text = toml_appended(p.raw.text, p.door.command, args);
  // The append is tried in memory first, since text added at the end can clash with how the file
  // already writes its tables.
  if (!reads_back_as_only_entry(p.raw.text, new_text, p.door.command, args)) {
    refuse("adding [" + key + "] at the end of " + p.config +
           " would not read back as only that entry (is mcp_servers written another way in it?); nothing was "
           "changed. Use the app's own command shown here, or add the table by hand.");
  }
  p.result.key = key;
  // The diff is built by hand: the old text is untouched, so the added lines are the whole change
  // and no other server's value is shown.
  std::string diff = "--- " + p.config + " (before)\n+++ " + p.config + " (after, added at the end)\n";
  const std::string table = toml_table(name, p.door.command, args);
  std::size_t start = 0;
  // Gives each line of the table a plus sign; "a" and "b" on two lines become "+a" and "+b".
  while (start < table.size()) {
    const std::size_t end = table.find('\n', start);
    diff += "+" + table.substr(start, end - start) + "\n";
    start = end + 1;
  }
  p.result.diff = diff;
  say_to(options, diff);
  p.result.warning = command_warning(p.door.command, options.running);
  if (p.result.warning) say_to(options, *p.result.warning);
  return ask_and_write(p, "add the one table [" + key + "] to " + p.config + ", command " + p.door.command + "? [y/N] ",
                       new_text, options);
}

}  // namespace desktop::door_connect
