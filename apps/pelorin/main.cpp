// The desktop program's one way in. The environment is read here and nowhere below: the home
// folder is HOME when it is set and not empty, else the user database's; the temporary folder
// is TMPDIR's, else the system's. The update settings
// come from the settings library the program is linked with.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "apps/pelorin/update_settings.h"
#include "desktop/pelorin_desktop/public/pelorin.h"
#include "seal/platform/settings.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  desktop::ProgramSettings settings;
  settings.home = seal::setting_not_empty("HOME");
  settings.search_path = seal::setting_not_empty("PATH");
  // TMPDIR when it names a folder, else the system's own temporary folder.
  std::error_code no_temp;
  settings.temp = std::filesystem::temp_directory_path(no_temp);
  settings.update_address = update_settings::statement_address();
  settings.release_keys = update_settings::release_keys();
  settings.library_path = seal::setting_not_empty("LD_LIBRARY_PATH");
  return desktop::entry(words, settings);
}
