#pragma once
// Parts of a sentence joined by a separator, as the light's reasons join theirs.
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The parts in order with between each two; empty for none.
std::string joined_text(const std::vector<std::string>& parts, std::string_view between);

}  // namespace desktop
