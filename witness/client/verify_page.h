#pragma once
// The page verify prints for people, line by line, from its result map (the same map the
// --json line carries).
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace witness::client {

std::vector<std::string> verdict_page(const nlohmann::json& result);

}  // namespace witness::client
