// A program of the tests: each first word runs one step of the library in a process of its
// own. Refusals print "refused: <sentence>" on standard error and exit 2.
//   role ARGS...   names the process's role from ARGS as the program does, then prints the
//                  role word and the lock wait in seconds ("hook 1.5").
//   folders        prints the engine, home and Documents folders, one a line, with the home
//                  folder read from the environment as the program's entry reads it.
//   terminal       prints "yes" when a person is at the terminal, else "no".
//   walk ENGINE    a full walk of the engine folder: "changed <path>" for each changed file,
//                  then "refused <path>: <reason>" for each refused entry, each in walk order.
//   head ENGINE    the saved head as "<size> <root>", or "no head"; a head that cannot be read
//                  is refused.
//   hold-store-lock ENGINE ROLE SECONDS [RELEASE]
//                  takes the engine store's lock through the seal library with that role in
//                  its holder record ("-" for none), prints "held", and keeps it that long, or
//                  until a file appears at RELEASE when one is named.
//   write-scope ENGINE [--hook]
//                  enters the write scope with this process's wait (a hook's 1.5 seconds
//                  with --hook), prints "had it" and leaves; or prints the
//                  StoreBusy sentence naming the holder and exits 1.
//   seal ENGINE PATH --by WORD [--note TEXT] [--setup] [--kill-at STEP] [--kill-at-write N]
//                  seals the engine file's bytes now on disk and prints the row in the store
//                  text form; a seal log that could not be appended is said on standard error
//                  after it, exit 0. --kill-at kills the process with SIGKILL after the step
//                  named (marker, copy, row, head, unmark); --kill-at-write after the Nth change
//                  the file layer makes (a write, a rename or a sync); --setup seals inside a
//                  first setup's own run, as setup's first seal of a set-up folder does.
//   remove ENGINE PATH --by WORD --reason TEXT [--kill-at STEP] [--kill-at-write N]
//                  the same for the removal of the file.
//   store-problem ENGINE
//                  prints the engine store check's sentence, or "none".
//   seal-now ENGINE PATH --by WORD [--reason R] [--hook]
//                  seals the bytes on standard input as PATH's new version, written to the live
//                  file inside the seal; with --reason as the person's edit of an instruction
//                  file, and an instruction file without one refused as the rule says. --hook
//                  marks the process as a hook's first. Prints the row; a seal log that could
//                  not be appended is said on standard error after it.
//   seal-many ENGINE --by WORD --note N [--hook] PATH=FILE...
//                  seals each FILE's bytes as PATH, all as one write with a new write id; one
//                  row a line, then a log failure on standard error once.
//   fact ENGINE add [--type T] [--date D] [--rank R] [--source S] [--subject S]
//                   [--supersedes F] [--name N] [--text T] [--hook]
//   fact ENGINE update FACT [--type T] [--date D] [--rank R] [--source S] [--subject S] [--text T]
//   fact ENGINE retire FACT
//   fact ENGINE confirm|drop FACT SHA256
//                  one fact operation as the writer its word implies (the agent, or the person
//                  for confirm and drop), in a process named a command (a hook's with --hook);
//                  prints "OK: ..." or "PENDING: ..." (exit 0) or "REFUSED: {sentence}" (exit 1).
//   hold-memory-lock ENGINE ROLE SECONDS [RELEASE]
//                  takes the engine folder's memory lock with that role in its holder record,
//                  prints "held", and keeps it that long, or until a file appears at RELEASE
//                  when one is named.
//   pass ENGINE    one seal pass as the watcher, in a process named the watcher: "sealed {path}"
//                  for each row, "set aside {path}" for each memory file set aside (by the
//                  path it came from), then "blocked: {why}" when the pass was stopped (exit 1).
//   verdict ENGINE prints the engine folder's verdict as a watched folder's status line.
//   job ENGINE NAME [--hook]
//                  runs the job on the engine folder as --job does and prints its line, exit
//                  its code; --hook first gives the process a hook's short lock waits.
//   note-guard ENGINE HOME SEARCH WRITER [--kill-at-write N]
//                  notes the guard's changes as that caller would (search path handed in) and
//                  prints how many rows were written; --kill-at-write as for seal.
//   connect-tool ENGINE HOME PROGRAM
//                  connects Claude Code in HOME as Connect leaves it (its files, the connection
//                  record sealed as the person's, the guard recorded), the hooks naming PROGRAM;
//                  the guard searches HOME/bin.
//   back-up ENGINE [--kill-at-write N]
//                  makes a backup of the engine folder into its picked folder and prints "ok" or
//                  why not (exit 1); --kill-at-write as for seal.
//   restore-in-place ENGINE MANIFEST [--kill-at-write N]
//                  puts the point back in place with the owner's confirmation and prints "ok" or
//                  why not (exit 1); --kill-at-write as for seal, removals counted too.
//   roll-back ENGINE MANIFEST [--kill-at-write N]
//                  rolls the notes back to the version for the reason "a test" and prints "ok" or
//                  why not (exit 1); --kill-at-write as for restore-in-place.
//   hold-app-lock ENGINE SECONDS [STOP]
//                  takes the engine folder's single-instance lock (its 25 tries): prints "held"
//                  and keeps it that long or until the file STOP is there (exit 0), or
//                  "refused" (exit 1).
//   take-pin-turns ENGINE SECONDS STOP: holds the single-instance lock as the running program
//     does and takes the pin requests in turns, each answered by the controller's Pin now, until
//     SECONDS pass or the file STOP is there; the witness client is found on PATH
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/app/process_role.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/restore_in_place.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/job_runs/job_runs.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/pin_request/request_taker.h"
#include "desktop/pelorin_desktop/platform/terminal.h"
#include "desktop/pelorin_desktop/rollback/roll_back.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"
#include "desktop/pelorin_desktop/sealing/memory_door.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "desktop/tests/connected_tool.h"
#include "seal/platform/file_io.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/settings.h"
#include "seal/platform/standard_input.h"
#include "seal/public/locks.h"

