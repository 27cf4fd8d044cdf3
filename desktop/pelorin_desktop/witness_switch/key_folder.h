#pragma once
// The owner key the switch makes: its folder beside the engine folder (never inside it), made
// private, and the key made there once by the shipped witness program's keygen. The desktop
// program never opens the key itself.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"

namespace desktop::pins {

inline constexpr std::string_view KEY_NAME = "owner.key";

// The key's folder in the engine folder's parent: "Pelorin Key" on Windows and macOS,
// "pelorin-key" elsewhere; owner.key in it; and the card's line of where the key goes.
std::filesystem::path key_folder(const std::filesystem::path& engine_root, System system = this_system());
std::filesystem::path key_file(const std::filesystem::path& engine_root, System system = this_system());
std::string where_line(const std::filesystem::path& engine_root, System system = this_system());

// The key's folder made or found, private to this user (mode 0700 also when it was already
// there, except on Windows). A link at the folder or at its parent, something else at its name,
// or any failure of the file system: refused (desktop::Error) with the card's NO_FOLDER line.
void make_folder(const std::filesystem::path& folder, System system = this_system());

// Runs the client: the command words, the arguments and the time limit in seconds.
using ClientRunner =
    std::function<ClientRun(const std::vector<std::string>& words, const Arguments& arguments, double limit)>;
// The client runner of every other run: run_client with the search path handed in.
ClientRunner client_runner(const guard::SearchSetting& search);

// The key made once: the new key's id when keygen made one, none when something was already at
// owner.key (left as it is). Refused (desktop::Error) with the card's sentence, never the
// program's own words: NO_FOLDER for the folder or a link at owner.key, TOO_LONG when keygen
// ran out of its time, NO_PROGRAM when it could not run, NO_KEY when it ran but no key and key
// id came of it.
std::optional<std::string> ensure_key(const std::filesystem::path& engine_root, const std::vector<std::string>& words,
                                      const ClientRunner& run, System system = this_system());

}  // namespace desktop::pins

namespace desktop::pins {

// Opens the system's file window on the folder, through the opener handed in (the system's own
// unless a test hands in another). The system's error when it cannot start.
using FolderOpener = std::function<void(const std::filesystem::path& folder)>;
void open_folder(const std::filesystem::path& folder, const FolderOpener& opener);

}  // namespace desktop::pins
