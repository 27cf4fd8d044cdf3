#pragma once
// The key service's own read of the engine folder's ledger for one request: the file read once,
// read-only and never through a link, every row's bytes and chain checked in that copy, then
// the store's own row checks. Nothing the caller says is taken on trust.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::keys {

inline constexpr std::size_t LEDGER_MAX = 536870912;

// The ledger's bytes, at most LEDGER_MAX of them. Refusal at "ledger" when it cannot be opened
// (the system's words as the detail), is not a plain file, or is larger.
std::string read_ledger(const std::filesystem::path& ledger);

// The rows' lines (views into bytes, without their line feeds) once every check passed: the
// bytes end in a line feed unless empty; each line is a readable row in exactly the store's text
// form whose prev is the chain of the row before (32 zeros for the first) and whose chain is its
// own; then the store's two row passes. Refusal at "ledger" naming the row or the problem.
std::vector<std::string_view> recheck_ledger(std::string_view bytes);

// The contract head of the rows (n the row count, the last row's full chain); Refusal at
// "ledger" when the last row gives none.
nlohmann::json head_of_rows(const std::vector<std::string_view>& lines);

}  // namespace desktop::keys
