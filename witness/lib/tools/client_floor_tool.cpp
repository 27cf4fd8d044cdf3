// The client_floor tool: self-test runs the built-in scenarios; check reads a release
// statement with its keys file and says what floor it sets.
#include <map>
#include <optional>

#include "witness/lib/contract/client_floor.h"
#include "witness/lib/tools/tool.h"

namespace witness::tool {

namespace {

using namespace witness::client_floor;

// Both usage texts begin with a space because they are joined straight onto io.program.
constexpr const char* kFloorUsage = " {self-test,check} ...";
constexpr const char* kCheckFloorUsage = " check [-h] --statement STATEMENT --release-keys RELEASE_KEYS";

// Returns the exit code 2, so a caller can report and leave in one return statement.
int usage_error(const ToolIo& io, const std::string& usage, const std::string& error) {
  io.err("usage: " + io.program + usage);
  io.err(io.program + ": error: " + error);
  return 2;
}

// Collects both options first and only then builds a Floor, whose construction does the checking.
// Exit code 0 means the statement was accepted or help was shown, 2 a refusal or a usage error.
int check(const ToolIo& io) {
  std::map<std::string, std::string> values;
  // Starts at 1 because word 0 is the command name, check.
  for (std::size_t i = 1; i < io.words.size(); ++i) {
    std::string word = io.words[i];
    if (word == "-h" || word == "--help") {
      io.out("usage: " + io.program + kCheckFloorUsage);
      io.out("");
      io.out("check a release statement against the release keys file");
      io.out("");
      io.out("options:");
      io.out("  --statement STATEMENT        the release statement file");
      io.out("  --release-keys RELEASE_KEYS  the release keys file");
      return 0;
    }
    std::optional<std::string> inline_value;
    // Splits at the first equals sign only: "--statement=a=b.json" gives the name "--statement"
    // and the value "a=b.json". The word is a copy, so the error below can still quote the
    // argument as typed.
    if (auto eq = word.find('='); word.starts_with("--") && eq != std::string::npos) {
      inline_value = word.substr(eq + 1);
      word.resize(eq);
    }
    if (word != "--statement" && word != "--release-keys") {
      return usage_error(io, kCheckFloorUsage, "unrecognized arguments: " + io.words[i]);
    }
    if (!inline_value) {
      if (i + 1 >= io.words.size())
        return usage_error(io, kCheckFloorUsage, "argument " + word + ": expected one argument");
      // Takes the next word as the value even if it begins with dashes, and steps over it so the
      // loop does not read it as an option.
      inline_value = io.words[++i];
    }
    // Keys are stored without the two dashes, matching the names looked up below; an option given
    // twice keeps its last value.
    values[word.substr(2)] = *inline_value;
  }
  // Gathers every missing name before reporting, so a bare check names both: "--statement,
  // --release-keys".
  std::string missing;
  for (const char* name : {"statement", "release-keys"}) {
    if (!values.count(name)) missing += (missing.empty() ? "--" : ", --") + std::string(name);
  }
  if (!missing.empty()) return usage_error(io, kCheckFloorUsage, "the following arguments are required: " + missing);

  try {
    Floor floor(values["statement"], values["release-keys"]);
    const Statement statement = floor.current();
    std::string floor_text = "none";
    if (statement.floor) {
      floor_text =
          statement.floor->version.text() + " for " + statement.floor->reason + " from " + statement.floor->from;
      // A from time equal to now already counts as reached, so only an earlier clock adds the
      // words.
      if (io.now < statement.floor->from_time) floor_text += ", not yet";
    }
    io.out("ok: statement seq " + std::to_string(statement.seq) + ", generation " +
           std::to_string(statement.generation) + ", signed by the key in use " + statement.in_use + ", newest " +
           statement.newest.text() + ", floor " + floor_text);
    return 0;
  } catch (const FloorError& e) {
    // A refusal is a result of the check and goes to out, whereas usage errors go to err, though
    // both return 2.
    io.out("refused: field " + e.field() + ": " + e.reason());
    return 2;
  }
}

}  // namespace

// Expects words without the tool's own name, which run_tool has removed. A self-test that fails or
// cannot run returns 1, which keeps it apart from the 2 of a usage error.
int client_floor_command(const ToolIo& io) {
  if (io.words.empty()) return usage_error(io, kFloorUsage, "the following arguments are required: command");
  const std::string& command = io.words.front();
  if (command == "-h" || command == "--help") {
    io.out("usage: " + io.program + kFloorUsage);
    io.out("");
    io.out("commands:");
    io.out("  self-test  run the built-in scenarios of the client version floor");
    io.out("  check      check a release statement against the release keys file");
    return 0;
  }
  if (command == "self-test") {
    if (io.words.size() > 1) return usage_error(io, " self-test", "unrecognized arguments: " + io.words[1]);
    // Exceptions inside scenarios are caught by self_test itself; those that arrive here come from
    // its other steps, such as making the scratch folder or the keys.
    try {
      return self_test(io.out, io.scratch) ? 0 : 1;
    } catch (const std::exception& e) {
      io.out(std::string("FAIL: the self-test could not run: ") + e.what());
      return 1;
    }
  }
  if (command == "check") return check(io);
  return usage_error(io, kFloorUsage, "argument command: invalid choice: '" + command + "'");
}

}  // namespace witness::tool
