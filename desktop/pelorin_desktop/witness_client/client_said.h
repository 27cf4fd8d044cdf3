#pragma once
// What the desktop program reads of a finished run's lines: the one line that says what the
// client said, the note's line, and the two refusals a pin is decided on.
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/witness_client/client_runs.h"

namespace desktop::pins {

inline constexpr std::string_view REFUSED_BY_WITNESS = "refused by the witness: ";
inline constexpr std::string_view KEY_HELD_BY_ANOTHER =
    "refused by the witness: status 422: field key_id: this namespace belongs to another pinner's key";
inline constexpr std::size_t SAID_CHARACTERS = 300;

// Standard output and standard error, each without white space at its ends, joined by a line
// break and split into lines as python splits them, each line stripped, empty ones dropped.
std::vector<std::string> said_lines(const ClientRun& run);

// "it stopped with exit code <n>" when the client said nothing; otherwise its last line that
// begins "refused by the witness: " (which names the field), or its last line; at most 300
// characters.
std::string said(const ClientRun& run);

// said, followed by " / " and the last line (at most 300 characters) when that is another one.
std::string detail(const ClientRun& run);

// Whether the witness refused the client's version: a line "refused by the witness: status 4",
// two more digits, ": field Client-Version: ".
bool too_old(const ClientRun& run);

// Whether the witness refused the pin because another key holds the record's name.
bool key_refused(const ClientRun& run);

// The text split as python's str.splitlines splits it.
std::vector<std::string_view> python_lines(std::string_view text);

}  // namespace desktop::pins
