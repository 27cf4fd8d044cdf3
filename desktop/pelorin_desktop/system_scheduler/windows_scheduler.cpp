/*
 * Creates, lists and deletes the jobs' tasks by running schtasks.exe. Each operation builds its
 * words and passes them to call, which puts the program's path in front, hands them to the runner
 * and turns a failed run or a nonzero exit code into a SchedulerError. Creating a task first
 * writes its definition to a temporary file, because schtasks reads it from a path.
 */
#include <fstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/platform/system_folder.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"
#include "desktop/pelorin_desktop/system_scheduler/task_definition.h"
#include "desktop/pelorin_desktop/system_scheduler/text_units.h"
#include "seal/platform/temporary_folder.h"
#include "seal/platform/whole_file.h"

namespace desktop {

namespace {

std::string stripped(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The runner used when the options bring none. A nonzero exit code is an answer, returned for call
// to judge; only a run without an exit code throws.
CommandAnswer run_command(const std::vector<std::string>& words) {
  ChildRun run{.program = words,
               .environment = std::nullopt,
               .input = {},
               .folder = std::nullopt,
               .time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(SCHTASKS_TIME_LIMIT)};
  ChildResult result = run_child(run);
  if (result.timed_out) {
    throw Error(ErrorKind::system,
                "it did not finish within " + std::to_string(SCHTASKS_TIME_LIMIT.count()) + " seconds");
  }
  if (!result.exit_code) {
    throw Error(ErrorKind::system, "it was ended by signal " + std::to_string(result.signal.value_or(0)));
  }
  return {*result.exit_code, std::move(result.out), std::move(result.err)};
}

WindowsScheduler::WindowsScheduler(WindowsSchedulerOptions options) : options_(std::move(options)) {
  // Filled in here so that call can use the runner without testing it.
  if (!options_.runner) options_.runner = run_command;
}

// listed_jobs looks for this same prefix, so a name made any other way would not be listed.
std::string WindowsScheduler::task_name(const std::string& name) {
  return std::string(TASK_PREFIX) + checked_job_name(name);
}

// Found on first use and kept in options_; a path given in the options skips the lookup.
const std::filesystem::path& WindowsScheduler::schtasks() {
  if (!options_.schtasks) {
    SystemFolderAnswer answer = ask_system_folder();
    if (answer.length == 0 || answer.length >= SYSTEM_FOLDER_ROOM || answer.path.empty()) {
      throw SchedulerError("the system did not give its system folder, so schtasks.exe cannot be found");
    }
    options_.schtasks = answer.path / "schtasks.exe";
  }
  return *options_.schtasks;
}

CommandAnswer WindowsScheduler::call(std::string_view operation, const std::vector<std::string>& words) {
  // Stays outside the try, so a SchedulerError from schtasks() keeps its own words.
  std::vector<std::string> command{schtasks().string()};
  command.insert(command.end(), words.begin(), words.end());
  CommandAnswer answer;
  try {
    answer = options_.runner(command);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw SchedulerError("schtasks " + std::string(operation) + " could not run: " + e.what());
  }
  // Done before the exit code is judged, since the error message quotes this output.
  answer.out = replaced_utf8(answer.out);
  answer.err = replaced_utf8(answer.err);
  if (answer.exit_code != 0) {
    std::string said = stripped(answer.err);
    if (said.empty()) said = stripped(answer.out);
    if (said.empty()) said = "nothing";
    throw SchedulerError("schtasks " + std::string(operation) + " exited " + std::to_string(answer.exit_code) + ": " +
                         said);
  }
  return answer;
}

void WindowsScheduler::create(const std::string& name, const Schedule& schedule, const std::vector<std::string>& args) {
  std::string task = task_name(name);
  std::vector<std::string> program = options_.program ? *options_.program : app_command();
  std::string bytes = utf16_with_bom(task_xml(name, program, args, schedule));
  // Declared outside the try so that the folder lives until call has returned: schtasks reads
  // task.xml from it.
  std::optional<seal::TemporaryFolder> folder;
  try {
    folder.emplace("pelorin-task-");
  } catch (...) {
    const std::exception& e = caught_expected();
    throw SchedulerError(std::string("the task definition could not be written: ") + e.what());
  }
  std::filesystem::path xml = folder->path() / "task.xml";
  try {
    seal::write_whole_file(xml, bytes);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw SchedulerError(std::string("the task definition could not be written: ") + e.what());
  }
  // /F replaces a task that already has this name, so creating a job again updates it.
  call("/Create", {"/Create", "/TN", task, "/XML", xml.string(), "/F"});
}

std::vector<std::string> WindowsScheduler::list() {
  // /NH drops the header row; tasks of other programs are left out by listed_jobs.
  return listed_jobs(call("/Query", {"/Query", "/FO", "CSV", "/NH"}).out);
}

// Without /F schtasks would ask for confirmation, and run_command gives it no input to answer
// with.
void WindowsScheduler::remove(const std::string& name) { call("/Delete", {"/Delete", "/TN", task_name(name), "/F"}); }

}  // namespace desktop
