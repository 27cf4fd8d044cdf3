#pragma once
// What Pin now is handed from the program's entry: how the witness client is run, the switch's
// facts for this run, and where a usable pack's pin key is found.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_now/pin_send.h"
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"

namespace desktop {

struct PinInputs {
  // The client's search path, its help answers (none: the controller's own), the release
  // statement's sources. Its built-in witness is the switch build's.
  pins::ClientSetting client{};
  pins::SwitchBuild build{};
  // The pack's pin key file to pin with, or none; empty: the account folder beside the engine
  // folder, used only while the account it was kept for is signed in.
  std::function<std::optional<std::filesystem::path>(Engine&)> pack_key{};
  // The folder for temporary files (the head file a read back is given), as the program's
  // entry found it; empty: none was given, and no read back can be made.
  std::filesystem::path temp{};
  // Told the answer of each pin started after an approval, on that pin's own thread (tests). In
  // the program nobody is told: such a pin shows only through the status record.
  std::function<void(const nlohmann::json& answer)> auto_pin_answered{};
};

// The pack key the default rule gives: never fails, none on any failure.
std::optional<std::filesystem::path> usable_pack_key(Engine& engine);

}  // namespace desktop
