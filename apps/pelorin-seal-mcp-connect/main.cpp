// The connect step's own program. The environment is read here and nowhere below: HOME for
// the default backup folder, PATH for the door's search; the running program's own file and
// the current folder are asked of the system once.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/door_connect/step_command.h"
#include "desktop/pelorin_desktop/platform/own_program.h"
#include "seal/platform/settings.h"
#include "seal/platform/standard_input.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool input_open = seal::hold_standard_input_place() == 0;
  desktop::door_connect::StepSettings settings;
  settings.home = seal::setting_not_empty("HOME");
  settings.running.search_path = seal::setting("PATH");
  settings.running.started = desktop::own_program_path();
  std::error_code ec;
  settings.running.current_folder = std::filesystem::current_path(ec);
  settings.platform = desktop::door_connect::platform_name();
  settings.input = input_open ? &std::cin : nullptr;
  return desktop::door_connect::step_main(words, settings, std::cout, std::cerr);
}
