#include "desktop/pelorin_desktop/public/pelorin.h"

#include "desktop/pelorin_desktop/app/process_role.h"

namespace desktop {

int entry(const std::vector<std::string>& words, const EntrySettings& settings) {
  // The role comes first, so every lock the process takes carries it.
  as_process(words);
  return pelorin_main(words, settings);
}

}  // namespace desktop
