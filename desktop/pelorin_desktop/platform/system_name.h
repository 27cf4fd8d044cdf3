#pragma once
// What the system says of itself: its name, release, full version and the processor kind, as
// the support report shows them.
#include <string>

namespace desktop {

struct SystemName {
  std::string name;  // "Linux", "Windows"; empty when the system gives none
  std::string release;
  std::string version;
  std::string machine;
};

SystemName this_system_name();

}  // namespace desktop
