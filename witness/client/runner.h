#pragma once
// The command runner: parses the words, runs one command, turns each kind of refusal into
// its lines, and gives the exit code.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "witness/client/command_line.h"
#include "witness/client/http.h"

namespace witness::client {

inline constexpr const char* PROGRAM_NAME = "pelorin-witness";

using Clock = std::function<std::chrono::system_clock::time_point()>;
using LineSink = std::function<void(const std::string&)>;

struct RunIo {
  Clock clock;       // the current UTC time; the system clock when empty
  LineSink results;  // result lines; standard output when empty
  LineSink working;  // working lines; standard error when neither sink is given, else none
  LineSink errors;   // usage error lines; standard error when empty
  HttpOptions http;  // time limits and trust for every request
};

// What a command gets to do its work.
struct Context {
  const Args& args;
  const Clock& clock;
  const LineSink& result;
  const LineSink& working;
  const HttpOptions& http;
};

// Runs one command's body and turns each refusal kind into its lines and exit code
// (`json` for a command given --json).
int run_guarded(const std::string& command, bool json, const LineSink& result, const std::function<int()>& body);

int run_client(const std::vector<std::string>& words, const std::string& program = PROGRAM_NAME, const RunIo& io = {});

}  // namespace witness::client