namespace {

int role(const std::vector<std::string>& args) {
  const desktop::ProcessRole role = desktop::as_process(args);
  std::cout << role.word << ' ' << desktop::engine_settings(role).lock_wait << std::endl;
  return 0;
}

// The engine's settings for a step run as a hook's (its short lock waits, "hook" in its holder
// records) or as another role's.
desktop::EngineSettings as_role(const std::string& word) {
  seal::set_role(word);
  return desktop::engine_settings({.word = word, .quick = word == "hook"});
}

int folders() {
  desktop::FolderSource source;
  source.home_setting = seal::setting_not_empty("HOME");
  std::cout << desktop::engine_dir(source).string() << '\n'
            << desktop::home_dir(source).string() << '\n'
            << desktop::documents_dir(source).string() << std::endl;
  return 0;
}

const std::string& only_word(const std::vector<std::string>& args, const char* usage) {
  if (args.size() != 1) desktop::refuse(std::string("say ") + usage);
  return args.front();
}

int walk(const std::vector<std::string>& args) {
  desktop::Engine engine(only_word(args, "walk ENGINE"));
  const desktop::Changes changes = desktop::changed_files(engine);
  for (const desktop::ChangedFile& file : changes.changed) std::cout << "changed " << file.path << '\n';
  for (const desktop::RefusedEntry& entry : changes.refused)
    std::cout << "refused " << entry.path << ": " << entry.reason << '\n';
  std::cout.flush();
  return 0;
}

int head(const std::vector<std::string>& args) {
  desktop::Engine engine(only_word(args, "head ENGINE"));
  const std::optional<seal::Head> saved = desktop::read_head(engine);
  if (saved) {
    std::cout << saved->size() << ' ' << saved->root() << std::endl;
  } else {
    std::cout << "no head" << std::endl;
  }
  return 0;
}

int hold_store_lock(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) desktop::refuse("say hold-store-lock ENGINE ROLE SECONDS [RELEASE]");
  seal::set_role(args[1] == "-" ? std::nullopt : std::optional<std::string>(args[1]));
  double seconds = 0;
  try {
    seconds = std::stod(args[2]);
  } catch (const std::exception&) {
    desktop::refuse("SECONDS is a number of seconds, not " + args[2]);
  }
  desktop::Engine engine(args[0]);
  std::unique_ptr<seal::Store> store = desktop::fresh_store(engine);
  const seal::Store::Hold hold = store->locked();
  std::cout << "held" << std::endl;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  if (args.size() == 4) {
    // Held until the test says so, so a slow machine never lets it go before the test is done.
    while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(args[3])) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return 0;
}

