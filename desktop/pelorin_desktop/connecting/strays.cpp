/*
 * Plans, then carries out, the removal of this program's additions from two of Claude Code's
 * files. Each plan function gets its bytes from read_for_cleanup and returns the text before and
 * after, nothing when there is nothing to take out, or throws ConnectError with a sentence for the
 * person. The plan for both files is finished before anything is written, so a refusal over either
 * one leaves both as they were. After that the order is backup, seal, write.
 */
#include "desktop/pelorin_desktop/connecting/strays.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/connecting/connect_seal.h"
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"
#include "desktop/pelorin_desktop/connecting/pelorin_command.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop::connecting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view CLEANUP_NOTE = "the uninstall clean-up backed up Claude Code's files";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Finds the name in any ASCII case and anywhere in the text. It is the broad test that stops the
// clean-up when in doubt; what is actually removed is chosen by is_pelorin_command and find_block.
bool names_pelorin(std::string_view text) { return lower(text).find("pelorin") != std::string::npos; }

// Whether the JSON text, with its escapes undone, names the program anywhere (a key or a text).
bool json_names_pelorin(std::string_view bytes) {
  const Json value = Json::parse(bytes, nullptr, false);
  if (value.is_discarded()) return false;
  return names_pelorin(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The file's bytes for the clean-up; none when it is not there or is left alone. A link (or
// anything the careful read refuses) is never edited: what it leads to stops the clean-up
// when it names the program.
std::optional<std::string> read_for_cleanup(const fs::path& path) {
  try {
    // The usual way out. A refusal is swallowed here only so that the steps below can decide
    // whether the file matters to the clean-up.
    return connect::read_outside(path);
  } catch (const connect::ConnectError&) {
  }
  std::error_code ec;
  // Follows the link to its end; a target that cannot be resolved stops the clean-up, since nobody
  // can tell what it holds.
  const fs::path resolved = fs::canonical(path, ec);
  const std::string shown = ec ? path.string() : resolved.string();
  if (ec) {
    throw connect::ConnectError(path.string() +
                                " is a link whose target could not be read, so it is not known whether it names "
                                "Pelorin: " +
                                ec.message());
  }
  if (fs::status(resolved, ec).type() != fs::file_type::regular) return std::nullopt;
  std::string bytes;
  const ReadHandle target = ReadHandle::open(resolved, ec, true);
  // The read is bounded, and a target over the limit becomes a refusal instead of being judged on
  // part of its bytes.
  if (target) target.read_all(bytes, TEXT_FILE_MAX, ec);
  if (ec) {
    throw connect::ConnectError(path.string() +
                                " is a link whose target could not be read, so it is not known whether it names "
                                "Pelorin: " +
                                (is_too_large(ec) ? "it is larger than " + std::to_string(TEXT_FILE_MAX) + " bytes"
                                                  : std::string("it could not be read")));
  }
  if (names_pelorin(bytes) || json_names_pelorin(bytes)) {
    throw connect::ConnectError(path.string() +
                                " is a link, and what it leads to names Pelorin; Pelorin does not edit through "
                                "links. Take the Pelorin block or hooks out of " +
                                shown + " by hand, then remove Pelorin again");
  }
  return std::nullopt;
}

std::optional<StrayWrite> plan_instructions(const fs::path& path) {
  const std::optional<std::string> bytes = read_for_cleanup(path);
  if (!bytes) return std::nullopt;
  std::string text;
  try {
    text = connect::text_of(path, *bytes);
  } catch (const connect::ConnectError&) {
    // Text that cannot be read as such cannot be edited, so the refusal is passed on when the raw
    // bytes name the program; otherwise the file is no concern of the clean-up.
    if (names_pelorin(*bytes)) throw;
    return std::nullopt;
  }
  if (!connect::find_block(text)) return std::nullopt;
  return StrayWrite{path, *bytes, connect::cut_block(text, connect::line_end(text))};
}

// Walks events, their entries and each entry's hooks, rebuilding the lists without the program's
// own commands. All edits are made to the parsed copy, so a throw midway loses only the plan.
std::optional<StrayWrite> plan_settings(const fs::path& path, const std::vector<std::string>& own, System system) {
  const std::optional<std::string> bytes = read_for_cleanup(path);
  if (!bytes) return std::nullopt;
  Json data;
  try {
    data = connect::load_settings(path, *bytes);
  } catch (const connect::ConnectError&) {
    if (names_pelorin(*bytes)) throw;
    return std::nullopt;
  }
  const auto hooks = data.find("hooks");
  if (hooks == data.end()) return std::nullopt;
  bool taken = false;
  // Events left with no entries are gathered here and erased after the loop, because erasing from
  // the object while it is being iterated would break the iteration.
  std::vector<std::string> emptied;
  for (auto& [event, list] : hooks->items()) {
    if (!list.is_array()) continue;
    Json kept_entries = Json::array();
    bool event_taken = false;
    for (auto& entry : list) {
      if (!entry.is_object() || !entry.contains("hooks") || !entry["hooks"].is_array()) {
        // An entry of a shape not known here is kept as it is; the search over all the hooks at
        // the end still covers it.
        kept_entries.push_back(entry);
        continue;
      }
      Json kept_hooks = Json::array();
      bool entry_taken = false;
      for (auto& hook : entry["hooks"]) {
        const bool command_text = hook.is_object() && hook.contains("command") && hook["command"].is_string();
        if (command_text && is_pelorin_command(hook["command"], own, system)) {
          entry_taken = true;
          continue;
        }
        if (command_text && names_pelorin(hook["command"].get<std::string>())) {
          // A command that mentions the program but lacks its exact form may be the person's own,
          // so it is neither removed nor passed over.
          throw connect::ConnectError(path.string() + ": the " + event + " hook '" +
                                      hook["command"].get<std::string>() +
                                      "' names Pelorin in a form Pelorin does not write, so it was left as it is; "
                                      "take it out by hand, then remove Pelorin again");
        }
        kept_hooks.push_back(hook);
      }
      if (!entry_taken) {
        kept_entries.push_back(entry);
        continue;
      }
      event_taken = true;
      // An entry whose hooks were all the program's goes entirely, along with its other keys.
      // Hooks [own, other] become [other] in the same entry, while an entry with just [own]
      // disappears, and its event too if that was the only entry.
      if (kept_hooks.empty()) continue;
      entry["hooks"] = std::move(kept_hooks);
      kept_entries.push_back(entry);
    }
    // An event that lost nothing keeps its list untouched, even one that was already empty.
    if (!event_taken) continue;
    taken = true;
    list = std::move(kept_entries);
    if (list.empty()) emptied.push_back(event);
  }
  for (const std::string& event : emptied) hooks->erase(event);
  // Searches everything left under "hooks", including event names, other keys of an entry and
  // values skipped above. It comes before the test of taken, so a remaining mention refuses even
  // when no hook was removed.
  if (names_pelorin(hooks->dump(-1, ' ', false, Json::error_handler_t::replace))) {
    throw connect::ConnectError(path.string() +
                                ": its hooks still name Pelorin in a form Pelorin does not write, so they were left "
                                "as they are; take that out by hand, then remove Pelorin again");
  }
  if (!taken) return std::nullopt;
  return StrayWrite{path, *bytes, connect::dump_settings(data)};
}

}  // namespace

std::vector<StrayWrite> plan_strays(const fs::path& home, const std::vector<std::string>& own, System system) {
  std::vector<StrayWrite> planned;
  const fs::path claude = home / ".claude";
  // The instructions are planned first, so when both files would be refused it is their sentence
  // the person sees.
  if (auto write = plan_instructions(claude / "CLAUDE.md")) planned.push_back(std::move(*write));
  if (auto write = plan_settings(claude / "settings.json", own, system)) planned.push_back(std::move(*write));
  return planned;
}

Report take_out_strays(Engine& engine, const fs::path& home, const std::vector<std::string>& own, const Clock& clock,
                       System system) {
  Report report;
  const std::vector<StrayWrite> planned = plan_strays(home, own, system);
  if (planned.empty()) return report;
  std::vector<std::pair<fs::path, std::optional<std::string>>> files;
  std::vector<std::string> paths;
  for (const StrayWrite& write : planned) {
    files.emplace_back(write.path, write.before);
    paths.push_back(write.path.string());
  }
  // Made before the first write, so if the backup throws, neither file has been touched.
  const fs::path folder = connect::make_backup(engine, "Claude Code", files, connect::WHY_NO_RECORD, clock);
  report.backup = folder;
  report.lines.push_back(backed_up_line(paths, folder));
  // A failed seal does not stop the clean-up; its reason is kept and added as the report's last
  // line.
  const std::optional<std::string> unsealed =
      seal_written(engine, backup_files(engine, folder), std::string(CLEANUP_NOTE));
  for (const StrayWrite& write : planned) {
    connect::write_outside(write.path, write.after);
    report.lines.push_back("took the Pelorin additions out of " + write.path.string() +
                           ", which no connection record named");
    report.wrote[write.path.string()] = {write.before, write.after};
    // Set only after a write has returned, so the report calls nothing changed on the strength of
    // the plan alone.
    report.changed = true;
  }
  if (unsealed) report.lines.push_back("the backup was not sealed: " + *unsealed);
  return report;
}

}  // namespace desktop::connecting
