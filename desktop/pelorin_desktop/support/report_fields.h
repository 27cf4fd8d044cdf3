#pragma once
// The support report's header fields, one function each, every one of them made whatever fails:
// a field that cannot be had says so in its own words.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/platform/system_name.h"
#include "desktop/pelorin_desktop/support/redact.h"

namespace desktop::support {

// "installed build", or "source" for a run from the build tree.
std::string install_type(const own_files::ProgramFolder& program);
// The system's name, release, full version and processor kind, redacted.
std::string system_text(const SystemName& system, const RedactFrom& from);
// The runtime's label ("GCC") and its line: the compiler's version, then its build tag, build
// date and word size in brackets, redacted.
std::string runtime_name();
std::string runtime_text(const RedactFrom& from);
// The seal library's version.
std::string seal_version();
// Whether the door program is beside the desktop program, and its version, redacted.
std::string door_text(const own_files::ProgramFolder& program, const RedactFrom& from, System system = this_system());
// Whether a witness is set up, and its key id only; engine: none when there is no engine folder.
std::string witness_text(Engine* engine);

}  // namespace desktop::support
