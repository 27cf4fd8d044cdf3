#pragma once
// The one write rule of the jobs folder's state files: the folder is made when missing (its
// parent must exist), a new temporary file "{name}.{random}.tmp" is made exclusively beside
// the target, written and moved over it, without a flush to disk. On any failure the
// temporary file is removed and the failure (desktop::Error) passed on.
#include <filesystem>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::jobs {

// The jobs folder of the engine folder root.
std::filesystem::path jobs_dir(Engine& engine);

// Replaces jobs/{name} whole with bytes.
void write_jobs_file(Engine& engine, std::string_view name, std::string_view bytes);

}  // namespace desktop::jobs
