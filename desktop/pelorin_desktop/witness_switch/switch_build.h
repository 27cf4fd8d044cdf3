#pragma once
// Whether this install may pin to the built-in witness: the build's witness key id, the runtime
// setting one_witness.json beside the program (read once per run, at the program's entry, and
// handed down in a SwitchBuild), and the witness program shipped in its own folder beside the
// program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

namespace desktop::pins {

inline constexpr std::string_view SETTING_FILE = "one_witness.json";
inline constexpr std::size_t SETTING_MAX = 1000;
inline constexpr std::string_view PROGRAM = "pelorin-witness";
inline constexpr std::string_view BAD_BUILD_KEY_ID =
    "the built in witness key id must be 64 lower case hex, from the witness key's recovery note; leave it empty to "
    "ship without the switch";

// The runtime setting beside the program: the program's own folder holds it.
std::filesystem::path setting_path(const std::filesystem::path& program_folder);

// Whether the file says on: exactly {"pin_to_our_witness": true, "v": 1} as UTF-8 JSON of at
// most 1000 bytes. Missing, larger, unreadable or otherwise shaped: off. Never fails.
bool read_setting(const std::filesystem::path& path);

// What a run knows of the switch, made once at the program's entry.
struct SwitchBuild {
  BuiltInWitness ours = built_in_witness();
  // The runtime setting as it was read for this run.
  bool pinning_on = false;
  // The running program's folder; none when the system would not say.
  std::optional<std::filesystem::path> program_folder;
  System system = this_system();
};

// The switch's facts for a program in the folder, the runtime setting read there once.
SwitchBuild switch_build(const std::optional<std::filesystem::path>& program_folder, System system = this_system());

// False for an empty key id, true for 64 lower-case hex; anything else is refused
// (desktop::Error) with BAD_BUILD_KEY_ID.
bool check_build(std::string_view key_id);

// The switch may be turned on: the build's key id passes check_build and the runtime setting is
// on. Never fails.
bool ready(const SwitchBuild& build);

// TURNED_OFF when the settings are the built-in witness's and this install's runtime setting is
// off; none when the pin may go.
std::optional<std::string> sending_refused(const SwitchBuild& build, const std::optional<Settings>& settings);

// The shipped witness program: pelorin-witness (pelorin-witness.exe on Windows) in the folder
// of that name beside the program, a plain file. None when it is not there; a program of that
// name put directly beside the program never counts.
std::optional<std::filesystem::path> program(const SwitchBuild& build);

}  // namespace desktop::pins