int write_scope(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--hook"))
    desktop::refuse("say write-scope ENGINE [--hook]");
  const desktop::EngineSettings settings = args.size() == 2 ? as_role("hook") : desktop::EngineSettings{};
  try {
    desktop::Engine engine(args[0], settings);
    desktop::WriteScope scope(engine);
    std::cout << "had it" << std::endl;
    return 0;
  } catch (const seal::LockTimeout& e) {
    std::cout << desktop::StoreBusy::held(e, settings.lock_wait).what() << std::endl;
    return 1;
  }
}

// Kills this process at the Nth change the file layer makes, as a power cut or a crash would
// stop it there.
class KillAtWrite : public seal::FileWatch {
 public:
  explicit KillAtWrite(long at) : left_(at) {}
  void changing(int) override { count(); }
  void synced(int) override { count(); }
  void renaming(const std::filesystem::path&, const std::filesystem::path&) override { count(); }
  void folder_synced(const std::filesystem::path&) override { count(); }
  int removing(const std::filesystem::path&) override {
    count();
    return 0;
  }

 private:
  void count() {
    if (--left_ <= 0) std::raise(SIGKILL);
  }
  long left_;
};

struct SealWords {
  std::filesystem::path engine;
  std::string path;
  std::string by;
  std::optional<std::string> note, reason, kill_at;
  std::optional<long> kill_at_write;
  bool setup = false;
};

SealWords seal_words(const std::vector<std::string>& args, bool removal) {
  if (args.size() < 2)
    desktop::refuse(removal ? "say remove ENGINE PATH --by WORD --reason TEXT" : "say seal ENGINE PATH --by WORD");
  SealWords words{args[0], args[1], "", {}, {}, {}, {}};
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (args[i] == "--setup") {
      words.setup = true;
      --i;
      continue;
    }
    if (i + 1 >= args.size()) desktop::refuse(args[i] + " needs a value");
    const std::string& value = args[i + 1];
    if (args[i] == "--by") {
      words.by = value;
    } else if (args[i] == "--note" && !removal) {
      words.note = value;
    } else if (args[i] == "--reason" && removal) {
      words.reason = value;
    } else if (args[i] == "--kill-at") {
      words.kill_at = value;
    } else if (args[i] == "--kill-at-write") {
      words.kill_at_write = std::stol(value);
    } else {
      desktop::refuse("no option named " + args[i]);
    }
  }
  if (words.by.empty()) desktop::refuse("--by is needed");
  if (removal && !words.reason) desktop::refuse("--reason is needed");
  return words;
}

int seal_or_remove(const std::vector<std::string>& args, bool removal) {
  const SealWords words = seal_words(args, removal);
  const desktop::AfterStep after_step = [&](std::string_view step) {
    if (words.kill_at && step == *words.kill_at) std::raise(SIGKILL);
  };
  desktop::Engine engine(words.engine);
  std::string bytes;
  if (!removal) {
    // The memory door is asked before anything, as the seal itself does first.
    desktop::memory_door_check(engine, words.path);
    try {
      bytes = seal::read_plain_file(words.engine / words.path);
    } catch (const seal::FileReadError& e) {
      desktop::refuse(words.path + " could not be read: " + e.what());
    }
  }
  std::optional<KillAtWrite> watch;
  if (words.kill_at_write) {
    watch.emplace(*words.kill_at_write);
    seal::watch_files(&*watch);
  }
  std::optional<desktop::SetupRun> setup;
  if (words.setup) setup.emplace(engine, std::nullopt, false, std::nullopt);
  desktop::SealAnswer answer;
  if (removal) {
    answer = desktop::seal_removal(engine, words.path, words.by, *words.reason, nlohmann::json::object(), after_step);
  } else {
    desktop::SealArgs seal_args;
    if (words.note) seal_args.extra["note"] = *words.note;
    seal_args.after_step = after_step;
    answer = desktop::seal_file(engine, words.path, bytes, words.by, seal_args);
  }
  seal::watch_files(nullptr);
  std::cout << answer.row.dump() << std::endl;
  if (answer.log_failure) std::cerr << "the seal log could not be appended: " << *answer.log_failure << std::endl;
  return 0;
}

