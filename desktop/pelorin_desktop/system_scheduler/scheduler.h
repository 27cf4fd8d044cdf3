#pragma once
// The one interface to the system's scheduler, with one backend per system: Windows is built
// (Task Scheduler through schtasks.exe); macOS and Linux answer every call with NotBuiltYet.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/system_scheduler/schedule.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler_error.h"

namespace desktop {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Puts the job on, replacing a task of the same name; args are the words the task starts
  // the program with, `--job {name}` when none are given.
  virtual void create(const std::string& name, const Schedule& schedule, const std::vector<std::string>& args) = 0;
  // The job names this program has on the scheduler, sorted, each once.
  virtual std::vector<std::string> list() = 0;
  // Takes the job's task off.
  virtual void remove(const std::string& name) = 0;
  // The backend's name as the schedule record keeps it: "windows", "mac" or "linux".
  virtual std::string_view system() const = 0;
};

// What one run of a command answered.
struct CommandAnswer {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs a command (its words, the first a path) and gives its answer. A command that cannot
// be started or does not finish in time raises desktop::Error with the reason.
using CommandRunner = std::function<CommandAnswer(const std::vector<std::string>& words)>;

inline constexpr std::chrono::seconds SCHTASKS_TIME_LIMIT{60};

// A child process without a console window, standard output and error captured, at most
// SCHTASKS_TIME_LIMIT.
CommandAnswer run_command(const std::vector<std::string>& words);

struct WindowsSchedulerOptions {
  // The program words a task starts; none: app_command().
  std::optional<std::vector<std::string>> program{};
  // none: run_command.
  CommandRunner runner{};
  // none: schtasks.exe in the system folder the system reports, asked at the first call.
  std::optional<std::filesystem::path> schtasks{};
};

class WindowsScheduler : public Scheduler {
 public:
  explicit WindowsScheduler(WindowsSchedulerOptions options = {});
  void create(const std::string& name, const Schedule& schedule, const std::vector<std::string>& args) override;
  std::vector<std::string> list() override;
  void remove(const std::string& name) override;
  std::string_view system() const override { return "windows"; }

  // "Pelorin {name}", the name checked first.
  static std::string task_name(const std::string& name);

 private:
  CommandAnswer call(std::string_view operation, const std::vector<std::string>& words);
  const std::filesystem::path& schtasks();

  WindowsSchedulerOptions options_;
};

class MacScheduler : public Scheduler {
 public:
  void create(const std::string&, const Schedule&, const std::vector<std::string>&) override;
  std::vector<std::string> list() override;
  void remove(const std::string&) override;
  std::string_view system() const override { return "mac"; }
};

class LinuxScheduler : public Scheduler {
 public:
  void create(const std::string&, const Schedule&, const std::vector<std::string>&) override;
  std::vector<std::string> list() override;
  void remove(const std::string&) override;
  std::string_view system() const override { return "linux"; }
};

enum class Platform { windows, mac, other };

// The system this program was built for.
Platform this_platform();

// The backend for the platform named (this system's by default): Windows gets the Windows
// backend made with the options given, macOS the Mac one, every other system the Linux one.
std::unique_ptr<Scheduler> for_platform(Platform platform = this_platform(), WindowsSchedulerOptions options = {});

// The program a scheduled task starts: the full path of this built program, links resolved,
// as one word. Refused when the system does not say which program runs.
std::vector<std::string> app_command();

// The job names in the output of `schtasks /Query /FO CSV /NH`: of each CSV row the first
// field with its leading backslashes removed, when it is "Pelorin " and a job name. A task in
// a folder of its own is not a match. Sorted, each once.
std::vector<std::string> listed_jobs(std::string_view csv);

}  // namespace desktop
