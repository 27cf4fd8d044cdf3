#pragma once
// The one way the desktop program runs the witness client: a child process with no shell,
// reading the null device, in a session of its own, held to a time limit after which its whole
// process tree is stopped. The desktop program opens no connection to a witness and never reads
// the owner key; what a run means is its caller's to say.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/guard/program_search.h"

namespace desktop::pins {

// Time limits, in seconds.
inline constexpr double PIN_WAIT_SECONDS = 15;
inline constexpr double READ_BACK_MIN_SECONDS = 5;
inline constexpr double KEY_SERVICE_MARGIN_SECONDS = 5;
inline constexpr double HELP_SECONDS = 10;
inline constexpr double KEYGEN_SECONDS = 30;
inline constexpr double CLIENT_SECONDS = 60;

// A finished run: its command line, exit code (the signal's number below zero when a signal
// ended it) and both outputs, decoded from UTF-8 with every undecodable sequence replaced.
struct ClientRun {
  std::vector<std::string> command;
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs the command words followed by the arguments, within limit seconds; a first word with no
// folder part is found on the search path the program was started with. Whatever its exit code,
// a run that finished is answered. PinError at step "send" when the program is not found or
// cannot be started; PinTimedOut when the run (the output of whatever it started included) goes
// on past the limit.
ClientRun run_client(const std::vector<std::string>& words, const std::vector<std::string>& arguments,
                     double limit_seconds, const guard::SearchSetting& search);

// A limit as a sentence writes it: whole seconds without a fraction, otherwise up to six
// significant digits.
std::string seconds_text(double seconds);

// The read back's limit right after a pin: what is left of the pin's wait, counted from the
// start of the send, but never less than READ_BACK_MIN_SECONDS.
double read_back_seconds(double since_send_began);

}  // namespace desktop::pins
