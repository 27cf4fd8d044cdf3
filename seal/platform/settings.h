#pragma once
// The library's settings as the environment gives them: the one place below a program's entry
// that reads an environment variable. The default store and its pins and receipts folders,
// and the cadence setting, read through here; a test holds every other file to it.
#include <optional>
#include <string>

namespace seal {

// The variable's text, or none when it is not set. Set to the empty text gives "".
std::optional<std::string> setting(const char* name);
// The same, with the empty text counted as not set.
std::optional<std::string> setting_not_empty(const char* name);

}  // namespace seal
