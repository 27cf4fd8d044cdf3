#pragma once
// The key service's settings file: the witness, the client command, the owner key file and,
// optionally, a pack's pin key file, all kept by the service's own account in its own folder.
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::keys {

struct Config {
  std::filesystem::path folder;     // the settings file's folder: the service folder
  std::vector<std::string> client;  // the witness client command, word by word
  std::string key;                  // the owner key file
  std::string url;
  std::string witness_key_id;
  std::string pin_key_file;  // empty when none
};

// The settings of the file at path for the engine folder, checked in order; refused
// (desktop::Error) with a sentence beginning "config: ". The file and its folder must not be
// links, and no account but the service's own may write them: the file names the program the
// service runs under its account.
Config read_config(const std::filesystem::path& path, Engine& engine, System system = this_system());

}  // namespace desktop::keys
