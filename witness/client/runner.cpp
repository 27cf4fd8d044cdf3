/*
 * Turns the words of a command line into one command's run and an exit code. run_client fills the
 * empty sinks and clock with defaults, parses the words, looks the command up in a static table
 * and calls its handler inside run_guarded. Handlers report failure by throwing, and run_guarded
 * is where each exception kind becomes printed lines and a code. Help exits 0, while usage errors
 * and a command absent from the table exit 2 without reaching the guard.
 */
#include "witness/client/runner.h"

#include <cstdio>
#include <map>

#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/json_line.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"

namespace witness::client {

namespace {

// The closure keeps the bare stream pointer, so the stream must stay open as long as the sink is
// in use. Flushing after each line lets a reader on a pipe see progress at once.
LineSink stream_sink(std::FILE* stream) {
  return [stream](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  };
}

// Prints a block of text (help, usage errors) line by line without a doubled line end.
void print_block(const LineSink& sink, const std::string& text) {
  // One trailing newline is dropped first, so "a\nb\n" gives the two lines "a" and "b" with no
  // empty third. Empty text still gives one empty line.
  std::string body = text;
  if (body.ends_with("\n")) body.pop_back();
  std::size_t from = 0;
  while (true) {
    auto nl = body.find('\n', from);
    sink(body.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
}

using Handler = int (*)(const Context&);

const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"keygen", keygen_command},
      {"first-run", first_run_command},
      {"key-id", key_id_command},
      {"pin", pin_command},
      {"check-receipt", check_receipt_command},
      {"check-statement", check_statement_command},
      {"verify", verify_command},
      {"receipts", receipts_command},
      {"usage", usage_command},
      {"pins", pins_command},
  };
  return table;
}

// The checking commands answer "COULD NOT CHECK"/"COULD NOT LOOK" on their own refusals.
bool checking_command(const std::string& command) {
  return command == "verify" || command == "check-receipt" || command == "check-statement";
}

std::string field_text(const std::optional<nlohmann::json>& field) {
  // An absent field and one that cleans to nothing are shown differently, as "(none)" and
  // "(empty)".
  if (!field) return "(none)";
  std::string shown = clean_value(*field);
  return shown.empty() ? "(empty)" : shown;
}

std::string reason_text(const std::optional<nlohmann::json>& reason) {
  if (!reason) return "the witness refused without a readable reason";
  return clean_value(*reason);
}

}  // namespace

int run_guarded(const std::string& command, bool json, const LineSink& result, const std::function<int()>& body) {
  try {
    // The handlers below run in order: the three named kinds also derive from std::exception, so
    // the general one must stay last. Busy, Trouble and Unanswered are caught as Unreachable.
    return body();
  } catch (const WitnessRefusal& r) {
    result("refused by the witness: status " + std::to_string(r.status()) + ": field " + field_text(r.field()) + ": " +
           reason_text(r.reason()));
    result("in plain words: " + plain_refusal(r.status(), r.field(), r.reason()));
    return 1;
  } catch (const Refused& r) {
    if (json) {
      result(json_line({{"refused", {{"field", r.field()}, {"reason", r.reason()}}}}));
    } else {
      result("refused: field " + r.field() + ": " + r.reason());
      if (!checking_command(command)) result("in plain words: " + r.plain().value_or(plain_own(r.field())));
    }
    // A checking command gives 2 here because verify uses exit 1 for a head that was rewritten; a
    // refusal must not look like that verdict.
    return checking_command(command) ? 2 : 1;
  } catch (const Unreachable& u) {
    // Commands that ask a witness print their own lines; this is the fallback.
    result("could not reach the witness: " + std::string(u.what()));
    return 2;
  } catch (const std::exception& e) {
    // Anything unforeseen still ends in one readable line and a refusal's exit code.
    result("refused: field error: " + clean(std::string(e.what())));
    if (!checking_command(command)) result("in plain words: " + plain_own("error"));
    return checking_command(command) ? 2 : 1;
  }
}

int run_client(const std::vector<std::string>& words, const std::string& program, const RunIo& io) {
  const Clock clock = io.clock ? io.clock : Clock([] { return std::chrono::system_clock::now(); });
  const LineSink result = io.results ? io.results : stream_sink(stdout);
  // A caller that captures results but gives no working sink gets silence, so working lines do not
  // leak to standard error.
  const LineSink working =
      io.working ? io.working : (io.results ? LineSink([](const std::string&) {}) : stream_sink(stderr));
  const LineSink errors = io.errors ? io.errors : stream_sink(stderr);

  ParseResult parsed = parse_command_line(words, program);
  if (parsed.outcome == ParseResult::Outcome::help) {
    print_block(result, parsed.text);
    return 0;
  }
  if (parsed.outcome == ParseResult::Outcome::usage_error) {
    print_block(errors, parsed.text);
    return 2;
  }
  const Args& args = parsed.args;
  const std::string& command = args.command;
  // Context holds references only, so the locals above and io must outlive the handler call.
  Context ctx{args, clock, result, working, io.http};

  auto it = handlers().find(command);
  if (it == handlers().end()) {
    result("the " + command + " command is not built in this version of " + program + " yet");
    return 2;
  }
  return run_guarded(command, args.flag("json"), result, [&] { return it->second(ctx); });
}

}  // namespace witness::client
