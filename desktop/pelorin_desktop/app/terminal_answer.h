#pragma once
// One question put to the person at the terminal, and whether the answer is yes: trimmed and
// lower-cased it is "yes" (" YES " is yes, "y" is not); an end of input or a failed read is an
// empty answer.
#include <istream>
#include <string_view>

namespace desktop {

bool typed_yes(std::string_view answer);

// Prints the question without a line end, reads one line of input and answers typed_yes.
bool ask_yes(std::string_view question, std::istream& input);

}  // namespace desktop
