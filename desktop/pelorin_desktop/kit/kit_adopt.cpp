// Adopt: the agent's folder sealed once, in three stores, all or none.
#include <algorithm>

#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/kit/wake_point.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace fs = std::filesystem;

namespace desktop::kit {
namespace {

// symlink_status does not follow links, so a link whose target is gone still counts as being on
// disk and is left for read_plain to judge.
bool is_plain_or_link(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  return !ec && (fs::is_regular_file(st) || fs::is_symlink(st));
}

// The mode is replaced, not added to, so a store that was already there with wider access also
// ends up open to its owner alone.
void make_store_dir(const fs::path& store) {
  fs::create_directories(store / "notes");
  fs::permissions(store, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

// The checks that need no writing come first: the adapter, the rules files, the namespace and the
// reading of memory. Then the memory and rules stores are sealed, and the wake store last, because
// its note is built from the rows of the other two. The lines about adopted files are printed only
// after all three are sealed.
AdoptResult adopt(const fs::path& folder, const AdoptArgs& args, const Printer& print, const KitSettings& settings,
                  const Clock& clock) {
  const Adapter* adapter = adapter_named(args.adapter);
  if (!adapter) throw KitError("--for must be one of " + adapter_list() + ", not '" + args.adapter + "'");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw KitError(folder.string() + " is not a folder");
  const fs::path kit = kit_dir(folder);
  const fs::path settings_file = kit / KIT_FILE;
  // The settings file is the mark of an adopted folder; a kit folder without it does not stop the
  // adoption.
  if (something_at(settings_file)) {
    throw KitError(folder.string() + " is adopted already (" + settings_file.string() + "); run pelorin wake");
  }

  // The wanted rules files, in the order met.
  std::vector<std::pair<std::string, bool>> wanted;  // as given, whether an adapter name
  for (const std::string& name : adapter->rules) wanted.emplace_back(name, true);
  for (const std::string& given : args.rules) wanted.emplace_back(given, false);
  if (args.config) {
    // Links are resolved where possible, otherwise the plain absolute path is used. Either way the
    // path is absolute, so its note goes under OUTSIDE.
    const fs::path real = fs::weakly_canonical(fs::absolute(*args.config), ec);
    wanted.emplace_back((ec ? fs::absolute(*args.config) : real).string(), false);
  }
  KitConfig config{.adapter = std::string(adapter->name), .adopted_at = utc_seconds_text(clock.now())};
  AdoptResult result;
  std::vector<std::string> notes_seen;
  for (const auto& [given, from_adapter] : wanted) {
    const fs::path as_given(given);
    const fs::path live = as_given.is_absolute() ? as_given : folder / as_given;
    // Only a name that came from the adapter can be transient; the same name given by the person
    // is an ordinary rules file and must exist.
    const bool transient = from_adapter && std::find(adapter->transient.begin(), adapter->transient.end(), given) !=
                                               adapter->transient.end();
    const bool on_disk = is_plain_or_link(live);
    if (!on_disk && !from_adapter) throw KitError("the rules file " + given + " is not there (" + live.string() + ")");
    // An absent transient name is left out of the settings altogether, while any other absent
    // adapter name stays listed, so that its later appearance is noticed.
    if (!on_disk && transient) continue;
    // A relative path keeps its folders, so docs/a.md stays docs/a.md, while an absolute one keeps
    // only its file name. Two outside files both called a.md therefore get the same note, and the
    // second is refused below.
    const std::string note =
        as_given.is_absolute() ? std::string(OUTSIDE) + "/" + as_given.filename().string() : as_given.generic_string();
    if (std::find(notes_seen.begin(), notes_seen.end(), note) != notes_seen.end()) {
      throw KitError("the rules file " + given + " is named twice");
    }
    notes_seen.push_back(note);
    config.rules.push_back({.path = given, .note = note, .transient = transient});
    (on_disk ? result.rules_files : result.rules_absent).push_back(given);
  }
  result.ns = namespace_of(folder, args.ns ? &*args.ns : nullptr);
  config.ns = result.ns;
  // For a whole-folder adapter memory stays unset, which config_text writes as null.
  if (!adapter->whole_folder) config.memory = adapter->memory;

  const Collected memory = collect(folder, memory_rels(folder, config));
  result.skipped = memory.skipped;

  // The rules files are read into memory before anything is written, so one that cannot be read or
  // is not UTF-8 refuses with the folder untouched.
  std::map<std::string, std::string> rules_bytes;
  for (const RulesEntry& e : config.rules) {
    const fs::path live = fs::path(e.path).is_absolute() ? fs::path(e.path) : folder / e.path;
    // Adapter names with no file yet stay in the settings but get no copy in the rules store.
    if (!is_plain_or_link(live)) continue;
    std::string bytes;
    const ReadOutcome read = read_plain(live, bytes);
    if (read.missing) throw KitError("the rules file " + live.string() + " cannot be read: it is not there");
    if (read.problem) throw KitError("the rules file " + live.string() + " " + *read.problem);
    if (!seal::is_strict_utf8(bytes)) throw KitError("the rules file " + live.string() + " is not UTF-8 text");
    rules_bytes[e.note] = std::move(bytes);
  }
  const std::string settings_text = config_text(config);
  // The settings are sealed beside the rules as a note of their own. The same text is written to
  // the settings file below, so the two agree byte for byte and rules_changes can later show an
  // edit.
  rules_bytes[std::string(KIT_NOTE)] = settings_text;

  // From here on the folder is written; a refusal takes away what was made.
  const bool kit_was_there = something_at(kit);
  const fs::path memory_store = store_dir(folder, MEMORY_STORE);
  const fs::path rules_store = store_dir(folder, RULES_STORE);
  const fs::path wake_store = store_dir(folder, WAKE_STORE);
  std::vector<fs::path> made;
  try {
    fs::create_directories(kit);
    for (const fs::path& store : {memory_store, rules_store, wake_store}) {
      // A store is noted before it is made, so one left half made is still taken away. A store
      // that was already there is not noted, and the clean-up leaves it standing.
      if (!something_at(store)) made.push_back(store);
      make_store_dir(store);
    }
    for (const auto& [note, bytes] : memory.files) mirror(memory_store, note, bytes);
    for (const auto& [note, bytes] : rules_bytes) mirror(rules_store, note, bytes);
    put_file(settings_file, settings_text);
    made.push_back(settings_file);
    result.memory = sealed_by(memory_store, std::nullopt, {}, settings).adopt(result.ns);
    result.rules = sealed_by(rules_store, std::nullopt, {}, settings).adopt(result.ns + ".rules");
    const std::vector<seal::Row> memory_rows = store_rows(memory_store).value_or(std::vector<seal::Row>{});
    const std::vector<seal::Row> rules_rows = store_rows(rules_store).value_or(std::vector<seal::Row>{});
    // Both stores must be sealed by now, since the point is written from the rows their adoption
    // left.
    mirror(wake_store, std::string(POINT), point_text(memory_rows, rules_rows, std::nullopt));
    sealed_by(wake_store, std::nullopt, {}, settings).adopt(result.ns + ".wake");
  } catch (...) {
    std::error_code gone;
    // A kit folder made by this call goes as a whole; in one that was there before, only the noted
    // paths go. Errors of the removal are dropped so that the caller sees the failure that caused
    // it.
    if (!kit_was_there) {
      fs::remove_all(kit, gone);
    } else {
      for (const fs::path& p : made) fs::remove_all(p, gone);
    }
    throw;
  }

  for (const seal::Row& row : result.memory) {
    if (seal::is_note_row(row)) print("adopted " + shown(row["path"].get<std::string>()));
  }
  for (const seal::Row& row : result.rules) {
    if (seal::is_note_row(row)) print("adopted rules " + shown(row["path"].get<std::string>()));
  }
  for (const auto& [path, why] : result.skipped) print("not covered: " + shown(path) + " " + shown(why));
  if (!result.rules_absent.empty()) {
    std::string joined;
    for (const std::string& p : result.rules_absent) joined += (joined.empty() ? "" : ", ") + shown(p);
    print("standing names covered but not on disk yet (one appearing is RED until approved): " + joined);
  }
  return result;
}

}  // namespace desktop::kit
