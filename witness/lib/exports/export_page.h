#pragma once
// index.html of a witness's public export: a plain page for people, with no scripts and
// nothing loaded from outside. The witness writes it from the export index and the
// namespace files; the export check makes it again from the same files and compares the
// two byte for byte, so every byte of it is fixed here.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/json_value.h"

namespace witness::exports {

// Each namespace's rows as its namespace file holds them, oldest first.
using NamespaceRows = std::map<std::string, std::vector<Json>, std::less<>>;

// The five escapes every value from outside goes through: & < > " and '.
std::string html_escape(std::string_view text);

// The page's bytes, or none when a value the page needs is missing from the index or the
// rows (the export check then reports a page that differs).
std::optional<std::string> render_page(const Json& index, const NamespaceRows& logs);

}  // namespace witness::exports
