#include "desktop/pelorin_desktop/verdict/always_held.h"

#include <system_error>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Every entry under folder that is not a folder, as rel's descendants; a link is taken as an
// entry and never followed, and nothing is found when folder is not a folder.
void add_files(const fs::path& folder, const std::string& rel, PathSet& held) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
      add_files(it->path(), rel + "/" + name, held);
    } else {
      held.insert(rel + "/" + name);
    }
  }
}

}  // namespace

PathSet always_held(Engine& engine) {
  PathSet held(ALWAYS_HELD_FILES.begin(), ALWAYS_HELD_FILES.end());
  held.insert(std::string(CONNECTION_RECORD));
  const std::string backups(CONNECT_BACKUPS);
  add_files(engine.root() / backups, backups, held);
  add_files(sealed_copy(engine, backups), backups, held);
  // The guard's own files, asked afresh each time: only Connect, Disconnect and the person's
  // acts on the guard write them, so a hand-made one waits red, never sealed.
  for (const std::string& path : guard::held(engine)) held.insert(path);
  return held;
}

}  // namespace desktop
