#include "desktop/pelorin_desktop/app/pelorin_main.h"

#include <iostream>

#include "desktop/pelorin_desktop/core/release.h"

namespace desktop {

int pelorin_main(const std::vector<std::string>& words, const EntrySettings&) {
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << APP_NAME << ' ' << VERSION << std::endl;
    return 0;
  }
  std::cerr << "refused: this is not built in this version yet" << std::endl;
  return 2;
}

}  // namespace desktop
