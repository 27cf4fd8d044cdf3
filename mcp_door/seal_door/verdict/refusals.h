#pragma once
// The refusals a write or a correction gets when a person must look at the store or at the
// note's file before anything is written, and the looks record_write makes before it seals a
// new note. Each look fails closed: a check that cannot run refuses the write.
#include <filesystem>
#include <optional>
#include <string>

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/problems.h"
#include "mcp_door/seal_door/frame/door.h"
#include "seal/public/seal.h"

namespace door {

// The refusal for a note whose file, or whose record, a person must look at: sealed is the
// note's sealed spelling, given the name the caller gave, latest its newest ledger row when
// known, blocking the blocking problems (record problems first), done "written" or
// "corrected", said the library's own sentence when it refused.
Refusal red_refusal(const Door& door, seal::Store& store, const std::string& sealed, const std::string& given,
                    const std::optional<std::int64_t>& latest, const DoorProblems& blocking, const std::string& done,
                    const std::optional<std::string>& said = std::nullopt);

// The refusal when a check the door needs could not run: what (such as "the note's own
// check"), the failure's sentence when there is one, and the note.
Refusal cannot_check_refusal(const Door& door, seal::Store& store, const std::string& what,
                             const std::optional<std::string>& failure, const std::string& note);

// The spelling under which the store holds a note name given in the library's clean form: the
// name itself when it has a row; else the first (sorted) noted path with the same case key;
// else the path the system resolves the name to under notes/ when no step there is a link and
// that path has a row; else none. Any failure to look gives none.
std::optional<std::string> sealed_spelling(const Door& door, const std::string& clean, const seal::LastRows& last);

// Whether the library will itself refuse a new note of that name: a name the one name rule
// refuses, anything at the note's place under notes/, or a sealed spelling of the name. False
// when the name cannot be cleaned or the ledger cannot be read. A look before the library
// takes its lock, not a promise.
bool engine_refuses(const Door& door, seal::Store& store, const std::string& name);

// The door's words for the library's refusal of a new-only write (sentence) of name.
Refusal write_refusal(const Door& door, seal::Store& store, const std::string& name, const std::string& sentence);

// record_write's looks before it seals a new note: throws the refusal when the note or the
// store does not hold; returns when the write may go ahead to the library.
void refuse_on_red(const Door& door, seal::Store& store, const std::string& name);

// The pins folder for a library read that takes every ".json" file of a folder for a pin:
// the folder, or none and a line when it also holds files that are not pins.
struct EnginePins {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> line;
};
EnginePins engine_pins(const Door& door);

}  // namespace door
