/*
 * Turns the words of a command line into one fold, fold-missing or pin, or into a loop of rounds,
 * and gives back an exit code. All words are parsed before a store is opened; a value then comes
 * from the command line, else from the handed-in settings where there is one, else from a default.
 * The loop prints each round and pauses; a lock time-out or file-system error inside a round is
 * reported and tried again, while other failures end the command. The code is 0 for success, 1 for
 * a single round whose verify found problems, and 2 for a refusal, failure or wrong usage.
 */
#include "seal/runner/runner_command.h"

#include <chrono>
#include <map>
#include <system_error>
#include <thread>

#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/runner/day_fold_writer.h"
#include "seal/runner/witness_round.h"
#include "seal/store/lock_errors.h"
#include "seal/store/store_layout.h"
#include "seal/verify/cadence.h"
#include "seal/witness/pin_step.h"

namespace seal {
namespace {

using Json = nlohmann::json;

const char* const USAGE =
    "usage: seal-runner [--root DIR] [--pins DIR] [--witness-key-id HEX] [--receipts DIR] [--decisions DIR] "
    "COMMAND\n"
    "  fold [DAY]              fold one finished day (default yesterday)\n"
    "  fold-missing            fold every finished day that has no fold yet\n"
    "  pin [--namespace NAME]  write a pin now\n"
    "  run [--every SECONDS] [--once] [--sink DIR]... [--namespace NAME] [--checkpoint FILE]\n"
    "                          fold, pin and beat on a schedule\n";

const char* const HELP_OPTIONS =
    "options:\n"
    "  --root DIR            the store folder (default SEAL_ROOT, else the current folder)\n"
    "  --pins DIR            the pins folder (default SEAL_PINS, else pins in the store folder)\n"
    "  --witness-key-id HEX  the witness whose receipts are believed when finding the namespace\n"
    "  --receipts DIR        the receipts folder (default SEAL_RECEIPTS)\n"
    "  --decisions DIR       the gate's decision-log folder, whose tip is sealed at each fold\n"
    "  -h, --help            show this help\n";

// Not derived from std::exception, so a handler for that type lets it pass; run_runner catches it
// by name and prints the usage text with it.
struct UsageError {
  std::string message;
};

// Keys in both maps keep their dashes, as in "--root". Sinks stand apart from the options because
// --sink may be repeated.
struct Words {
  std::map<std::string, std::string> global;
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::vector<std::filesystem::path> sinks;
  bool once = false;
  bool help = false;
};

Words read_words(const std::vector<std::string>& words) {
  Words w;
  // Accepted before the command alone: `fold --root DIR` ends as an unknown option for fold.
  static const std::vector<std::string> global_options = {"--root", "--pins", "--witness-key-id", "--receipts",
                                                          "--decisions"};
  std::size_t i = 0;
  // Takes the next word whatever it looks like, so `--every -5` reaches every_of as -5. It moves
  // the shared index i onto the value, and the loop's own step then passes it; word still names
  // the option because it is bound to the element, not to i.
  auto value_of = [&](const std::string& option) {
    if (i + 1 >= words.size()) throw UsageError{option + " needs a value"};
    return words[++i];
  };
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-h" || word == "--help") {
      w.help = true;
    } else if (std::find(global_options.begin(), global_options.end(), word) != global_options.end()) {
      // A repeated global option keeps its last value, unlike a command's own option, which is
      // refused when given twice.
      w.global[word] = value_of(word);
    } else if (word.starts_with("-")) {
      throw UsageError{"unknown option " + word};
    } else {
      break;
    }
  }
  // Help needs no command, but the words after it are still checked: `--help bogus` is an unknown
  // command.
  if (i == words.size()) {
    if (w.help) return w;
    throw UsageError{"a command is needed"};
  }
  w.command = words[i++];
  static const std::map<std::string, std::vector<std::string>> command_options = {
      {"fold", {}},
      {"fold-missing", {}},
      {"pin", {"--namespace"}},
      {"run", {"--every", "--namespace", "--checkpoint"}}};
  auto known = command_options.find(w.command);
  if (known == command_options.end()) throw UsageError{"unknown command " + w.command};
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-h" || word == "--help") {
      w.help = true;
    } else if (w.command == "run" && word == "--once") {
      w.once = true;
    } else if (w.command == "run" && word == "--sink") {
      w.sinks.emplace_back(value_of(word));
    } else if (std::find(known->second.begin(), known->second.end(), word) != known->second.end()) {
      if (w.options.contains(word)) throw UsageError{word + " is given twice"};
      w.options[word] = value_of(word);
    } else if (word.starts_with("-") && word.size() > 1) {
      // A lone dash passes as a positional word here, though before the command it is an unknown
      // option.
      throw UsageError{"unknown option " + word + " for " + w.command};
    } else {
      w.positional.push_back(word);
    }
  }
  // Doubles as the index of the first word too many: `fold A B` has allowed 1 and names B, `pin X`
  // has 0 and names X.
  const std::size_t allowed = w.command == "fold" ? 1 : 0;
  if (w.positional.size() > allowed) throw UsageError{"unexpected word " + w.positional[allowed]};
  return w;
}

