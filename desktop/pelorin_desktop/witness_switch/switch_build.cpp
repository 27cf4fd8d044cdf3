/*
 * Works out whether this install may pin to the built-in witness and where the shipped program
 * lies. switch_build reads the runtime setting once into a SwitchBuild, and the later questions
 * use that stored answer without reading the file again. A setting or program that cannot be
 * confirmed counts as off or absent.
 */
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "desktop/pelorin_desktop/witness_switch/switch_words.h"

namespace desktop::pins {

std::filesystem::path setting_path(const std::filesystem::path& program_folder) {
  return program_folder / SETTING_FILE;
}

bool read_setting(const std::filesystem::path& path) {
  try {
    std::string bytes;
    std::string why;
    if (read_plain(path, SETTING_MAX, bytes, why) != PlainRead::read) return false;
    const nlohmann::json value = strict_json(bytes);
    // The size test turns down extra fields, so with both names found below the object holds
    // nothing else.
    if (!value.is_object() || value.size() != 2) return false;
    const auto on = value.find("pin_to_our_witness");
    const auto v = value.find("v");
    if (on == value.end() || v == value.end() || !on->is_boolean()) return false;
    // The integer test comes first, so 1.0 or "1" is turned down before get is called.
    if (!v->is_number_integer() || v->get<std::int64_t>() != 1) return false;
    return on->get<bool>();
  } catch (...) {
    caught_expected();
    return false;
  }
}

SwitchBuild switch_build(const std::optional<std::filesystem::path>& program_folder, System system) {
  SwitchBuild build;
  build.program_folder = program_folder;
  build.system = system;
  // Without a known program folder the setting stays off and no file is read.
  build.pinning_on = program_folder && read_setting(setting_path(*program_folder));
  return build;
}

bool check_build(std::string_view key_id) {
  // An empty id is a build without the switch, not an error, so it gives false before the format
  // is checked.
  if (key_id.empty()) return false;
  if (!lower_hex64(key_id)) refuse(std::string(BAD_BUILD_KEY_ID));
  return true;
}

bool ready(const SwitchBuild& build) {
  try {
    // A malformed id makes check_build throw; here that simply means not ready.
    return check_build(build.ours.key_id) && build.pinning_on;
  } catch (const Error&) {
    return false;
  }
}

std::optional<std::string> sending_refused(const SwitchBuild& build, const std::optional<Settings>& settings) {
  if (is_ours(settings, build.ours) && !build.pinning_on) return std::string(TURNED_OFF);
  return std::nullopt;
}

std::optional<std::filesystem::path> program(const SwitchBuild& build) {
  if (!build.program_folder) return std::nullopt;
  // On Windows this gives pelorin-witness/pelorin-witness.exe under the program's folder,
  // elsewhere pelorin-witness/pelorin-witness. The choice follows build.system, not the compiling
  // platform.
  const std::string name = std::string(PROGRAM) + (build.system == System::windows ? ".exe" : "");
  const std::filesystem::path path = *build.program_folder / PROGRAM / name;
  try {
    if (!is_regular(path)) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return path;
}

}  // namespace desktop::pins
