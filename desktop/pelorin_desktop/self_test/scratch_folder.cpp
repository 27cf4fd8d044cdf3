/*
 * Lets a check build an engine folder in a temporary place, run setup on it, read its status back
 * and touch its files directly, with a broken expectation or a failed write raised as CheckFailed.
 */
#include "desktop/pelorin_desktop/self_test/scratch_folder.h"

#include <fstream>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/self_test/self_test.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"

namespace desktop::self_testing {

// Members are built in the order they are declared, so folder_ already has its path when locks_
// asks for it.
ScratchFolder::ScratchFolder(const std::filesystem::path& temp) : folder_(PREFIX, temp), locks_(folder_.path()) {}

ScratchEngine::ScratchEngine(const std::filesystem::path& root) : Engine(root) { tour::load(*this); }

SetupReport set_up(Engine& engine, const std::optional<std::filesystem::path>& backup,
                   const std::optional<std::filesystem::path>& home) {
  return setup(engine, {.person = std::string(PERSON),
                        .agent = std::string(AGENT),
                        .backup_to = backup,
                        .home = home,
                        .now = system_clock().now()});
}

Status folder_light(Engine& engine) {
  Controller controller({.engine = {&engine, ""}});
  controller.check();
  return controller.folder_status();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes what is still buffered, so a write that fails only at that point also sets the
  // fail state tested below.
  out.close();
  if (!out) throw CheckFailed("could not write " + path.string());
}

void expect(bool holds, const std::string& sentence) {
  if (!holds) throw CheckFailed(sentence);
}

}  // namespace desktop::self_testing