// An option given as an empty string counts as given, so it still wins over a setting.
std::optional<std::string> option(const std::map<std::string, std::string>& options, const std::string& name) {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

// The whole text must be consumed: "60s" stops after 2 of 3 characters and is a usage error. Text
// with no number, or one too large for long long, makes stoll throw and ends the same way. Empty
// text needs its own test, since used and the size are then both 0. A whole number that is not
// positive or is above the limit is Refused instead, which prints without the usage text.
std::int64_t every_of(const std::string& text) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty()) throw UsageError{"--every needs a whole number of seconds, not " + text};
  if (value <= 0) throw Refused("--every must be a positive number of seconds");
  if (value > DEFAULT_PIN_INTERVAL_SECONDS)
    throw Refused("--every may only tighten the cadence: it must be at most 3600 seconds, not " + text);
  return value;
}

void print_folds(const std::vector<Json>& folds, std::ostream& out, bool digest) {
  for (const Json& f : folds) {
    out << "folded " << f["day"].get<std::string>() << ": " << f["count"].get<std::int64_t>() << " rows";
    if (digest) out << ", digest " << f["digest"].get<std::string>();
    out << "\n";
  }
}

// The tip line after a fold command; 2 on its refusal.
int tip_after(StoreCore& store, const std::optional<std::filesystem::path>& decisions, const std::vector<Json>& folds,
              std::ostream& out, std::ostream& err) {
  if (!decisions) return 0;
  // The folds are already appended and printed by now, so a 2 from here speaks of the tip, not of
  // the fold. With no folds both parts are none and the code is 0.
  auto [line, refusal] = seal_decisions(store, decisions, folds);
  if (line) out << *line << "\n";
  if (refusal) {
    err << "refused: " << *refusal << "\n";
    return 2;
  }
  return 0;
}

// Prints a round; whether it counts as failed.
bool print_round(const Round& round, std::ostream& out, std::ostream& err) {
  // Refusals and sink problems count as failed; problems found by verify do not, and run_command
  // gives those their own exit code.
  bool failed = false;
  if (round.refused) {
    err << "refused: " << *round.refused << "\n";
    failed = true;
  }
  print_folds(round.folded, out, false);
  if (round.decisions) out << *round.decisions << "\n";
  if (round.skipped) out << *round.skipped << "\n";
  if (round.found) {
    for (const std::string& line : round.found->lines) out << "verify: " << line << "\n";
    for (const Problem& p : round.found->problems) out << "verify: " << p.code << ": " << p.message << "\n";
    if (round.found->problems.empty())
      out << "verify: OK 0 problems\n";
    else
      out << "verify: FAIL " << plural(static_cast<std::int64_t>(round.found->problems.size()), "problem") << "\n";
  }
  if (round.path) out << "pinned to " << round.path->string() << "\n";
  if (round.pointer_kept) out << POINTER_KEPT_LINE << "\n";
  for (const SinkProblem& p : round.sink_problems) {
    err << "sink: " << p.message() << "\n";
    failed = true;
  }
  // Flushed each round so that the lines are out before the pause, which can last a minute.
  out.flush();
  err.flush();
  return failed;
}

