#pragma once
// The witness client command as the person types it and as the pin settings keep it: a list of
// words, split from one typed line the way the person's system splits a command line, and
// written back as one line that splits into the same words. Pure: the system is an argument,
// so the Windows forms are tested on every system.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::pins {

inline constexpr std::string_view CLIENT_EMPTY = "the witness client command is empty";

// The words of a list (each word as text) or of one typed text: on Windows split at runs of
// blanks and tabs, a word that starts with a quote running to the matching closing quote with
// no backslash escaping anything, and then a word of two or more characters in double quotes
// losing them; elsewhere split as a POSIX shell splits words (quotes and backslashes, no
// comments, no expansions). Refused (desktop::Error): a quote left open ("the witness client
// command cannot be split: no closing quotation"), any other value, no words, or a word that
// is empty or only white space (CLIENT_EMPTY).
std::vector<std::string> client_words(const nlohmann::json& command, System system = this_system());

// The words as one line the person can read and save again: on Windows as the C runtime reads
// a command line, elsewhere each word as a POSIX shell reads it (plain when it holds only
// ASCII letters, digits and @ % + = : , . / - _, else in single quotes).
std::string client_text(const std::vector<std::string>& words, System system = this_system());

}  // namespace desktop::pins
