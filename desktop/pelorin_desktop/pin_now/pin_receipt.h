#pragma once
// The receipt step and the read back: the witness's receipt for this pin's head found among the
// kept receipts and checked again under the witness key the person entered; and the built-in
// witness's own record read back with the client's verify, said as one verdict.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_now/pin_send.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

namespace desktop::pins {

inline constexpr std::string_view NO_RECEIPT = "the witness client kept no receipt for this pin";
inline constexpr std::string_view OTHER_WITNESS =
    "the witness that answered is not the one you entered in the witness settings; nothing was kept as pinned";

struct TakenReceipt {
  nlohmann::json receipt;
  std::filesystem::path file;
};

// The receipt for the pin's head. PinError at step "receipt".
TakenReceipt take_receipt(Engine& engine, const Settings& settings, const nlohmann::json& pin, const std::string& name);

// The verdict of reading the witness's record back for the head under the name, with --owner
// for an owner key id of 64 lower-case hex. Never fails: what cannot be told is NOT_CHECKED.
std::string verify_pin(Engine& engine, const Settings& settings, const std::filesystem::path& head_file,
                       const nlohmann::json& head, const std::string& name, const std::optional<std::string>& owner,
                       double seconds, const ClientSetting& setting);

// The verdict of a finished verify run, as verify_pin reads it.
std::string read_back_verdict(const ClientRun& run, const nlohmann::json& head, const std::string& witness_key_id,
                              bool owner_given);

}  // namespace desktop::pins
