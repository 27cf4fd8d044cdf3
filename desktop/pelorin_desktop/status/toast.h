#pragma once
// A toast: a notice the tray shows by the clock, a frozen title and body.
#include <string>

namespace desktop {

struct Toast {
  std::string title;
  std::string body;
  bool operator==(const Toast&) const = default;
};

}  // namespace desktop
