/*
 * Runs the witness client once and reports how it ended. run_client finds the program for the
 * first word, starts it through run_child with a time limit, and gives back the exit code and
 * decoded outputs. Failure to find or start the program becomes a PinError at the send step and an
 * overrun becomes PinTimedOut, while a nonzero exit is an ordinary result for the caller to judge.
 */
#include "desktop/pelorin_desktop/witness_client/client_runs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/system_scheduler/text_units.h"

namespace desktop::pins {
namespace {

namespace fs = std::filesystem;

bool has_folder_part(const std::string& word, System system) {
  // A colon counts on Windows so that a word such as "C:client.exe" is taken as a path and not
  // searched for. On other systems a backslash or colon is an ordinary character of a bare name.
  return word.find('/') != std::string::npos ||
         (system == System::windows && word.find_first_of("\\:") != std::string::npos);
}

[[noreturn]] void not_found(const std::string& word) {
  throw PinError(STEP_SEND, "the witness client " + word + " was not found on this computer");
}

// The program the first word runs.
std::string program_of(const std::string& word, const guard::SearchSetting& search) {
  if (has_folder_part(word, search.system)) {
    std::error_code ec;
    if (!fs::exists(fs::path(word), ec)) not_found(word);
    return word;
  }
  std::optional<fs::path> found;
  try {
    found = guard::resolve(word, std::nullopt, search);
  } catch (const Error& e) {
    throw PinError(STEP_SEND, "the witness client could not be started: " + std::string(e.what()));
  }
  if (!found) not_found(word);
  return found->string();
}

}  // namespace

std::string seconds_text(double seconds) {
  char text[64];
  // 15.0 is written "15" and 2.5 is written "2.5". The 1e15 bound keeps the cast to long long in
  // range; larger values and infinity go to %g.
  if (std::floor(seconds) == seconds && std::fabs(seconds) < 1e15)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(seconds));
  else
    std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

double read_back_seconds(double since_send_began) {
  // A send that took 4 seconds leaves 15 - 4 = 11; one that took 12 would leave 3 and gets 5, so
  // both together can last longer than PIN_WAIT_SECONDS.
  return std::max(READ_BACK_MIN_SECONDS, PIN_WAIT_SECONDS - since_send_began);
}

ClientRun run_client(const std::vector<std::string>& words, const std::vector<std::string>& arguments,
                     double limit_seconds, const guard::SearchSetting& search) {
  if (words.empty()) throw std::logic_error("run_client needs the client's words");
  ClientRun finished;
  finished.command = words;
  finished.command.insert(finished.command.end(), arguments.begin(), arguments.end());

  ChildRun run;
  run.program = finished.command;
  // Only the child gets the resolved path; finished.command keeps the first word as the caller
  // gave it.
  run.program[0] = program_of(words[0], search);
  // Rounding up keeps a tiny positive limit from becoming zero: 0.0004 seconds gives 1
  // millisecond.
  run.time_limit = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(limit_seconds * 1000)));
  run.null_input = true;
  run.own_session = true;
  run.until_output_ends = true;
  ChildResult result;
  try {
    result = run_child(run);
  } catch (const Error& e) {
    // run_child's sentence names the program before the system's reason.
    const std::string opening = "could not start " + run.program[0] + ": ";
    std::string reason = e.what();
    if (reason.rfind(opening, 0) == 0) reason = reason.substr(opening.size());
    throw PinError(STEP_SEND, "the witness client could not be started: " + reason);
  }
  // The overrun is tested before the exit code is read, and whatever the client had printed by
  // then is not passed on.
  if (result.timed_out)
    throw PinTimedOut("the witness client did not finish within " + seconds_text(limit_seconds) + " seconds");
  // A run ended by signal 9 gets -9, so a test for a nonzero exit code catches it too.
  finished.exit_code = result.exit_code ? *result.exit_code : -result.signal.value_or(0);
  finished.out = replaced_utf8(result.out);
  finished.err = replaced_utf8(result.err);
  return finished;
}

}  // namespace desktop::pins