int verdict_word(const std::vector<std::string>& args) {
  if (args.size() != 1) desktop::refuse("say verdict ENGINE");
  desktop::Engine engine(args[0]);
  std::cout << desktop::judge([&]() -> std::optional<desktop::Status> {
                 return desktop::engine_status(engine, {.watching = true});
               }).line()
            << std::endl;
  return 0;
}

int store_problem(const std::vector<std::string>& args) {
  if (args.size() != 1) desktop::refuse("say store-problem ENGINE");
  desktop::Engine engine(args[0]);
  const std::optional<std::string> problem = desktop::store_problem(engine);
  std::cout << problem.value_or("none") << std::endl;
  return 0;
}

std::string standard_input_bytes() {
  seal::StandardInputBuffer buffer;
  std::istream in(&buffer);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void say_log_failure(const std::optional<std::string>& failure) {
  if (failure) std::cerr << "the seal log could not be appended: " << *failure << std::endl;
}

// note-guard ENGINE HOME SEARCH WRITER [--kill-at-write N]: the guard's changes noted as that
// caller would, the search path handed in as the program's entry would; prints how many rows
// were written.
int note_guard_word(const std::vector<std::string>& args) {
  const bool kill = args.size() == 6 && args[4] == "--kill-at-write";
  if (args.size() != 4 && !kill) desktop::refuse("say note-guard ENGINE HOME SEARCH WRITER [--kill-at-write N]");
  desktop::guard::GuardSetting setting;
  setting.search.own = args[2];
  setting.home = std::filesystem::path(args[1]);
  std::optional<KillAtWrite> watch;
  if (kill) {
    watch.emplace(std::stol(args[5]));
    seal::watch_files(&*watch);
  }
  desktop::Engine engine(args[0]);
  const auto rows = desktop::guard::note_changes(engine, setting, {.writer = args[3], .wait = 30});
  seal::watch_files(nullptr);
  std::cout << rows.size() << std::endl;
  return 0;
}

int connect_tool_word(const std::vector<std::string>& args) {
  if (args.size() != 3) desktop::refuse("say connect-tool ENGINE HOME PROGRAM");
  const std::filesystem::path home(args[1]);
  desktop::guard::GuardSetting setting;
  setting.search.own = (home / "bin").string();
  setting.home = home;
  desktop::Engine engine(args[0]);
  desktop::testing::connect_claude_code(engine, home, args[2], setting);
  std::cout << "connected" << std::endl;
  return 0;
}

int seal_now_word(const std::vector<std::string>& args) {
  if (args.size() < 2) desktop::refuse("say seal-now ENGINE PATH --by WORD [--reason R] [--hook]");
  const std::filesystem::path root = args[0];
  const std::string rel = args[1];
  std::string by;
  std::optional<std::string> reason;
  desktop::EngineSettings settings;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--hook") {
      settings = as_role("hook");
    } else if ((args[i] == "--by" || args[i] == "--reason") && i + 1 < args.size()) {
      (args[i] == "--by" ? by : reason.emplace()) = args[i + 1];
      ++i;
    } else {
      desktop::refuse("no option named " + args[i]);
    }
  }
  if (by.empty()) desktop::refuse("--by is needed");
  const std::string bytes = standard_input_bytes();
  desktop::Engine engine(root, settings);
  desktop::SealAnswer answer;
  try {
    const bool spine = std::find(desktop::SPINE.begin(), desktop::SPINE.end(), rel) != desktop::SPINE.end();
    if (reason) {
      answer = desktop::spine_edit(engine, rel, bytes, *reason);
    } else {
      if (spine) {
        for (const std::string& sentence : desktop::spine_outside(engine)) {
          if (sentence.starts_with(rel + " ")) desktop::refuse(sentence);
        }
      }
      answer = desktop::seal_now(engine, rel, bytes, by);
    }
  } catch (const seal::LockTimeout& e) {
    desktop::refuse(desktop::StoreBusy::held(e, settings.lock_wait).what());
  }
  std::cout << answer.row.dump() << std::endl;
  say_log_failure(answer.log_failure);
  return 0;
}

