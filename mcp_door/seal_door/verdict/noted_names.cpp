#include "mcp_door/seal_door/verdict/noted_names.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "mcp_door/seal_door/platform/door_files.h"
#include "seal/public/case_key.h"
#include "seal/public/row_lines.h"

namespace door {
namespace {

constexpr seal::RowFields PATH_FIELD{"path"};

}  // namespace

bool may_be_noted(const std::filesystem::path& ledger, std::string_view clean) {
  try {
    const std::optional<std::string> bytes = files::read_plain_whole(ledger);
    if (!bytes) return true;
    const std::string key = seal::case_key(clean);
    const seal::RowLineReader reader(PATH_FIELD);
    std::string arena;
    // Each distinct path's key is worked out once: a ledger names few notes over many rows.
    std::set<std::string, std::less<>> looked;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      arena.clear();
      const std::optional<std::string_view> path = reader.read(line, arena).text(0);
      if (!path || looked.contains(*path)) continue;
      if (*path == clean || seal::case_key(*path) == key) return true;
      looked.emplace(*path);
    }
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace door
