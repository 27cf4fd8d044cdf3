#pragma once
// The support report: one plain text a person can send to support unchanged, with the versions,
// the system, the install type, the light, the door, the witness and the ends of the two logs.
// Nothing in it comes from what a person or an agent wrote: no note names or text, no keys,
// tokens or secrets, no full paths and not the person's user name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/platform/system_name.h"

namespace desktop::support {

// What the report says of this computer, asked of the system once per report.
struct ComputerFacts {
  SystemName system;
  // The system's home folder's name for this account and the login name, for the redaction.
  std::vector<std::string> names;
};
ComputerFacts this_computer();

struct ReportInputs {
  // The light as the caller read it: its state word and its line.
  std::string state{};
  std::string line{};
  // The engine folder; none when there is none.
  Engine* engine = nullptr;
  std::optional<std::filesystem::path> home{};
  TimePoint now{};
  own_files::ProgramFolder program{};
  ComputerFacts computer{};
};

// The report's text, lines joined by line feeds, with one at the end.
std::string report(const ReportInputs& inputs);

// The last lines of a log, read from at most its last TAIL_BYTES bytes, the cut first line of
// a part read dropped; none when the file is not there. A failure to read raises.
std::optional<std::vector<std::string>> tail(const std::filesystem::path& file, std::size_t count);

// Puts the text on the system clipboard where the program has one of its own (Windows): true.
// False elsewhere, where the page copies.
bool copy_to_clipboard(std::string_view text);
// The text as the clipboard takes it: every line end a carriage return and a line feed, a NUL at
// the end, UTF-16.
std::u16string clipboard_text(std::string_view text);
// The one-call script the page runs to copy the text itself.
std::string page_copy_script(std::string_view text);

}  // namespace desktop::support
