#include "desktop/pelorin_desktop/install_check/installed_dir.h"

#include <system_error>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop::own_files {

ProgramFolder installed_dir(const std::optional<std::filesystem::path>& program) {
  if (!program) return {};
  const std::filesystem::path folder = program->parent_path();
  std::error_code ec;
  const std::optional<EntryLook> mark = look_at(folder / SOURCE_MARK, ec);
  // A marker that cannot be looked at counts as none: the installed build's check then runs and
  // fails closed, never the other way round.
  if (!ec && mark && mark->kind == EntryLook::Kind::plain) return {.from_source = true, .folder = folder};
  return {.from_source = false, .folder = folder};
}

}  // namespace desktop::own_files
