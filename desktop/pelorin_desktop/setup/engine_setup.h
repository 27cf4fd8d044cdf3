#pragma once
// Setup turns an empty place into a working engine folder: the starting folders and files
// from their fixed texts, engine.json with the names and the store's namespace, and one seal
// pass written by setup, so a folder that finished setup is green. It only adds what is
// missing: every file is made by an exclusive create, so a file that shows up between the
// look and the write is kept. Run again, it repairs what is missing and says what it kept.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/setup_report.h"

namespace desktop {

inline constexpr std::string_view SETUP_MARK_TEXT = "first setup in progress\n";
inline constexpr std::string_view NAMES_KEPT = "names in engine.json kept as they were; edit that file to change them";

struct SetupArgs {
  // Needed on the first setup only.
  std::optional<std::string> person{};
  std::optional<std::string> agent{};
  // The backup folder the person picked, and the home folder a leading "~" in it names.
  std::optional<std::filesystem::path> backup_to{};
  std::optional<std::filesystem::path> home{};
  // The moment handed to the first backup and its drill.
  TimePoint now{};
  // The person's reason for starting a wiped record again.
  std::optional<std::string> acknowledge_wipe{};
};

// What setup asks of the person.
struct SetupSeams {
  // Asked before anything is written when the folder shows a wipe and an acknowledgement was
  // given: raises when the person's own word for it is not had.
  std::function<void()> confirm_wipe{};
};

// One setup run. Refusals before anything is written: the folder is a file, the backup folder
// or the acknowledgement is not acceptable, engine.json is broken, something is in the seal
// log's way, a wipe without an acknowledgement (WipeRefused), a name missing or not a name.
// The files that always wait for the person are held in setup's pass when already sealed, so a
// later setup never seals a hand edit of them as setup's; the guard's own files, which setup
// never writes, are held whether sealed or not. A backup folder given is checked before
// anything is written, and gets the first backup and its drill once the folder is sealed.
SetupReport setup(Engine& engine, const SetupArgs& args = {}, const SetupSeams& seams = {});

}  // namespace desktop
