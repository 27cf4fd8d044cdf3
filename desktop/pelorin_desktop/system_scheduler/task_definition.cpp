/*
 * Writes the XML that defines one Windows scheduled task. task_xml checks its input, settles the
 * argument words, then appends the sections in order: description, trigger, principal, settings
 * and action. trigger picks the form that fits the schedule, and escaped guards the texts that
 * come from outside, such as the program's path and arguments.
 */
#include "desktop/pelorin_desktop/system_scheduler/task_definition.h"

#include "desktop/pelorin_desktop/system_scheduler/scheduler_error.h"

namespace desktop {

namespace {

// Text content with the three characters that could end it written as entities.
std::string escaped(std::string_view text) {
  // Each character is read once and the result is not read again, so the "&" of an entity just
  // written is not escaped a second time: "a<b&c" gives "a&lt;b&amp;c".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string trigger(const Schedule& schedule) {
  // A repeating job starts at midnight of START_DAY and recurs from there, 15 minutes being
  // written as PT15M. No duration is given for the repetition, which Task Scheduler takes as
  // without end.
  if (schedule.minutes()) {
    return "    <TimeTrigger>\n"
           "      <StartBoundary>" +
           std::string(START_DAY) +
           "T00:00:00</StartBoundary>\n"
           "      <Enabled>true</Enabled>\n"
           "      <Repetition>\n"
           "        <Interval>PT" +
           std::to_string(*schedule.minutes()) +
           "M</Interval>\n"
           "        <StopAtDurationEnd>false</StopAtDurationEnd>\n"
           "      </Repetition>\n"
           "    </TimeTrigger>\n";
  }
  // Without minutes, daily_at is surely set, as Schedule's constructor demands one of the two.
  // "07:30" becomes T07:30:00, with no zone mark, so it is local time.
  return "    <CalendarTrigger>\n"
         "      <StartBoundary>" +
         std::string(START_DAY) + "T" + *schedule.daily_at() +
         ":00</StartBoundary>\n"
         "      <Enabled>true</Enabled>\n"
         "      <ScheduleByDay>\n"
         "        <DaysInterval>1</DaysInterval>\n"
         "      </ScheduleByDay>\n"
         "    </CalendarTrigger>\n";
}

}  // namespace

std::string task_xml(const std::string& name, const std::vector<std::string>& program,
                     const std::vector<std::string>& job_args, const Schedule& schedule) {
  // The name is checked even when job_args are given and the arguments do not use it, because it
  // still goes into the description.
  checked_job_name(name);
  // This must come before the arguments are taken: begin() + 1 on an empty list would be out of
  // bounds.
  if (program.empty() || program.front().empty()) throw SchedulerError("there is no program to schedule");
  std::vector<std::string> arguments(program.begin() + 1, program.end());
  // The program's own further words stay in front. For program {app, x} and name backup the
  // arguments are x --job backup; given job_args stand in place of --job and the name, not after
  // them.
  if (job_args.empty()) {
    arguments.push_back("--job");
    arguments.push_back(name);
  } else {
    arguments.insert(arguments.end(), job_args.begin(), job_args.end());
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  xml += "<Task version=\"1.2\" xmlns=\"" + std::string(TASK_NAMESPACE) + "\">\n";
  xml += "  <RegistrationInfo>\n    <Description>" + escaped("Pelorin " + name + " job") +
         "</Description>\n  </RegistrationInfo>\n";
  xml += "  <Triggers>\n" + trigger(schedule) + "  </Triggers>\n";
  // The id "Author" is what the Context of the Actions element below refers to, so the two have to
  // stay the same. InteractiveToken means the task runs only while the user is logged on.
  xml +=
      "  <Principals>\n"
      "    <Principal id=\"Author\">\n"
      "      <LogonType>InteractiveToken</LogonType>\n"
      "      <RunLevel>LeastPrivilege</RunLevel>\n"
      "    </Principal>\n"
      "  </Principals>\n";
  // IgnoreNew skips a start while the last run is still going, so runs of one job do not overlap.
  // StartWhenAvailable lets a start missed while the computer was off happen later, and the
  // battery settings keep a laptop on battery from skipping or ending a run.
  xml +=
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <StartWhenAvailable>true</StartWhenAvailable>\n"
      "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
      "    <IdleSettings>\n"
      "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
      "      <RestartOnIdle>false</RestartOnIdle>\n"
      "    </IdleSettings>\n"
      "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
      "    <Enabled>true</Enabled>\n"
      "    <Hidden>false</Hidden>\n"
      "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
      "    <WakeToRun>false</WakeToRun>\n"
      "    <ExecutionTimeLimit>" +
      std::string(RUN_LIMIT) +
      "</ExecutionTimeLimit>\n"
      "  </Settings>\n";
  // The order matters: the words are first joined into one command line, then escaped for XML.
  // Reading the XML undoes the escaping and leaves the command line as it was joined.
  xml += "  <Actions Context=\"Author\">\n    <Exec>\n      <Command>" + escaped(program.front()) +
         "</Command>\n      <Arguments>" + escaped(windows_command_line(arguments)) +
         "</Arguments>\n    </Exec>\n  </Actions>\n";
  xml += "</Task>\n";
  return xml;
}

}  // namespace desktop
