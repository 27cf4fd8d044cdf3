#pragma once
// `pelorin use-key-service ADDRESS`: future pins go through the key service a second account
// runs. The witness the person sealed stays; only where the program asks for pins changes,
// sealed as the person's write. Any process of the person's account can run a command, an
// agent's included, so the write is made only with a person at the terminal who types yes.
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

namespace desktop {

struct KeyServiceUse {
  // Keeps the checked settings as the person's write; raises desktop::Error with its refusal.
  // Empty: pinning.json sealed by the person.
  std::function<void(Engine& engine, const pins::Settings& settings)> keep{};
  // Whether a person at this terminal can answer; empty: can_ask().
  std::function<bool()> can_ask{};
  std::istream* input = &std::cin;
};

// 0 kept; 2 refused, not said yes to, or a command line that does not parse. found: the engine
// as the program's entry found it.
int use_key_service_main(const std::vector<std::string>& words, const FoundEngine& found,
                         const KeyServiceUse& use = {});

}  // namespace desktop
