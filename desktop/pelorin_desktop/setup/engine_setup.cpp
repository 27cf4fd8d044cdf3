/*
 * Turns a place into a working engine folder, or fills in what an existing one lacks, and reports
 * what was created, kept, sealed or set aside. The checks that may refuse come first, then the
 * folders and starting files, then the seal pass, then the first backup. Starting files created by
 * this run are tracked in made; own hands the seal pass setup's own memory texts, and hold names
 * the files it must leave waiting. SETUP_MARK stands from the start of a first setup until a pass
 * goes through, so a later run can tell that an earlier one was cut off.
 */
#include "desktop/pelorin_desktop/setup/engine_setup.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/setup/first_backup.h"
#include "desktop/pelorin_desktop/setup/spine_carry.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/live_write.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "seal/platform/beneath.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

// The look does not follow links, so a dangling link counts as there. A look that fails for a
// reason other than a missing path counts as there too.
bool something_there(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

bool plain_file_there(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

// The file's bytes when it holds at most `most` of them; none otherwise.
std::optional<std::string> file_bytes(const std::filesystem::path& path, std::size_t most) {
  if (!plain_file_there(path)) return std::nullopt;
  try {
    seal::UniqueFd fd = seal::open_to_read_if_there(path);
    if (!fd) return std::nullopt;
    std::string bytes;
    std::error_code ec;
    read_whole_bounded(fd.get(), most, bytes, ec);
    if (ec) return std::nullopt;
    return bytes;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Whether the store holds a sealed copy of the file: a plain file, no link, at its place.
bool has_sealed_copy(const Engine& engine, const std::string& path) {
  try {
    const std::optional<seal::FileStatus> status = seal::look(engine.folder().sealed_copy(path));
    return status && !seal::is_link_status(*status) && status->type == seal::EntryType::regular;
  } catch (const std::system_error&) {
    return false;
  }
}

// Makes the file new with the bytes, whole or not at all: written and synced under a temporary
// name beside it, then given its own name only where nothing stands, so a setup stopped at any
// moment leaves it whole or absent, never empty or cut short for the next setup to keep. False
// when something is already at the name.
bool create_new(const std::filesystem::path& path, std::string_view bytes) {
  if (something_there(path)) return false;
  // This is the form cut_off_write_of matches, so the two must change together, or leftovers of a
  // stopped setup would no longer be found.
  const std::filesystem::path temporary =
      path.parent_path() / (path.filename().string() + "." + random_hex(16) + std::string(LIVE_WRITING));
  try {
    std::filesystem::create_directories(path.parent_path());
    {
      seal::UniqueFd fd = seal::open_new(temporary, 0644);
      seal::write_all_and_sync(fd.get(), bytes);
    }
    // The look at the top only saves work; this step decides, giving EEXIST when something took
    // the name in between.
    const int placed = seal::place_new_name(temporary, path);
    if (placed == 0) return true;
    seal::remove_file_entry(temporary);
    if (placed == EEXIST) return false;
    throw std::system_error(placed, std::generic_category());
  } catch (const std::system_error& e) {
    seal::remove_file_entry(temporary);
    if (e.code() == std::errc::file_exists) return false;
    system_failure("could not create " + path.string() + ": " + seal::error_text(e.code()));
  }
}

// The temporary file of a starting file's write that a cut-off setup left beside it: the
// file's name, a dot, sixteen lower-case hexadecimal digits, ".pelorin-writing".
bool cut_off_write_of(std::string_view name, std::string_view file) {
  const std::string_view tail = LIVE_WRITING;
  // The length test comes first and keeps the index and the substr below in range. For RESUME.md
  // the name must be 9 + 1 + 16 + 16 = 42 characters long: the file's name, the dot, the digits
  // and the tail.
  if (name.size() != file.size() + 1 + 16 + tail.size() || !name.starts_with(file) || name[file.size()] != '.' ||
      !name.ends_with(tail)) {
    return false;
  }
  const std::string_view digits = name.substr(file.size() + 1, 16);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes away what a cut-off first setup's writes of these files left behind.
void remove_cut_off_writes(Engine& engine, const std::vector<std::string>& files) {
  for (const std::string& rel : files) {
    const std::filesystem::path target = engine.root() / rel;
    const std::string file = target.filename().string();
    std::error_code ec;
    for (const std::string& name : seal::folder_entry_names(target.parent_path(), ec)) {
      if (cut_off_write_of(name, file)) seal::remove_file_entry(target.parent_path() / name);
    }
  }
}

std::string without_go_on(const std::string& why) {
  return why.ends_with(GO_ON) ? why.substr(0, why.size() - GO_ON.size()) : why;
}

// The names setup renders the texts with, and the note when a given one differs.
struct Names {
  std::string person;
  std::string agent;
  bool differ = false;
};

// A first setup must be given both names. Later the names in the config win and given ones are
// only compared with them after cleaning, so a different name sets differ but never reaches the
// rendered texts.
Names names_for(const std::optional<EngineConfig>& config, const SetupArgs& args) {
  if (!config) {
    if (!args.person) refuse("the person's name is needed for the first setup");
    if (!args.agent) refuse("the agent's name is needed for the first setup");
    return {clean_name(std::string_view(*args.person), "the person's name"),
            clean_name(std::string_view(*args.agent), "the agent's name"), false};
  }
  Names names{config->person(), config->agent(), false};
  if (args.person && clean_name(std::string_view(*args.person), "the person's name") != names.person) {
    names.differ = true;
  } else if (args.agent && clean_name(std::string_view(*args.agent), "the agent's name") != names.agent) {
    names.differ = true;
  }
  return names;
}

}  // namespace

SetupReport setup(Engine& engine, const SetupArgs& args, const SetupSeams& seams) {
  SetupReport report;
  report.root = engine.root();
  std::error_code ec;
  const bool folder_there = std::filesystem::is_directory(engine.root(), ec);
  if (!folder_there && something_there(engine.root()))
    refuse(engine.root().string() + " is in the way: it is a file, not a folder");
  if (args.backup_to) backup::check_target(engine, args.backup_to->string(), args.home);
  std::optional<std::string> ack;
  if (args.acknowledge_wipe) ack = clean_wipe_ack(nlohmann::json(*args.acknowledge_wipe));
  const std::optional<EngineConfig> config = read_config(engine);

  std::optional<std::string> wiped;
  if (folder_there) {
    if (const std::optional<std::string> problem = log_problem(engine)) {
      refuse("setup did not seal the folder: " + *problem);
    }
    if (const std::optional<std::string> wipe = wipe_seen(engine)) {
      if (!ack) throw WipeRefused("setup did not seal the folder again: " + *wipe);
      wiped = without_go_on(*wipe);
    }
  }
  const bool first = !config;
  const Names names = names_for(config, args);
  if (names.differ) report.notes.emplace_back(NAMES_KEPT);
  // The acknowledgement counts only beside a wipe, and then only with the person's own word.
  if (!wiped) ack.reset();
  if (wiped && seams.confirm_wipe) seams.confirm_wipe();

  make_private_dir(engine.root());
  // Looked at before this run writes its own mark below, so it tells of an earlier run that did
  // not finish.
  const bool mark_at_start = something_there(engine.root() / SETUP_MARK);
  // From here wiped and ack are both set or both empty: a wipe without ack has thrown above, and
  // ack was reset when there was no wipe. That is why *ack can be read here.
  if (wiped) {
    report.notes.push_back(*wiped + "; sealed again, acknowledged: " + *ack);
  } else if (config && mark_at_start && (record_empty(engine) || unheaded_first_seal(engine))) {
    report.notes.emplace_back(FOUND_EMPTY);
  }
  if (first || mark_at_start) {
    // The mark and engine.json are made by create_new as well, so a cut-off write of them can be
    // lying there too.
    std::vector<std::string> starting{std::string(SETUP_MARK), std::string(CONFIG)};
    for (const templates::StartingFile& file : templates::FILES) starting.emplace_back(file.path);
    remove_cut_off_writes(engine, starting);
  }
  // Written before any starting file, so a run that stops anywhere after this is recognised by the
  // next one. A mark that already stands is left as it is.
  if (first) create_new(engine.root() / SETUP_MARK, SETUP_MARK_TEXT);

  for (std::string_view folder : templates::FOLDERS) {
    const std::string shown = std::string(folder) + "/";
    if (std::filesystem::is_directory(engine.root() / folder, ec)) {
      report.kept.push_back(shown);
      continue;
    }
    try {
      std::filesystem::create_directories(engine.root() / folder);
    } catch (const std::filesystem::filesystem_error& e) {
      system_failure("could not make " + shown + ": " + seal::error_text(e.code()));
    }
    report.created.push_back(shown);
  }

  OwnFiles own;
  std::set<std::string, std::less<>> made;
  for (const templates::StartingFile& file : templates::FILES) {
    // This file waits until pending seals are settled below, since that result helps decide
    // whether it gets carried-over bytes or the template.
    if (file.path == templates::SPINE[0]) continue;
    const std::string path(file.path);
    const std::string bytes = templates::render(file.text, names.person, names.agent);
    if (create_new(engine.root() / path, bytes)) {
      report.created.push_back(path);
      made.insert(path);
      if (held_memory(path)) own[path] = bytes;
    } else {
      report.kept.push_back(path);
    }
  }
  if (first) {
    // Comes after the other starting files, so when a first setup stops before this point the next
    // run finds no config, counts as a first setup again and needs both names again.
    if (create_new(engine.root() / CONFIG, config_bytes(names.person, names.agent, new_namespace()))) {
      report.created.emplace_back(CONFIG);
    } else {
      report.kept.emplace_back(CONFIG);
    }
  } else {
    report.kept.emplace_back(CONFIG);
  }

  SealPass pass;
  {
    const SetupRun run(engine, ack, config.has_value(), wiped);
    const SealPass settled = settle_pending(engine);
    // Carrying over needs a record that simply goes on. A first setup, an acknowledged wipe, a
    // mark from an earlier run or a restarted settle all lead to the template instead.
    const bool carry = !first && !ack && !mark_at_start && !settled.restarted;
    const std::string agents(templates::SPINE[0]);
    // FILES[0] has to be the entry for SPINE[0], because its text is written to that path without
    // a lookup.
    const std::string agents_template = templates::render(templates::FILES[0].text, names.person, names.agent);
    std::optional<std::string> carried;
    if (carry) carried = spine_bytes(engine, agents, first, false);
    if (create_new(engine.root() / agents, carried ? *carried : agents_template)) {
      report.created.push_back(agents);
      made.insert(agents);
      if (carry && !carried) {
        if (const std::optional<std::string> note = template_note(engine)) report.notes.push_back(*note);
      }
    } else {
      report.kept.push_back(agents);
    }

    // What setup may still take as its own from an earlier run that was cut off: a starting
    // file never sealed that holds exactly setup's bytes.
    const bool resuming = something_there(engine.root() / SETUP_MARK) || ack.has_value();
    // On a first setup the mark was written above, so resuming is true then as well. A file that
    // differs from the rendered text by one letter, is a link or already has a sealed copy is not
    // taken as setup's.
    auto own_leftover = [&](const std::string& path, const std::string& bytes) {
      if (!resuming || made.contains(path) || has_sealed_copy(engine, path) || is_link_at(engine.root() / path))
        return false;
      // Only setup's own bytes are taken: a longer file is not read.
      const std::optional<std::string> there = file_bytes(engine.root() / path, bytes.size());
      return there && *there == bytes;
    };
    std::set<std::string, std::less<>> hold;
    // A spine file is held unless this run made it or it is an unsealed leftover with exactly
    // setup's bytes, so a hand edit is not sealed under setup's name. One with no entry in FILES
    // has no bytes to compare and is held at once.
    for (std::string_view spine : SPINE) {
      const std::string path(spine);
      if (made.contains(path)) continue;
      bool starting = false;
      std::string bytes;
      for (const templates::StartingFile& file : templates::FILES) {
        if (file.path == spine) {
          starting = true;
          bytes = templates::render(file.text, names.person, names.agent);
        }
      }
      if (starting && own_leftover(path, bytes)) continue;
      hold.insert(path);
    }
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string path(file.path);
      if (!held_memory(path)) continue;
      const std::string bytes = templates::render(file.text, names.person, names.agent);
      if (own_leftover(path, bytes)) own[path] = bytes;
    }
    // Asking for a sealed copy keeps this loop from holding files new to the record, which a first
    // setup still has to seal.
    for (const std::string& path : always_held(engine)) {
      if (has_sealed_copy(engine, path)) hold.insert(path);
    }
    for (const std::string& path : guard::held(engine)) hold.insert(path);

    // When settling was blocked, its result stands as the pass and no new seal is tried.
    if (settled.blocked) {
      pass = settled;
    } else {
      pass = seal_changes(engine, {.by = std::string(BY_SETUP), .hold = hold, .own = &own});
      // Settled files go in front of the new ones, so the note below counts both: 2 settled and 3
      // new give "sealed 5 changed or new files".
      pass.sealed.insert(pass.sealed.begin(), settled.sealed.begin(), settled.sealed.end());
    }
  }

  for (const std::string& path : pass.set_aside) {
    // The search starts past the quarantine prefix, so slashes inside the prefix do not count. A
    // prefix followed by "123/memory/a.md" is shown as "memory/a.md".
    const std::size_t stamp_end = path.find('/', QUARANTINE_DIR.size());
    report.notes.push_back("set aside: " + shown_text(path.substr(stamp_end + 1)) +
                           ", written under memory/ outside pelorin memory");
  }
  if (!pass.sealed.empty()) {
    report.notes.push_back("sealed " + std::to_string(pass.sealed.size()) + " changed or new files in sealed/");
  }
  if (pass.blocked) report.notes.push_back("nothing was sealed: " + *pass.blocked);
  for (const RefusedEntry& entry : pass.refused)
    report.notes.push_back("not sealed: " + shown_text(entry.path) + " " + entry.reason);

  // The mark goes only after a pass that was not blocked and with a plain head file in place;
  // otherwise it stays and the next run still sees an unfinished setup. A failed removal is
  // ignored and leaves that same state.
  if (!pass.blocked && something_there(engine.root() / SETUP_MARK) && plain_file_there(engine.root() / HEAD_FILE)) {
    std::filesystem::remove(engine.root() / SETUP_MARK, ec);
  }
  if (args.backup_to && !pass.blocked) {
    const std::vector<std::string> notes = first_backup(engine, *args.backup_to, args.home, args.now);
    report.notes.insert(report.notes.end(), notes.begin(), notes.end());
  }
  return report;
}

}  // namespace desktop
