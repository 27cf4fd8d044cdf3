#pragma once
// The current user's Run key in the system's own registry, for start at sign-in; a registry that
// refuses raises RegistryError with the system's reason.
#include "desktop/pelorin_desktop/install_check/start_at_sign_in.h"

namespace desktop::autostart {

class UserRunKey : public RunKey {
 public:
  std::optional<std::string> read() override;
  void write(const std::string& data) override;
  void remove() override;
};

}  // namespace desktop::autostart
