#pragma once
// The starts of the light's own reasons that the running program, its watcher and its commands
// make, kept here so the words that explain each reason read the very text that makes it.
#include <string_view>

#include "desktop/pelorin_desktop/jobs/late_jobs.h"

namespace desktop {

inline constexpr std::string_view NO_AGENT = "no agent is connected";
inline constexpr std::string_view UNSEALED_TOO_LONG = "changed and not sealed in time: ";
inline constexpr std::string_view COULD_NOT_SEAL = "could not seal: ";
inline constexpr std::string_view WATCHER_STOPPED =
    "the watcher stopped, so new changes are not being sealed; quit Pelorin and open it again";
inline constexpr std::string_view SPINE_FAILED_START = "your agent's instruction file could not be put in place yet: ";
inline constexpr std::string_view GUARD_UNREADABLE = "the guard records could not be read: ";
inline constexpr std::string_view CONNECTION_WRONG = "the connection record is not right: ";
inline constexpr std::string_view NO_ENGINE_FOLDER = "could not find the engine folder: ";
inline constexpr std::string_view NOT_WATCHING =
    "not watching: nothing seals new writes until the app or pelorin --watch runs";
inline constexpr std::string_view LIFECYCLE_FAILED = "the lifecycle command failed: ";

// The pin standing's ambers: "the outside pins could not be checked: {problem}" and "your
// computer's clock is off by about {n} minutes".
inline constexpr std::string_view PINS_UNCHECKED = "the outside pins could not be checked: ";
inline constexpr std::string_view CLOCK_OFF_START = "your computer's clock is off by about ";
inline constexpr std::string_view CLOCK_OFF_END = " minutes";

// The engine folder's own reds.
inline constexpr std::string_view REMOVED_AFTER_SEAL = "removed from the engine folder after it was sealed: ";
inline constexpr std::string_view CANNOT_BE_SEALED = "cannot be sealed: ";
inline constexpr std::string_view WRITTEN_OUTSIDE = " was written outside pelorin memory and set aside";
inline constexpr std::string_view MISSING_FROM_ENGINE = "missing from the engine folder: ";
inline constexpr std::string_view NOT_THE_ENGINE_FOLDER = " is a file, not the engine folder";

}  // namespace desktop
