/*
 * Runs the two session commands, lifecycle and the older wake form, from their input to the
 * printed text. lifecycle_main reads the words, builds a Controller, clears the outside-read note,
 * wraps the controller in a LifecycleHost of callbacks and lets lifecycle::run carry out the
 * event. The answer is printed first and the line about a failed clear after it. wake_main shares
 * the clock, the clear and the health sources, but judges the status and prints the packet itself.
 * The host's callbacks hold references to the controller and the seams, so both must outlive the
 * host.
 */
#include "desktop/pelorin_desktop/app/lifecycle_front.h"

#include <algorithm>
#include <iostream>

#include "desktop/pelorin_desktop/app/check_text_front.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/instance/held_note.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/lifecycle/handoff_text.h"
#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"
#include "desktop/pelorin_desktop/memory/outside_hook.h"
#include "desktop/pelorin_desktop/platform/terminal.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

namespace desktop {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view LIFECYCLE_USAGE =
    "usage: pelorin lifecycle [-h] [--hook] [--model MODEL] [--verdict-first] [--no-verdict-first] event";
constexpr std::string_view CLEAR_START = "Pelorin could not clear the outside read note: ";
constexpr std::string_view CLEAR_END = "Pelorin could not clear this session's outside read note: ";

// Both help and error can be set, and lifecycle_main looks at help first: "-h --model" prints the
// help although --model lacks its value.
struct LifecycleWords {
  std::optional<std::string> event;
  bool hook = false;
  std::optional<std::string> model;
  bool verdict_first = false;
  bool no_verdict_first = false;
  bool help = false;
  std::optional<std::string> error;
};

// The first positional word becomes the event. Later ones are collected together with unknown
// options, so a single error lists them in the order given: "start a --b" ends in "unrecognized
// arguments: a --b".
LifecycleWords read_lifecycle_words(const std::vector<std::string>& words) {
  LifecycleWords read;
  std::vector<std::string> extra;
  bool only_positional = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // After the first "--" each word is positional, so "-- --hook" gives an event named "--hook"
    // and leaves the hook flag false.
    if (!only_positional && word == "--") {
      only_positional = true;
    } else if (!only_positional && (word == "-h" || word == "--help")) {
      read.help = true;
    } else if (!only_positional && word == "--hook") {
      read.hook = true;
    } else if (!only_positional && word == "--verdict-first") {
      read.verdict_first = true;
    } else if (!only_positional && word == "--no-verdict-first") {
      read.no_verdict_first = true;
    } else if (!only_positional && word == "--model") {
      // A next word that looks like an option is not taken as the value. The return is immediate,
      // so the words after it are not read.
      if (i + 1 >= words.size() || word_is_option(words[i + 1])) {
        read.error = "argument --model: expected one argument";
        return read;
      }
      read.model = words[++i];
    } else if (!only_positional && word.starts_with("--model=")) {
      // The prefix "--model=" is 8 characters long, so "--model=abc" gives "abc", and "--model="
      // alone gives an empty model, not an error.
      read.model = word.substr(8);
    } else if (!only_positional && word_is_option(word)) {
      extra.push_back(word);
    } else if (!read.event) {
      read.event = word;
    } else {
      extra.push_back(word);
    }
  }
  if (read.help) return read;
  // A missing event is reported ahead of unknown words, so a lone unknown option gives the error
  // about the event.
  if (!read.event) {
    read.error = "the following arguments are required: event";
  } else if (!extra.empty()) {
    std::string listed;
    for (const std::string& e : extra) {
      if (!listed.empty()) listed += ' ';
      listed += e;
    }
    read.error = "unrecognized arguments: " + listed;
  }
  return read;
}

void print_text(const std::string& text) { std::cout << text << '\n' << std::flush; }

lifecycle::HealthSources health_sources(const LifecycleSeams& seams) {
  lifecycle::HealthSources sources;
  sources.heartbeat = seams.newest_heartbeat;
  sources.backup = [](Engine& engine, TimePoint now) {
    const nlohmann::json standing = backup::standing(engine);
    const auto [kind, words] = backup::line(standing, now);
    lifecycle::BackupLine line{.kind = kind, .line = words};
    // A last_ok that is missing or is not a string, such as null, leaves the line's own field
    // unset instead of failing the look.
    if (const auto last = standing.find("last_ok"); last != standing.end() && last->is_string()) {
      line.last_ok = last->get<std::string>();
    }
    return line;
  };
  sources.scheduler_built = this_platform() == Platform::windows;
  return sources;
}

