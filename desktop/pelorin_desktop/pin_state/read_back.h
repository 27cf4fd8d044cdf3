#pragma once
// witness_verified.json: what the last read back of the built-in witness's record said,
// sealed by Pin now and believed only as Pin now sealed it.
#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pins {

// The read back's verdicts, and the line each shows (AGREES has none).
inline constexpr std::string_view AGREES = "AGREES";
inline constexpr std::string_view REWRITTEN = "REWRITTEN";
inline constexpr std::string_view KEY_CHANGED = "KEY_CHANGED";
inline constexpr std::string_view PENDING = "PENDING";
inline constexpr std::string_view COULD_NOT_LOOK = "COULD_NOT_LOOK";
inline constexpr std::string_view UNLISTED = "UNLISTED";
inline constexpr std::string_view NOT_CHECKED = "NOT_CHECKED";
inline constexpr std::array<std::string_view, 7> VERDICTS = {AGREES,         REWRITTEN, KEY_CHANGED, PENDING,
                                                             COULD_NOT_LOOK, UNLISTED,  NOT_CHECKED};
inline constexpr std::string_view NOT_MATCHING = "the witness's record does not match yours at the head it took";
inline constexpr std::string_view KEY_NO_LONGER_MATCHES =
    "your key no longer matches the one this record was pinned with, so this pin is not counted as witnessed; check "
    "with whoever set up Pelorin on this computer before pinning again";
// The start every line of a pin that was sent but is not confirmed shares.
inline constexpr std::string_view PIN_SENT = "the last pin was sent";
inline constexpr std::string_view PIN_PENDING =
    "the last pin was sent; the witness's daily record has not confirmed it yet";
inline constexpr std::string_view WITNESS_UNLISTED =
    "the last pin was sent, but the witness that holds it is not on this version's list, so it is not counted as "
    "witnessed; update Pelorin";
// The line of a verdict; empty for AGREES and for a word that is no verdict.
std::string_view verify_line_of(std::string_view verdict);

inline constexpr std::string_view FROM_SEND = "send";
inline constexpr std::string_view READ_BACK_NOTE = "the witness's record read back after a pin";
inline constexpr std::string_view REFUSED_AT_SEND_NOTE =
    "the witness refused the pin when it was sent: the record's name belongs to another key";

// The sealed read back, or none: only as Pin now sealed it (the live file equal to its sealed
// copy, its newest row written by "pin", an object whose verdict is one of VERDICTS).
std::optional<nlohmann::json> read_verified(Engine& engine);

// The verdict for the name and head and where it came from: NOT_CHECKED when nothing for the
// name was sealed; KEY_CHANGED from "send" for a refusal of the pin itself, whatever head it
// was for; the sealed verdict for a read back of exactly this head without "from"; NOT_CHECKED
// otherwise.
std::pair<std::string, std::string> verified_said(Engine& engine, const std::string& name,
                                                  const std::optional<nlohmann::json>& head);
std::string verified_for(Engine& engine, const std::string& name, const nlohmann::json& head);

// The file's bytes (keys sorted, ", " and ": ", ASCII, one newline), and its seal as "pin"
// with its note; the caller holds the app's lock.
std::string verified_bytes(const std::string& name, const nlohmann::json& head, std::string_view verdict, TimePoint at,
                           bool from_send = false);
void save_verified(Engine& engine, const std::string& name, const nlohmann::json& head, std::string_view verdict,
                   TimePoint at, bool from_send = false);

}  // namespace desktop::pins
