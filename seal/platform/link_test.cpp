/*
 * Tests names for links by their own status, and walks a note's path from the top down so that the
 * outermost link is the one reported.
 */
#include "seal/platform/link_test.h"

namespace seal {

bool is_link(const std::filesystem::path& path) {
  try {
    auto st = look(path);
    return st && is_link_status(*st);
  } catch (const std::system_error&) {
    return false;
  }
}

std::optional<std::string> link_on_path(const std::filesystem::path& notes, std::string_view note_path) {
  if (is_link(notes)) return std::string("notes");
  std::filesystem::path at = notes;
  std::string shown = "notes";
  std::size_t from = 0;
  while (true) {
    std::size_t slash = note_path.find('/', from);
    std::string_view part =
        note_path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    // For "a/b.md" the names tested are notes, notes/a and notes/a/b.md, in that order.
    at /= std::string(part);
    shown += "/";
    shown += part;
    if (is_link(at)) return shown;
    if (slash == std::string_view::npos) return std::nullopt;
    from = slash + 1;
  }
}

}  // namespace seal
