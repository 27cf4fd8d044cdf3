#pragma once
// The one write rule of the jobs folder's state files: the folder is made when missing (its
// parent must exist), a new temporary file "{name}.{random}.tmp" is made exclusively beside
// the target, written and moved over it, without a flush to disk. On any failure the
// temporary file is removed and the failure (desktop::Error) passed on.
#include <filesystem>
#include <string_view>

namespace desktop::jobs {

// The jobs folder of the engine folder root.
std::filesystem::path jobs_dir(const std::filesystem::path& root);

// How a file of the jobs folder is kept: as a state file (above), or as a choice the person
// made, which must survive a crash: refused as a failure of the file system, with its own words,
// when the engine folder is not there ("the engine folder was not found, so the choice cannot be
// kept"), jobs/ is a link or not a folder ("jobs in the engine folder is not a plain folder, so
// the choice cannot be kept"), or the file is a link or not a plain file ("{name} in the engine
// folder is not a plain file, so it cannot be kept"); its temporary file is flushed to disk
// before the move, and the folder after it.
enum class JobsFileKind { state, choice };

// Replaces jobs/{name} whole with bytes.
void write_jobs_file(const std::filesystem::path& root, std::string_view name, std::string_view bytes,
                     JobsFileKind kind = JobsFileKind::state);

}  // namespace desktop::jobs