int seal_many_word(const std::vector<std::string>& args) {
  if (args.empty()) desktop::refuse("say seal-many ENGINE --by WORD --note N PATH=FILE...");
  std::string by;
  std::string note;
  std::vector<desktop::WriteItem> items;
  desktop::EngineSettings settings;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--hook") {
      settings = as_role("hook");
      continue;
    }
    if ((args[i] == "--by" || args[i] == "--note") && i + 1 < args.size()) {
      (args[i] == "--by" ? by : note) = args[i + 1];
      ++i;
      continue;
    }
    const std::size_t equals = args[i].find('=');
    if (equals == std::string::npos) desktop::refuse("say PATH=FILE, not " + args[i]);
    try {
      items.push_back({args[i].substr(0, equals), seal::read_plain_file(args[i].substr(equals + 1))});
    } catch (const seal::FileReadError& e) {
      desktop::refuse(args[i].substr(equals + 1) + " could not be read: " + e.what());
    }
  }
  if (by.empty()) desktop::refuse("--by is needed");
  nlohmann::json extra = nlohmann::json::object();
  if (!note.empty()) extra["note"] = note;
  desktop::SealedRows sealed;
  try {
    desktop::Engine engine(args[0], settings);
    sealed = desktop::seal_many(engine, items, by, desktop::random_hex(12), extra);
  } catch (const seal::LockTimeout& e) {
    desktop::refuse(desktop::StoreBusy::held(e, settings.lock_wait).what());
  }
  for (const nlohmann::json& row : sealed.rows) std::cout << row.dump() << '\n';
  std::cout.flush();
  say_log_failure(sealed.log_failure);
  return 0;
}

int fact_word(const std::vector<std::string>& args) {
  if (args.size() < 2) desktop::refuse("say fact ENGINE add|update|retire|confirm|drop ...");
  const std::filesystem::path root = args[0];
  const std::string operation = args[1];
  std::vector<std::string> positional;
  desktop::memory::GivenFields fields;
  std::optional<std::string> text;
  std::optional<std::string> name;
  bool hook = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--hook") {
      hook = true;
    } else if (word.starts_with("--") && i + 1 < args.size()) {
      const std::string key = word.substr(2);
      if (key == "text") {
        text = args[i + 1];
      } else if (key == "name") {
        name = args[i + 1];
      } else {
        fields[key] = args[i + 1];
      }
      ++i;
    } else {
      positional.push_back(word);
    }
  }
  const desktop::EngineSettings settings = as_role(hook ? "hook" : "command");
  desktop::Engine engine(root, settings);
  const auto one = [&](std::size_t count) {
    if (positional.size() != count)
      desktop::refuse("say fact ENGINE " + operation + " with " + std::to_string(count) + " word(s) after it");
  };
  desktop::memory::FactAnswer answer;
  try {
    if (operation == "add") {
      one(0);
      answer = desktop::memory::add(engine, fields, text.value_or(""), name);
    } else if (operation == "update") {
      one(1);
      answer = desktop::memory::update(engine, positional[0], fields, text);
    } else if (operation == "retire") {
      one(1);
      answer = desktop::memory::retire(engine, positional[0]);
    } else if (operation == "confirm" || operation == "drop") {
      one(2);
      answer = operation == "confirm" ? desktop::memory::confirm(engine, positional[0], positional[1])
                                      : desktop::memory::drop(engine, positional[0], positional[1]);
    } else {
      desktop::refuse("no fact operation named " + operation);
    }
  } catch (const desktop::Error& e) {
    std::cout << "REFUSED: " << e.what() << std::endl;
    return 1;
  } catch (const seal::LockTimeout& e) {
    std::cout << "REFUSED: " << desktop::StoreBusy::held(e, settings.lock_wait).what() << std::endl;
    return 1;
  } catch (const std::invalid_argument& e) {
    std::cout << "REFUSED: " << e.what() << std::endl;
    return 1;
  } catch (const std::system_error& e) {
    std::cout << "REFUSED: " << e.what() << std::endl;
    return 1;
  }
  std::cout << answer.line << std::endl;
  say_log_failure(answer.log_failure);
  return 0;
}

