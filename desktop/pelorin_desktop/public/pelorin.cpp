#include "desktop/pelorin_desktop/public/pelorin.h"

#include "desktop/pelorin_desktop/app/pelorin_main.h"
#include "desktop/pelorin_desktop/app/process_role.h"

namespace desktop {

int entry(const std::vector<std::string>& words, const ProgramSettings& settings) {
  // The role comes first, so every lock the process takes carries it.
  const ProcessRole role = as_process(words);
  EntrySettings handed;
  handed.home = settings.home;
  handed.search_path = settings.search_path;
  handed.temp = settings.temp;
  handed.engine = engine_settings(role);
  handed.update_address = settings.update_address;
  handed.release_keys = settings.release_keys;
  handed.library_path = settings.library_path;
  return pelorin_main(words, handed);
}

}  // namespace desktop
