// A program of the tests: each first word runs one step of the library in a process of its
// own. Refusals print "refused: <sentence>" on standard error and exit 2.
//   role ARGS...   names the process's role from ARGS as the program does, then prints the
//                  role word and the lock wait in seconds ("hook 1.5").
//   folders        prints the engine, home and Documents folders, one a line, with the home
//                  folder read from the environment as the program's entry reads it.
//   terminal       prints "yes" when a person is at the terminal, else "no".
#include <iostream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/process_role.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/platform/terminal.h"
#include "desktop/pelorin_desktop/sealing/process_waits.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    if (words.empty()) desktop::refuse("say what to run: role ARGS...");
    const std::string word = words.front();
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (word == "role") return role(rest);
    if (word == "folders") return folders();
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
