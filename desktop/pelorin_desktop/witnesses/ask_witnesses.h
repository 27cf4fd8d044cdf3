#pragma once
// The check across several witnesses: every witness on a list the person picks is asked, one
// after the other, where this record's current head stands, through the person's own witness
// client (its verify), and the answers are read together. The desktop program opens no
// connection here and writes nothing into the engine folder: the head file the client reads is
// made in a temporary folder of its own, removed afterwards.
#include <filesystem>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "desktop/pelorin_desktop/witnesses/answers.h"

namespace desktop::witnesses {

inline constexpr std::string_view TEMPORARY_PREFIX = "pelorin-witnesses-";
inline constexpr std::string_view NO_CLIENT =
    "asking every witness needs the witness client set up on this computer: set it on the Witness card";
inline constexpr std::string_view NOTHING_SEALED =
    "Nothing is sealed yet, so there is nothing to ask the witnesses about.";
inline constexpr std::string_view NOTHING_PINNED =
    "Nothing has been pinned yet, so no witness holds this record. Pin now, then ask again.";

struct AskOptions {
  // Each client run's limit, in seconds.
  double seconds = pins::CLIENT_SECONDS;
  // The search path the program was started with, for a client named by a bare word.
  guard::SearchSetting search;
};

// The report, or a refusal (desktop::Error) with its sentence when the check cannot start: the
// list cannot be used, the record cannot be checked at all ("the record could not be checked:
// <reason>"), or the pin settings cannot be read, name no witness client here, or are not the
// person's own sealed write ("the witness settings cannot be used: <why>"). A record that does
// not check out is red with no answers, and nothing is asked.
Report ask_every_witness(Engine& engine, const std::filesystem::path& list_file, const AskOptions& options = {});

}  // namespace desktop::witnesses
