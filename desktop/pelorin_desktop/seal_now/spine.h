#pragma once
// The rule for the agent's instruction files (INSTRUCTIONS.md, AGENTS.md, CLAUDE.md): only
// setup, or the person with a reason, may leave their newest row. A newest row by any other
// writer keeps the folder red until the person gives a reason.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop {

// The longest reason for an instruction-file edit, in characters after folding.
inline constexpr std::size_t SPINE_REASON_MAX = 1000;

// Whether a row of an instruction file came through the trusted path: by "setup", or by
// "person" with a reason that is text and not blank.
bool spine_trusted(const LedgerRow& row);

// One sentence per instruction file whose state did not come through the trusted path.
std::vector<std::string> spine_outside(Engine& engine);

// spine_outside's sentences joined by "; ", or none.
std::optional<std::string> spine_problem(Engine& engine);

// The reason with its white-space runs made one blank and its ends trimmed; none when it is
// not UTF-8 text.
std::optional<std::string> fold_reason(std::string_view reason);

// The person's edit of an instruction file with a reason: with data, those bytes written and
// sealed; without, the bytes on disk now. Sealed as "person" with reason and the note
// "edited {rel}: {reason}". The caller holds the controller's lock.
SealAnswer spine_edit(Engine& engine, const std::string& rel, const std::optional<std::string>& data,
                      std::string_view reason);

}  // namespace desktop
