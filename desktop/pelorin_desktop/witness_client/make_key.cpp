/*
 * Makes an owner key by running the client's keygen, with checks on both sides of the run. The
 * command and the path are settled first, then the place must be empty, and only then does the
 * client start. Afterwards the exit code and the file system must both agree that a key was made.
 */
#include "desktop/pelorin_desktop/witness_client/make_key.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/client_command.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"

namespace desktop::pins {

std::string make_key(const Engine& engine, const nlohmann::json& command, const std::string& key_path,
                     const guard::SearchSetting& search, double limit_seconds) {
  namespace fs = std::filesystem;
  const std::vector<std::string> words = client_words(command, search.system);
  const fs::path key(key_path);
  if (key_path.empty() || !key.is_absolute() || inside_engine_folder(engine, key)) refuse(std::string(KEY_PATH_RULE));
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link also counts as taken. A path whose
  // status cannot be read is refused here as well, because its type is not not_found.
  if (fs::symlink_status(key, ec).type() != fs::file_type::not_found)
    refuse("there is already a file at " + key_path + "; use it as the key, or pick a new name");
  ClientRun run;
  try {
    run = run_client(words, card_keygen_arguments(key), limit_seconds, search);
  } catch (const PinError& e) {
    refuse(e.what());
  }
  // Exit code 0 is not enough: something must now stand at the path.
  if (run.exit_code != 0 || fs::symlink_status(key, ec).type() == fs::file_type::not_found)
    refuse("the witness client did not make the key: " + said(run));
  return said(run);
}

}  // namespace desktop::pins
