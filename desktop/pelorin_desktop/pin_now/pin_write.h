#pragma once
// The pin step: the unsigned pin of the sealed ledger's head written into the engine folder's
// pins folder by the seal's own pin step, with the head file beside it that the witness client
// reads. A store whose name still came from its folder moves first to the name pins go under.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pins {

inline constexpr std::string_view NOT_CHECKING_OUT = "nothing was pinned: your record does not check out: ";
inline constexpr std::string_view NOT_WRITTEN = "the pin could not be written: ";

struct PinWrite {
  std::filesystem::path head_file;  // pins/<pin name>.head.json
  nlohmann::json record;            // the pin as the seal's pin step wrote it
  std::string name;                 // the name pinned under
};

// The head file's name beside a pin file: ".json" taken off and ".head.json" put on.
std::string head_file_name(const std::filesystem::path& pin_file);

// Whether a pin file in pins names the name, or a receipt file in receipts is named for it.
bool kept_under(Engine& engine, const std::string& name);

// Writes the pin. Every refusal, a store lock held past this process's wait included, is a
// PinError at step "pin". The caller holds the app's lock.
PinWrite write_pin(Engine& engine);

}  // namespace desktop::pins
