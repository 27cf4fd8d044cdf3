/*
 * Turns a relative path into a full one in two passes: the text is checked part by part first,
 * then the disk is looked at from the root downwards. The order matters, because no look is made
 * for a path whose text already leads outside the folder or to the program's own names.
 */
#include "desktop/pelorin_desktop/walk/live_path.h"

#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

// Empty parts are kept, so "a//b", "/a" and "a/" each yield one and are refused; even an empty
// path gives one part, which keeps front() valid.
std::vector<std::string_view> parts_of(std::string_view rel) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = rel.find('/', from);
    parts.push_back(rel.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return parts;
    from = end + 1;
  }
}

}  // namespace

std::filesystem::path live_path(Engine& engine, std::string_view rel) {
  const std::vector<std::string_view> parts = parts_of(rel);
  for (std::string_view part : parts) {
    // Backslash and colon are refused too, since Windows reads them as a separator and as a drive
    // or stream mark.
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos ||
        part.find(':') != std::string_view::npos) {
      refuse(python_repr(rel) + " is not a path inside the engine folder");
    }
  }
  if (in_skip(parts.front()) || (parts.size() == 1 && is_app_temp(parts.front()))) {
    refuse(std::string(rel) + " belongs to the app, not to the engine files");
  }
  std::filesystem::path path = engine.root();
  bool there = true;  // once a part is missing, nothing below it can be a link
  for (std::string_view part : parts) {
    path /= std::filesystem::path(std::string(part));
    // The remaining parts are still appended, so a file that does not exist yet gets its full
    // path.
    if (!there) continue;
    std::optional<seal::FileStatus> status;
    try {
      status = seal::look(path);
    } catch (const std::system_error& failure) {
      system_failure(std::string(rel) + ": " + seal::error_text(failure.code()));
    }
    there = status.has_value();
    if (there && seal::is_link_status(*status)) {
      refuse(std::string(rel) + " passes through a link, and a link is not followed");
    }
  }
  return path;
}

}  // namespace desktop
