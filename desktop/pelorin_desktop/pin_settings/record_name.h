#pragma once
// The name (namespace) the record's pins go under. A desktop store seals its name in its own
// ledger; a store whose name came from its folder ("sealed", the same in every engine folder)
// pins under the name engine.json holds instead.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::pins {

inline constexpr std::string_view NO_NAME = "your record has no name to pin under";

// The name the engine store's ledger sealed; none when it sealed none, or when the ledger
// cannot be read or says two things about its name.
std::optional<std::string> sealed_namespace(const std::filesystem::path& root);

// Whether the newest ledger row carrying a namespace says the name came from the store's
// folder. Never fails: a ledger that cannot be read says nothing.
bool named_by_folder(const std::filesystem::path& root);

// The sealed name, unless there is none or it came from the folder; then engine.json's
// namespace when it obeys the namespace rule; else "pelorin-" and 16 random lower-case hex
// digits.
std::string pin_namespace(const std::filesystem::path& root);

// Why the name cannot be handed to the witness client (empty, or starting with a dash, which
// the client could read as an option), or empty text.
std::string namespace_problem(std::string_view name);

}  // namespace desktop::pins
