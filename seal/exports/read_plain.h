#pragma once
// Reading a file that travels in a bundle or packet: one open handle, reached without
// following a link at any step below the folder, and only a regular file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace seal {

// The bytes of folder/relative (relative: one or more parts joined by "/"), at most cap of
// them when a cap is given. The folder itself may be a link only when folder_may_be_link (a
// pins, receipts or timestamps folder a person names; never the store's notes folder).
// BundleRefused with the sentence for a file that will not open that way or is not regular.
std::string read_plain(const std::filesystem::path& folder, const std::string& relative, bool folder_may_be_link,
                       std::optional<std::size_t> cap = std::nullopt);

// A path as a sentence shows it: every character that does not print escaped.
std::string shown(const std::filesystem::path& path);

}  // namespace seal
