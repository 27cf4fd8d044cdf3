#include "desktop/pelorin_desktop/jobs/jobs_file.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/new_then_move.h"
#include "desktop/pelorin_desktop/text/random_text.h"

namespace desktop::jobs {

std::filesystem::path jobs_dir(Engine& engine) { return engine.root() / std::string(desktop::JOBS); }

void write_jobs_file(Engine& engine, std::string_view name, std::string_view bytes) {
  std::filesystem::path folder = jobs_dir(engine);
  std::error_code ec;
  // Made only under an existing parent: a missing engine folder is a failure, not a new one.
  std::filesystem::create_directory(folder, ec);
  if (ec) system_failure("could not make the jobs folder: " + ec.message());
  // A link in the engine folder is never followed: the state files would land elsewhere.
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::directory) {
    refuse("jobs/ is a link or not a folder, so nothing is written through it");
  }
  std::filesystem::path target = folder / std::string(name);
  write_new_then_move(folder / (std::string(name) + "." + random_hex(16) + ".tmp"), target, bytes);
}

}  // namespace desktop::jobs