// seals: the event hands over, sealing RESUME.md after the check.
lifecycle::LifecycleHost host_for(Controller& controller, const LifecycleSeams& seams, bool seals) {
  lifecycle::LifecycleHost host;
  host.engine = controller.engine();
  host.check = [&controller]() -> std::optional<Status> { return controller.check(); };
  host.unproven = [&controller, &seams] {
    if (seams.unproven) return seams.unproven(controller);
    const PathSet unproven = controller.unproven();
    return std::vector<std::string>(unproven.begin(), unproven.end());
  };
  host.looked_just_now = [&controller] { controller.judge_last_look(); };
  // Before a seal, the check made ahead lends the ledger it read to that seal, which then reads
  // only what was added since instead of reading the ledger again.
  host.store_check_ahead = [&controller, seals](bool start) {
    // The earlier check ahead is dropped on each call, so a call with false, or one without an
    // engine folder, leaves none behind.
    controller.set_store_ahead(nullptr);
    if (start && controller.engine()) {
      controller.set_store_ahead(
          std::make_shared<StoreCheckAhead>(*controller.engine(), controller.rules_in_check, seals));
    }
  };
  // Set while the host is built, because the check ahead above reads this flag later, when the run
  // asks for it.
  controller.rules_in_check = true;
  host.checked_rules = [&controller] { return controller.checked_rules(); };
  host.set_flags = [&controller](bool watched_elsewhere, bool other_process) {
    controller.watched_elsewhere = watched_elsewhere;
    controller.other_process = other_process;
  };
  host.app_running = seams.app_running;
  host.note_guard = [&controller](Engine& engine) {
    guard::GuardSetting setting;
    setting.home = controller.home();
    setting.clock = &controller.clock();
    return !guard::note_changes(engine, setting, guard::NoteArgs{.writer = "lifecycle"}).empty();
  };
  // Called for what the look itself does: the list it gives is dropped, and the unproven seam is
  // not consulted here.
  host.look_beside_guard = [&controller] { controller.unproven(); };
  host.heartbeat = seams.heartbeat;
  host.sources = health_sources(seams);
  return host;
}

// Gives a reference, so a clock put in the seams must live as long as the run that uses it.
const Clock& clock_of(const LifecycleSeams& seams) { return seams.clock ? *seams.clock : system_clock(); }

// The clear of the session's outside-read note at a start or an end; the line to print after the
// packet when it could not be done.
std::optional<std::string> clear_note(const std::string& event, Engine& engine,
                                      const std::optional<std::string>& hook_input, const Clock& clock) {
  // An expected failure becomes a line to print and the run goes on. Any other is thrown again,
  // and lifecycle_main's outer catch then turns the whole answer red.
  try {
    if (event == "start") memory::clear_outside_read(engine, hook_input, clock);
    if (event == "end") memory::end_outside_read(engine, hook_input, clock);
  } catch (const std::exception& e) {
    if (!expected_failure(e)) throw;
    return std::string(event == "end" ? CLEAR_END : CLEAR_START) + lifecycle::failure_reason(e);
  }
  return std::nullopt;
}

}  // namespace

LifecycleSeams program_lifecycle_seams() {
  LifecycleSeams seams;
  seams.app_running = [](Engine& engine) { return app_running(engine); };
  return seams;
}

