#pragma once
// The kind of a failure in a few words, for the sentences that name what went wrong without
// the failure's own text ("The browser did not open (system error).").
#include <exception>
#include <string>

namespace desktop::window {

std::string failure_kind(const std::exception& failure);

}  // namespace desktop::window
