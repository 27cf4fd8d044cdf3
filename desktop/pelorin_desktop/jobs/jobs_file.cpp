/*
 * Replaces a file in the jobs folder as a whole, by one of two routes picked by its kind. State
 * files take the short route in write_jobs_file, while a person's choice goes through
 * write_choice_file, which checks the engine folder, the jobs folder and the target before it
 * writes. Both routes write to a randomly named temporary file first, so two writers of the same
 * file do not share one.
 */
#include "desktop/pelorin_desktop/jobs/jobs_file.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/new_then_move.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/whole_file.h"

namespace desktop::jobs {

// The constant is qualified because the namespace jobs has a function of its own called JOBS.
std::filesystem::path jobs_dir(const std::filesystem::path& root) { return root / std::string(desktop::JOBS); }

namespace {

void write_choice_file(const std::filesystem::path& root, std::string_view name, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The status is taken without following links, so an engine folder that is itself a link is
  // refused too. A status that cannot be read gives neither directory nor not_found, so here and
  // in the two checks below it ends in a failure rather than a write.
  if (fs::symlink_status(root, ec).type() != fs::file_type::directory)
    system_failure("the engine folder was not found, so the choice cannot be kept");
  const fs::path folder = jobs_dir(root);
  const fs::file_type jobs = fs::symlink_status(folder, ec).type();
  if (jobs == fs::file_type::not_found) {
    fs::create_directory(folder, ec);
    if (ec) system_failure("could not make the jobs folder: " + ec.message());
  } else if (jobs != fs::file_type::directory) {
    system_failure("jobs in the engine folder is not a plain folder, so the choice cannot be kept");
  }
  const fs::path target = folder / std::string(name);
  const fs::file_type there = fs::symlink_status(target, ec).type();
  if (there != fs::file_type::not_found && there != fs::file_type::regular)
    system_failure(std::string(name) + " in the engine folder is not a plain file, so it cannot be kept");
  seal::WholeFileOptions options;
  options.temporary_name = std::string(name) + "." + random_hex(16) + ".tmp";
  try {
    // The seal library's refusal is turned into this program's own kind of failure, so callers
    // have one error family to handle.
    seal::write_whole_file(target, bytes, options);
  } catch (const seal::WholeFileRefused& e) {
    system_failure(e.what());
  }
}

}  // namespace

void write_jobs_file(const std::filesystem::path& root, std::string_view name, std::string_view bytes,
                     JobsFileKind kind) {
  if (kind == JobsFileKind::choice) return write_choice_file(root, name, bytes);
  std::filesystem::path folder = jobs_dir(root);
  // A folder that already exists is no error for this call, so it can run before each write
  // without a check first.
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