// Words that cannot be parsed give exit 2, with or without --hook. Past that point a hook run
// gives 0 whatever the status, so the tool learns the outcome from the text alone. Without --hook
// a misused verdict flag gives 1, an exception gives 2, and otherwise the code is the one
// lifecycle::run answered.
int lifecycle_main(const std::vector<std::string>& words, EntryFolders& folders, std::istream& input,
                   const LifecycleSeams& seams) {
  const LifecycleWords read = read_lifecycle_words(words);
  if (read.help) {
    say(std::string(LIFECYCLE_USAGE) +
        "\n\nThe one lifecycle command: the status line and the wake packet at a session's start, compaction and "
        "end, and the scheduled tick.\n\npositional arguments:\n  event               start, compact, end or tick\n"
        "\noptions:\n  -h, --help          show this help message and exit\n"
        "  --hook              read the tool's hook input on standard input\n"
        "  --model MODEL       the model the session runs on, when no hook input gives it\n"
        "  --verdict-first     the default; kept for hooks that name it\n"
        "  --no-verdict-first  on start, do not put the verdict line first when the record is not green");
    return 0;
  }
  if (read.error) {
    say_error(std::string(LIFECYCLE_USAGE) + "\npelorin lifecycle: error: " + *read.error);
    return 2;
  }
  const std::string event = *read.event;
  const int done = read.hook ? 0 : 1;
  // The verdict flags are judged before the hook input is read or a controller is built, so misuse
  // costs one Amber line and nothing is checked or cleared.
  if (event != "start" && (read.verdict_first || read.no_verdict_first)) {
    print_text("Pelorin " + event + ": Amber: could not check: " +
               (read.no_verdict_first ? "--no-verdict-first" : "--verdict-first") + " is for start only, not " + event);
    return done;
  }
  if (read.verdict_first && read.no_verdict_first) {
    print_text("Pelorin start: Amber: could not check: --verdict-first and --no-verdict-first cannot both be given");
    return done;
  }
  // Only --no-verdict-first changes anything; --verdict-first asks for what already happens.
  const bool verdict_first = !read.no_verdict_first;
  const Clock& clock = clock_of(seams);
  Engine* engine = nullptr;
  // Declared outside the try so that a failed clear still gets its line when a later step throws,
  // and so that finished stays false unless lifecycle::run came back.
  std::optional<std::string> clear_line;
  lifecycle::RunAnswer answer;
  bool finished = false;
  try {
    std::optional<std::string> hook_input;
    std::optional<std::string> model = read.model;
    if (read.hook) {
      hook_input = read_at_most(input, lifecycle::HOOK_MAX - 1);
      // A model named in the hook input replaces the one from --model, which stays only when the
      // hook input names none.
      if (auto named = lifecycle::model_from_hook(*hook_input)) model = std::move(named);
    }
    ControllerInputs inputs = controller_inputs(folders, seams.guard);
    // The controller, the note's clear and the run's own time all use this one clock, so a clock
    // handed in by a test governs them together.
    inputs.clock = &clock;
    Controller controller(std::move(inputs));
    engine = controller.engine();
    // A start is recorded before the run, as RING_OK whatever follows. Compact and end are
    // recorded after it, once it is known whether the run came back.
    if (read.hook && event == "start") record(engine, hooks::START, RING_OK);
    if (engine != nullptr && (event == "start" || event == "end"))
      clear_line = clear_note(event, *engine, hook_input, clock);
    // Compact and end are the events that seal, so only for them is the check ahead told to lend
    // its ledger.
    lifecycle::LifecycleHost host = host_for(controller, seams, event == "compact" || event == "end");
    lifecycle::RunArgs args{.model = model, .now = clock.now(), .verdict_first = verdict_first};
    if (seams.sleep) args.sleep = seams.sleep;
    answer = lifecycle::run(event, host, args);
    finished = true;
  } catch (const std::exception& e) {
    // The hook's top: any failure, a bug too, fails closed with its reason.
    const std::string reason = lifecycle::failure_reason(e);
    // The failure is given the same line shape as a judged status, and a start keeps its verdict
    // line on top unless --no-verdict-first was given.
    const Status red = Status::red(std::string(LIFECYCLE_FAILED) + reason);
    answer.code = 2;
    answer.text = lifecycle::cut_line("Pelorin " + event + ": " + red.line());
    if (event == "start" && verdict_first) answer.text = lifecycle::verdict_line(red) + "\n" + answer.text;
  }
  print_text(answer.text);
  if (clear_line) print_text(*clear_line);
  if (read.hook && (event == "compact" || event == "end")) {
    // The ring tells whether the run came back, not what it found: a red answer from
    // lifecycle::run is still RING_OK, while an exception gives RING_CANNOT.
    record(engine, event == "compact" ? hooks::COMPACT : hooks::END, finished ? RING_OK : RING_CANNOT);
  }
  return read.hook ? 0 : answer.code;
}

std::optional<std::string> wake_hook_input(std::istream& input) {
  // A terminal is not read, since the run would otherwise wait for someone to type.
  if (input_is_terminal()) return std::nullopt;
  try {
    std::string bytes = read_at_most(input, memory::HOOK_INPUT_MAX - 1);
    return bytes;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

// The note is cleared before the check, as in lifecycle_main. An expected failure there is kept as
// a line and printed after the packet, so it does not cost the session its status.
int wake_main(EntryFolders& folders, const std::optional<std::string>& input, const LifecycleSeams& seams) {
  const Clock& clock = clock_of(seams);
  ControllerInputs inputs = controller_inputs(folders, seams.guard);
  inputs.clock = &clock;
  Controller controller(std::move(inputs));
  std::optional<std::string> clear_line;
  if (controller.engine()) {
    try {
      memory::clear_outside_read(*controller.engine(), input, clock);
    } catch (...) {
      const std::exception& e = caught_expected();
      clear_line = std::string(CLEAR_START) + lifecycle::failure_reason(e);
    }
  }
  const Status status = judge([&controller]() -> std::optional<Status> { return controller.check(); });
  lifecycle::PacketInput packet{.engine = controller.engine(),
                                .status = status,
                                .event = "start",
                                .now = clock.now(),
                                .record = false,
                                .sources = health_sources(seams)};
  print_text(lifecycle::packet(packet));
  if (clear_line) print_text(*clear_line);
  return 0;
}

}  // namespace desktop
