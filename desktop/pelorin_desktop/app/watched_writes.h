#pragma once
// What the connect and disconnect commands need of the running program beside them: a watcher
// for the engine folder that finished its first look before anything is written, and, after
// disconnect, every file it wrote under connect/ sealed. And whether a person at this terminal
// can be asked.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr double FIRST_LOOK_WAIT_SECONDS = 20.0;
inline constexpr double SEALED_WAIT_SECONDS = 30.0;
inline constexpr double WRITES_WAIT_STEP_SECONDS = 0.2;
inline constexpr std::string_view SEALED_NOW = "sealed; you can stop the watcher now";

// Whether someone who can answer is at this terminal: standard input and output both
// terminals. Any doubt is no.
bool can_ask();

// None when a watcher holds the folder's single-instance lock and its held note says its first
// look is done; else the refusal line naming command ("connect" or "disconnect").
std::optional<std::string> watched_for_writes(Engine& engine, std::string_view command,
                                              double wait = FIRST_LOOK_WAIT_SECONDS);

// Every plain file under the engine folder's connect folder (no link followed), engine-relative,
// with its bytes, or none when it could not be read.
using ConnectPicture = std::map<std::string, std::optional<std::string>>;
ConnectPicture connect_files(Engine& engine);

// Waits until every file new, changed or gone since before has its sealed copy equal to it (or
// gone with it); says SEALED_NOW and answers 0, or says why not and answers 1.
int wait_until_sealed(Engine& engine, const ConnectPicture& before, const std::function<void(const std::string&)>& said,
                      double wait = SEALED_WAIT_SECONDS);

}  // namespace desktop
