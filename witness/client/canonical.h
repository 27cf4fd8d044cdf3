#pragma once
// The canonical JSON bytes of the small objects the client writes (key file, first-run
// record, signed-folds lines).
#include <nlohmann/json.hpp>
#include <string>

namespace witness::client {

std::string canonical(const nlohmann::json& value);

}  // namespace witness::client