int hold_memory_lock(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) desktop::refuse("say hold-memory-lock ENGINE ROLE SECONDS [RELEASE]");
  if (args[1] != "-") as_role(args[1]);
  double seconds = 0;
  try {
    seconds = std::stod(args[2]);
  } catch (const std::exception&) {
    desktop::refuse("SECONDS is a number of seconds, not " + args[2]);
  }
  desktop::Engine engine(args[0]);
  const desktop::memory::MemoryLock lock(engine);
  std::cout << "held" << std::endl;
  if (args.size() == 4) {
    // Held until the test says so, so a slow machine never lets it go before the test is done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(args[3]))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return 0;
}

int hold_app_lock(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) desktop::refuse("say hold-app-lock ENGINE SECONDS [STOP]");
  double seconds = 0;
  try {
    seconds = std::stod(args[1]);
  } catch (const std::exception&) {
    desktop::refuse("SECONDS is a number of seconds, not " + args[1]);
  }
  desktop::Engine engine(args[0]);
  desktop::Guard guard(engine);
  if (!guard.acquire()) {
    std::cout << "refused" << std::endl;
    return 1;
  }
  std::cout << "held" << std::endl;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Held until the test says so, when it names a file to wait for.
  while (std::chrono::steady_clock::now() < until && !(args.size() == 3 && std::filesystem::exists(args[2])))
    std::this_thread::sleep_for(std::chrono::milliseconds(args.size() == 3 ? 5 : 50));
  return 0;
}

