/*
 * Searches the ledger for one note name by loading its bytes whole and walking them once, line by
 * line, through each_path. may_be_noted stops at the first path with the same case key, while
 * newest_note_row gathers the exact matches and parses them from the last back. A failure is
 * answered so that the caller does its full look.
 */
#include "mcp_door/seal_door/verdict/noted_names.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mcp_door/seal_door/platform/door_files.h"
#include "seal/public/case_key.h"
#include "seal/public/row_lines.h"

namespace door {
namespace {

constexpr seal::RowFields PATH_FIELD{"path"};

// Each line of the ledger's bytes with the text of its "path", for the lines that give one,
// until take answers false.
void each_path(std::string_view bytes, const std::function<bool(std::string_view, std::string_view)>& take) {
  const seal::RowLineReader reader(PATH_FIELD);
  std::string arena;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view line = bytes.substr(0, lf);
    // A last line with no newline is still read: the view is then emptied, which ends the loop.
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    // The arena is reused for each line, so a callback must copy a path it wants to keep; line
    // views last as long as the bytes.
    arena.clear();
    const std::optional<std::string_view> path = reader.read(line, arena).text(0);
    if (path && !take(line, *path)) return;
  }
}

}  // namespace

bool may_be_noted(const std::filesystem::path& ledger, std::string_view clean) {
  try {
    const std::optional<std::string> bytes = files::read_plain_whole(ledger);
    if (!bytes) return true;
    const std::string key = seal::case_key(clean);
    // Each distinct path's key is worked out once: a ledger names few notes over many rows.
    std::set<std::string, std::less<>> looked;
    bool found = false;
    each_path(*bytes, [&](std::string_view, std::string_view path) {
      // A path seen before did not match, or the walk would have stopped there.
      if (looked.contains(path)) return true;
      found = path == clean || seal::case_key(path) == key;
      looked.emplace(path);
      return !found;
    });
    return found;
  } catch (const std::exception&) {
    return true;
  }
}

std::optional<std::optional<seal::Row>> newest_note_row(const std::filesystem::path& ledger, std::string_view clean) {
  try {
    const std::optional<std::string> bytes = files::read_plain_whole(ledger);
    if (!bytes) return std::nullopt;
    std::vector<std::string_view> naming;
    each_path(*bytes, [&](std::string_view line, std::string_view path) {
      if (path == clean) naming.push_back(line);
      return true;
    });
    for (auto line = naming.rbegin(); line != naming.rend(); ++line) {
      seal::Row row = seal::parse_line(*line).first;
      // The parsed row has the last word; a line that names the note but is no note row is passed
      // over for an older one.
      if (seal::is_note_row(row) && row["path"].get<std::string>() == clean)
        return std::optional<seal::Row>(std::move(row));
    }
    return std::optional<seal::Row>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace door