int run_command(const Words& w, const RunnerSettings& settings, std::ostream& out, std::ostream& err) {
  std::optional<std::string> root = option(w.global, "--root");
  if (!root) root = settings.root;
  StoreCore store(root.value_or("."));
  std::optional<std::string> pins = option(w.global, "--pins");
  if (!pins) pins = settings.pins;
  const std::filesystem::path pins_folder = pins ? std::filesystem::path(*pins) : StoreLayout{store.root}.pins();
  store.pins_dir = pins_folder;
  std::optional<std::string> receipts = option(w.global, "--receipts");
  if (!receipts) receipts = settings.receipts;
  if (receipts) store.receipts_dir = *receipts;
  // No setting stands behind this option or --decisions: when not given, they stay none.
  store.witness_key_id = option(w.global, "--witness-key-id");
  std::optional<std::filesystem::path> decisions;
  if (auto d = option(w.global, "--decisions")) decisions = *d;

  if (w.command == "fold") {
    const Json f = fold(store, w.positional.empty() ? yesterday_of(store) : w.positional.front());
    print_folds({f}, out, true);
    return tip_after(store, decisions, {f}, out, err);
  }
  if (w.command == "fold-missing") {
    const std::vector<Json> folds = fold_missing(store);
    print_folds(folds, out, true);
    return tip_after(store, decisions, folds, out, err);
  }
  if (w.command == "pin") {
    const PinKept kept = pin(store, PinOptions{.pins_folder = pins_folder, .ns = option(w.options, "--namespace")});
    const Json& head = kept.record["head"];
    // The row number shown is one less than the head's n: an n of 5 prints as row 4.
    out << "pinned row " << head["n"].get<std::int64_t>() - 1 << " chain " << head["chain"].get<std::string>() << " to "
        << kept.path.string() << "\n";
    return 0;
  }

  // run
  std::int64_t cadence = 0;
  // An --every above the limit is refused, while a larger value from cadence_from_setting is
  // lowered to the limit.
  if (auto every = option(w.options, "--every"))
    cadence = every_of(*every);
  else
    cadence = std::min<std::int64_t>(cadence_from_setting(settings.interval_setting), DEFAULT_PIN_INTERVAL_SECONDS);
  std::optional<std::filesystem::path> named;
  if (auto c = option(w.options, "--checkpoint"))
    named = *c;
  else if (settings.checkpoint)
    named = *settings.checkpoint;
  auto [checkpoint, note] = checkpoint_for(store, pins_folder, named);
  if (note) out << *note << "\n";
  const std::optional<std::string> ns = option(w.options, "--namespace");
  // Made once and kept across rounds, since each round gets a pointer to it; with no --sink that
  // pointer is null.
  std::optional<MirrorSink> sink;
  if (!w.sinks.empty()) {
    auto [made, notes] = mirror_for(store, pins_folder, w.sinks, ns);
    sink.emplace(std::move(made));
    for (const std::string& n : notes) out << n << "\n";
  }
  out.flush();
  // Without --once the loop has no return: it ends when an exception other than the two caught
  // below leaves for run_runner. A caught one is reported and the next round follows after the
  // usual pause; with --once it gives 2.
  for (;;) {
    bool failed = false;
    bool problems = false;
    try {
      const Round round = run_round(store, pins_folder, cadence,
                                    RoundOptions{.checkpoint = checkpoint,
                                                 .cadence = cadence,
                                                 .sink = sink ? &*sink : nullptr,
                                                 .ns = ns,
                                                 .decisions = decisions});
      failed = print_round(round, out, err);
      problems = round.found && !round.found->problems.empty();
    } catch (const LockTimeout& e) {
      err << "busy: " << e.what() << ", trying again next round\n";
      err.flush();
      if (w.once) return 2;
    } catch (const std::system_error& e) {
      err << "refused: " << e.what() << "\n";
      err.flush();
      if (w.once) return 2;
    }
    // A failure outranks verify problems: a round with both gives 2, one with problems alone gives
    // 1.
    if (w.once) return failed ? 2 : problems ? 1 : 0;
    const int seconds = pause_seconds(cadence);
    if (settings.pause)
      settings.pause(seconds);
    else
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
}

}  // namespace

// Pausing for half the cadence or less lets a due pin be noticed soon: 3600 gives 60, 45 gives 22,
// and 1 halves to 0 and is raised to 1. The upper bound also keeps the cast to int in range.
int pause_seconds(std::int64_t cadence) {
  return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(cadence / 2, 60)));
}

int run_runner(const std::vector<std::string>& words, const RunnerSettings& settings, std::ostream& out,
               std::ostream& err) {
  Words w;
  try {
    w = read_words(words);
  } catch (const UsageError& e) {
    err << USAGE << "seal-runner: " << e.message << "\n";
    return 2;
  }
  // Answered before a store is opened, on out with code 0; a usage error goes to err with 2.
  if (w.help) {
    out << RUNNER_DESCRIPTION << "\n\n" << USAGE << "\n" << HELP_OPTIONS;
    return 0;
  }
  try {
    // Parsing has passed, but every_of reads its number inside run_command, so a UsageError can
    // still come from here.
    return run_command(w, settings, out, err);
  } catch (const UsageError& e) {
    err << USAGE << "seal-runner: " << e.message << "\n";
    return 2;
  } catch (const SinkFailed& e) {
    err << "refused: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // Refusals, lock time-outs and file-system failures alike.
    err << "refused: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace seal
