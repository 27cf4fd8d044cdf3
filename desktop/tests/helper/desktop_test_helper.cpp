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
//   hold-store-lock ENGINE ROLE SECONDS
//                  takes the engine store's lock through the seal library with that role in
//                  its holder record ("-" for none), prints "held", and keeps it that long.
//   write-scope ENGINE [--hook]
//                  enters the write scope with this process's wait (1.5 seconds after
//                  answer_quickly with --hook), prints "had it" and leaves; or prints the
//                  StoreBusy sentence naming the holder and exits 1.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/app/process_role.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/platform/terminal.h"
#include "desktop/pelorin_desktop/sealing/changed_files.h"
#include "desktop/pelorin_desktop/sealing/engine_store.h"
#include "desktop/pelorin_desktop/sealing/process_waits.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/store_busy.h"
#include "seal/platform/settings.h"

namespace {

int role(const std::vector<std::string>& args) {
  desktop::as_process(args);
  std::cout << desktop::process_role().value_or("none") << ' ' << desktop::lock_wait() << std::endl;
  return 0;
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
  const desktop::Changes changes = desktop::changed_files(only_word(args, "walk ENGINE"));
  for (const desktop::ChangedFile& file : changes.changed) std::cout << "changed " << file.path << '\n';
  for (const desktop::RefusedEntry& entry : changes.refused)
    std::cout << "refused " << entry.path << ": " << entry.reason << '\n';
  std::cout.flush();
  return 0;
}

int head(const std::vector<std::string>& args) {
  const std::optional<seal::Head> saved = desktop::read_head(only_word(args, "head ENGINE"));
  if (saved) {
    std::cout << saved->size() << ' ' << saved->root() << std::endl;
  } else {
    std::cout << "no head" << std::endl;
  }
  return 0;
}

int hold_store_lock(const std::vector<std::string>& args) {
  if (args.size() != 3) desktop::refuse("say hold-store-lock ENGINE ROLE SECONDS");
  seal::set_role(args[1] == "-" ? std::nullopt : std::optional<std::string>(args[1]));
  double seconds = 0;
  try {
    seconds = std::stod(args[2]);
  } catch (const std::exception&) {
    desktop::refuse("SECONDS is a number of seconds, not " + args[2]);
  }
  std::unique_ptr<seal::Store> store = desktop::fresh_store(args[0]);
  const seal::Store::Hold hold = store->locked();
  std::cout << "held" << std::endl;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return 0;
}

int write_scope(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--hook"))
    desktop::refuse("say write-scope ENGINE [--hook]");
  if (args.size() == 2) desktop::answer_quickly();
  try {
    desktop::WriteScope scope(args[0]);
    std::cout << "had it" << std::endl;
    return 0;
  } catch (const seal::LockTimeout& e) {
    std::cout << desktop::StoreBusy::held(e, desktop::lock_wait()).what() << std::endl;
    return 1;
  }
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
    if (word == "terminal") {
      std::cout << (desktop::person_at_terminal() ? "yes" : "no") << std::endl;
      return 0;
    }
    desktop::refuse("no step named " + word);
  } catch (const desktop::Error& e) {
    std::cerr << "refused: " << e.what() << std::endl;
    return 2;
  }
}
