#pragma once
// Namespaces: the name a ledger is pinned under, and the one made from a store folder's name.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace seal {

// 1 to 64 characters from a-z, 0-9, dot, underscore and hyphen, the first a letter or digit.
bool is_namespace(std::string_view text);
bool is_namespace(const nlohmann::json& value);

// The namespace made from the store folder's own name (as given, not resolved): lower-cased,
// every other character a hyphen, leading non-alphanumerics dropped, cut to 64; "store"
// when nothing is left.
std::string folder_namespace(const std::filesystem::path& store_folder);

}  // namespace seal
