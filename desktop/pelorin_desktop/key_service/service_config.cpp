/*
 * Reads the key service's JSON settings into a Config, or refuses with a sentence naming the first
 * thing found wrong. Where the file lies and who may write it are settled before its bytes are
 * read; then come the version, the field names, the shared pin settings checks and, last, the
 * optional pin key file. Refusals made here go through config_refused, which gives them their
 * common prefix.
 */
#include "desktop/pelorin_desktop/key_service/service_config.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/pack_key/pack_key.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/local_socket.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "seal/platform/link_test.h"

namespace desktop::keys {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void config_refused(const std::string& sentence) { refuse("config: " + sentence); }

// Only the service's own account, or the system's all-powerful one, may own it, and no other
// account may write it.
bool kept_by_service(const fs::path& path) {
  // An owner that cannot be told leaves the optional empty and fails the test, so doubt ends in a
  // refusal.
  const std::optional<std::string> owner = owner_account(path.string());
  return owner && (*owner == current_account() || *owner == "0") && !others_may_write(path.string());
}

// The folder is held to the same rule as the file, because whoever can write a folder can put
// another file in its place.
void check_kept(const fs::path& file) {
  const fs::path folder = file.parent_path();
  if (seal::is_link(file)) config_refused("the service's settings file must not be a link");
  if (seal::is_link(folder)) config_refused("the service folder must not be a link");
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return;  // the read says it is missing
  if (!kept_by_service(file))
    config_refused("the service's settings file must be owned by the service's account and writable by it alone");
  if (!kept_by_service(folder))
    config_refused("the service folder must be owned by the service's account and writable by it alone");
}

// A missing field comes back as null, so the checks that take the result judge it the same way as
// a field written as null.
nlohmann::json member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nlohmann::json() : *found;
}

}  // namespace

Config read_config(const fs::path& path, Engine& engine, System system) {
  // The parent of this path becomes Config::folder, so it must not depend on the directory the
  // service was started in.
  if (!path.is_absolute()) config_refused("the service's settings file must be named by its full path");
  if (pins::inside_engine_folder(engine, path))
    config_refused("the service's settings file must not be inside the engine folder, which the agent can write");
  check_kept(path);
  nlohmann::json value;
  try {
    value = strict_json(read_plain_file_within(path, STATE_FILE_MAX));
  } catch (...) {
    const std::exception& e = caught_expected();
    config_refused(shown_text(path.string()) + " cannot be read: " + e.what());
  }
  // JSON that is not an object gives null here and is refused as a wrong v, so the loop below only
  // meets objects. The integer test comes before get and also turns away 1.0 and "1".
  const nlohmann::json v = value.is_object() ? member(value, "v") : nlohmann::json();
  if (!v.is_number_integer() || v.get<std::int64_t>() != 1) config_refused("field v is not 1");
  static const std::set<std::string> KNOWN = {"client", "key", "pin_key_file", "url", "v", "witness_key_id"};
  // An unknown name is refused because a misspelt pin_key_file would otherwise pass unnoticed as
  // having no pin key.
  for (const auto& [name, _] : value.items()) {
    if (!KNOWN.contains(name)) config_refused("field " + shown_text(name) + " is not one the service knows");
  }
  pins::Settings settings;
  try {
    settings = pins::check_settings(engine, member(value, "url"), member(value, "client"), member(value, "key"),
                                    member(value, "witness_key_id"), system);
  } catch (const Error& e) {
    // Only a refusal is reworded as a config sentence; an Error of another kind goes on unchanged.
    if (e.kind() != ErrorKind::refused) throw;
    config_refused(e.what());
  }
  Config config{path.parent_path(), settings.client, settings.key, settings.url, settings.witness_key_id, ""};
  const nlohmann::json pin_key = member(value, "pin_key_file");
  // member gives null both for an absent field and for a written null, and contains tells them
  // apart: absent means no pin key, while a written null falls through and is refused below.
  if (pin_key.is_null() && !value.contains("pin_key_file")) return config;
  if (pin_key.is_string() && pin_key.get_ref<const std::string&>().empty()) return config;
  if (!pin_key.is_string() || !fs::path(pin_key.get<std::string>()).is_absolute())
    config_refused("pin_key_file must be named by its full path");
  const fs::path file = pin_key.get<std::string>();
  if (pins::inside_engine_folder(engine, file))
    config_refused("pin_key_file must not be inside the engine folder, which the agent can write");
  if (settings.url.rfind("https://", 0) != 0)
    config_refused(
        "url must start with https:// when pin_key_file is set: a pack's pin key is never sent over plain "
        "http");
  try {
    // The key itself is dropped. The call is made for its refusal, so an unreadable key file shows
    // when the settings are read and not at the first pin.
    pack::read_key(file);
  } catch (const Error& e) {
    config_refused("pin_key_file: " + std::string(e.what()));
  }
  if (system != System::windows) {
    std::error_code ec;
    const fs::perms perms = fs::status(file, ec).permissions();
    // Any group or other bit refuses: 600 and 400 pass, 640 fails on the group's read bit. A mode
    // that cannot be read refuses as well.
    if (ec || (perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
      config_refused("pin_key_file must be readable by its owner only (mode 600), as the witness client requires");
  }
  config.pin_key_file = file.string();
  return config;
}

}  // namespace desktop::keys
