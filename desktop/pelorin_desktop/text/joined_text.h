#pragma once
// Parts of a sentence joined by a separator, as the light's reasons join theirs, and a line's
// parts with the blanks around them taken off.
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The parts in order with between each two; empty for none.
std::string joined_text(const std::vector<std::string>& parts, std::string_view between);

// The text without the spaces at its start and end; empty when it is all spaces.
std::string without_outer_spaces(std::string_view text);

}  // namespace desktop