int take_pin_turns(const std::vector<std::string>& args) {
  if (args.size() != 3) desktop::refuse("say take-pin-turns ENGINE SECONDS STOP");
  const double seconds = std::stod(args[1]);
  desktop::Engine engine(args[0], as_role("watcher"));
  desktop::Guard guard(engine);
  if (!guard.acquire()) {
    std::cout << "refused" << std::endl;
    return 1;
  }
  desktop::Controller controller(desktop::ControllerInputs{.engine = {&engine, ""}});
  if (const char* path = std::getenv("PATH")) controller.pin_inputs.client.search.own = path;
  controller.pin_inputs.temp = std::filesystem::temp_directory_path();
  desktop::pin_request::RequestTaker taker(desktop::system_clock());
  std::cout << "held" << std::endl;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(args[2])) {
    taker.take_turn(&engine, [&] { return controller.pin_now(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

int pass_word(const std::vector<std::string>& args) {
  const std::string& root = only_word(args, "pass ENGINE");
  desktop::Engine engine(root, as_role("watcher"));
  const desktop::SealPass pass = desktop::seal_changes(engine);
  for (const std::string& path : pass.sealed) std::cout << "sealed " << path << '\n';
  for (const std::string& path : pass.set_aside) {
    // quarantine/{stamp}/ and the path the file came from.
    const std::size_t stamp_end = path.find('/', desktop::QUARANTINE_DIR.size());
    std::cout << "set aside " << path.substr(stamp_end + 1) << '\n';
  }
  if (pass.blocked) std::cout << "blocked: " << *pass.blocked << '\n';
  std::cout.flush();
  return pass.blocked ? 1 : 0;
}

int back_up_word(const std::vector<std::string>& args) {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--kill-at-write"))
    desktop::refuse("say back-up ENGINE [--kill-at-write N]");
  std::optional<KillAtWrite> watch;
  if (args.size() == 3) {
    watch.emplace(std::stol(args[2]));
    seal::watch_files(&*watch);
  }
  desktop::Engine engine(args[0]);
  const desktop::backup::BackupResult made = desktop::backup::back_up(engine, desktop::system_clock().now());
  seal::watch_files(nullptr);
  std::cout << (made.ok ? std::string("ok") : made.error) << std::endl;
  return made.ok ? 0 : 1;
}

// The restore in place or the rollback of one point, killed at a write when asked.
int put_back_word(const std::vector<std::string>& args, bool rolling_back) {
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--kill-at-write"))
    desktop::refuse(std::string("say ") + (rolling_back ? "roll-back" : "restore-in-place") +
                    " ENGINE MANIFEST [--kill-at-write N]");
  std::optional<KillAtWrite> watch;
  if (args.size() == 4) {
    watch.emplace(std::stol(args[3]));
    seal::watch_files(&*watch);
  }
  desktop::Engine engine(args[0]);
  const desktop::TimePoint now = desktop::system_clock().now();
  try {
    if (rolling_back) {
      desktop::rollback::roll_back(engine, args[1], {.owner_confirmed = true, .reason = "a test"}, now);
    } else {
      desktop::backup::restore(engine, args[1], true, now);
    }
  } catch (const desktop::Error& e) {
    seal::watch_files(nullptr);
    std::cout << e.what() << std::endl;
    return 1;
  }
  seal::watch_files(nullptr);
  std::cout << "ok" << std::endl;
  return 0;
}

int job_word(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--hook")) {
    desktop::refuse("say job ENGINE NAME [--hook]");
  }
  const desktop::EngineSettings settings = args.size() == 3 ? as_role("hook") : desktop::EngineSettings{};
  desktop::runs::RunSeams seams;
  seams.heartbeat.trace = false;
  desktop::Engine engine(args[0], settings);
  const desktop::runs::JobRun run = desktop::runs::run_job(args[1], &engine, desktop::system_clock().now(), seams);
  std::cout << run.line << std::endl;
  return run.code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    if (words.empty()) desktop::refuse("say what to run: role ARGS...");
    const std::string word = words.front();
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (word == "role") return role(rest);
    if (word == "folders") return folders();
    if (word == "walk") return walk(rest);
    if (word == "head") return head(rest);
    if (word == "hold-store-lock") return hold_store_lock(rest);
    if (word == "write-scope") return write_scope(rest);
    if (word == "seal") return seal_or_remove(rest, false);
    if (word == "remove") return seal_or_remove(rest, true);
    if (word == "store-problem") return store_problem(rest);
    if (word == "seal-now") return seal_now_word(rest);
    if (word == "note-guard") return note_guard_word(rest);
    if (word == "connect-tool") return connect_tool_word(rest);
    if (word == "seal-many") return seal_many_word(rest);
    if (word == "fact") return fact_word(rest);
    if (word == "hold-memory-lock") return hold_memory_lock(rest);
    if (word == "pass") return pass_word(rest);
    if (word == "hold-app-lock") return hold_app_lock(rest);
    if (word == "take-pin-turns") return take_pin_turns(rest);
    if (word == "verdict") return verdict_word(rest);
    if (word == "job") return job_word(rest);
    if (word == "back-up") return back_up_word(rest);
    if (word == "restore-in-place") return put_back_word(rest, false);
    if (word == "roll-back") return put_back_word(rest, true);
    if (word == "terminal") {
      std::cout << (desktop::person_at_terminal() ? "yes" : "no") << std::endl;
      return 0;
    }
    desktop::refuse("no step named " + word);
  } catch (const desktop::Error& e) {
    std::cerr << "refused: " << e.what() << std::endl;
    return 2;
  } catch (const std::invalid_argument& e) {
    // The store's own refusals.
    std::cerr << "refused: " << e.what() << std::endl;
    return 2;
  }
}
