#include "desktop/pelorin_desktop/app/pelorin_main.h"

#include <iostream>

#include "desktop/pelorin_desktop/app/check_text_front.h"
#include "desktop/pelorin_desktop/app/command_line.h"
#include "desktop/pelorin_desktop/app/connect_door_front.h"
#include "desktop/pelorin_desktop/app/connect_front.h"
#include "desktop/pelorin_desktop/app/disconnect_front.h"
#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/app/gui_program.h"
#include "desktop/pelorin_desktop/app/handoff_front.h"
#include "desktop/pelorin_desktop/app/instance_seams.h"
#include "desktop/pelorin_desktop/app/key_service_front.h"
#include "desktop/pelorin_desktop/app/lifecycle_front.h"
#include "desktop/pelorin_desktop/app/memory_front.h"
#include "desktop/pelorin_desktop/app/restore_front.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/schedule_front.h"
#include "desktop/pelorin_desktop/app/self_test_run.h"
#include "desktop/pelorin_desktop/app/setup_run.h"
#include "desktop/pelorin_desktop/app/show_change_front.h"
#include "desktop/pelorin_desktop/app/support_report_run.h"
#include "desktop/pelorin_desktop/app/update_front.h"
#include "desktop/pelorin_desktop/app/use_key_service_front.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/app/witnesses_front.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/job_runs/health_sources.h"
#include "desktop/pelorin_desktop/job_runs/heartbeat.h"
#include "desktop/pelorin_desktop/job_runs/job_runs.h"
#include "desktop/pelorin_desktop/kit/kit_main.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/memory/mistakes_log.h"
#include "desktop/pelorin_desktop/memory/outside_hook.h"
#include "desktop/pelorin_desktop/platform/console.h"
#include "desktop/pelorin_desktop/platform/own_program.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/update_check/release_settings.h"
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"
#include "seal/platform/short_run_memory.h"

namespace desktop {
namespace {

// A run whose parts this version does not have yet: one line, exit 2, nothing read or written.
int not_built(std::string_view what) {
  say("refused: " + std::string(what) + " is not built in this version yet");
  return 2;
}

// Standard output, or standard error for the parser's usage and error, whole; the texts end in a
// line feed.
void print(std::ostream& stream, const std::string& text) { stream << text << std::flush; }

// The mistake command's entry added to MISTAKES.md as the agent's write; its number.
long long add_to_mistakes(Engine& engine, const MistakeGiven& given) {
  const memory::GivenFields fields{{"date", given.date},
                                   {"what happened", given.what},
                                   {"root cause", given.cause},
                                   {"rule taken", given.rule},
                                   {"enforced by", given.enforced_by}};
  const memory::MistakeAnswer answer = memory::add_mistake(engine, fields);
  return std::stoll(answer.id.substr(1));
}

// The guard's readings take the search path and home folder the program's entry found.
guard::GuardSetting guard_setting(const EntrySettings& settings, const EntryFolders& folders) {
  guard::GuardSetting setting;
  setting.search.own = settings.search_path.value_or("");
  // Without a home folder the project tools are not checked against it.
  setting.home = folders.home();
  setting.running = own_program_path();
  return setting;
}

// The job command: the job run on the person's engine folder, its one line printed.
runs::HeartbeatArgs heartbeat_args(const EntrySettings& settings, const EntryFolders& folders) {
  runs::HeartbeatArgs args;
  args.guard = guard_setting(settings, folders);
  return args;
}

// What the weekly pin's controller and its Pin now are handed: the client found on the search
// path, the release statement that confirms a too-old refusal, and the switch's facts for this run.
auto_pin::WeeklyInputs weekly_inputs(const EntrySettings& settings, EntryFolders& folders) {
  auto_pin::WeeklyInputs inputs;
  inputs.home = folders.home();
  inputs.guard = guard_setting(settings, folders);
  inputs.install = folders.program_folder();
  inputs.window_library = folders.window_library();
  inputs.pin.client.search.own = settings.search_path.value_or("");
  inputs.pin.client.release = update::Sources{.keys = update::release_keys(settings.release_keys)};
  inputs.pin.client.release_address = settings.update_address;
  inputs.pin.temp = settings.temp;
  const std::optional<std::filesystem::path> program = own_program_path();
  inputs.pin.build = pins::switch_build(program ? std::optional(program->parent_path()) : std::nullopt);
  return inputs;
}

int job_run(const std::string& name, const EntrySettings& settings, EntryFolders& folders) {
  // A job runs once and ends: what it frees serves its next allocations.
  seal::keep_freed_memory_for_this_run();
  runs::RunSeams seams;
  seams.heartbeat = heartbeat_args(settings, folders);
  seams.weekly = weekly_inputs(settings, folders);
  const runs::JobRun run = runs::run_job(name, folders.engine().engine, system_clock().now(), seams);
  say(run.line);
  return run.code;
}

// The lifecycle command's seams as the program has them: the tick's heartbeat entry records the
// status the command found, and the packet's health reads the heartbeat journal.
LifecycleSeams lifecycle_seams(const EntrySettings& settings, const EntryFolders& folders) {
  LifecycleSeams seams = program_lifecycle_seams();
  seams.guard = guard_setting(settings, folders);
  seams.heartbeat = [base = heartbeat_args(settings, folders)](Engine& engine, TimePoint now, const Status& status,
                                                               bool trace) {
    runs::HeartbeatArgs args = base;
    args.check = [status]() -> std::optional<Status> { return status; };
    args.trace = trace;
    const runs::JobAnswer answer = runs::heartbeat(engine, now, args);
    return lifecycle::HeartbeatRun{answer.code, answer.result, answer.line};
  };
  seams.newest_heartbeat = runs::heartbeat_entry;
  return seams;
}

// The update check trusts the release keys the program was built with and asks the network.
update::Sources update_sources(const EntrySettings& settings) {
  return update::Sources{.keys = update::release_keys(settings.release_keys)};
}

// The door link's view of this computer: the apps' folders asked of the system when needed, the
// running program and the search path as the entry found them.
door_connect::DoorContext door_context(const EntrySettings& settings) {
  door_connect::DoorContext context;
  const System system = this_system();
  context.platform = door_connect::platform_name(system);
  context.ask_folders = [home = settings.home, system] {
    return app_folders(FolderSource{.home_setting = home}, system);
  };
  context.running.started = own_program_path();
  context.running.search_path = settings.search_path;
  std::error_code ec;
  context.running.current_folder = std::filesystem::current_path(ec);
  context.clock = &system_clock();
  return context;
}

}  // namespace

int pelorin_main(const std::vector<std::string>& words, const EntrySettings& settings) {
  // The one place the engine folder and the home folder are found, and the one engine made.
  EntryFolders folders(FolderSource{.home_setting = settings.home}, settings.engine,
                       loader_folders(settings.library_path));
  // A command word in first place is taken before anything else, so its own options never
  // reach the parser.
  if (const auto command = command_word(words)) {
    console();
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (*command == "connect") return connect_main(rest, folders, guard_setting(settings, folders));
    if (*command == "disconnect") return disconnect_main(rest, folders);
    if (*command == "check-text") return check_text_main(rest, folders.engine(), std::cin);
    if (*command == "memory") return memory_main(rest, folders.engine().engine);
    if (*command == "mistake") return mistake_main(rest, folders.engine().engine, add_to_mistakes);
    if (*command == "outside-read") return memory::outside_read_main(rest, folders.engine().engine, std::cin);
    if (*command == "handoff") return handoff_main(rest, folders.engine());
    if (*command == "lifecycle") return lifecycle_main(rest, folders, std::cin, lifecycle_seams(settings, folders));
    if (*command == "restore") return restore_main(rest, folders);
    if (*command == "restore-drill") return restore_drill_main(rest, folders);
    if (*command == "use-key-service") return use_key_service_main(rest, folders.engine());
    if (*command == "show-change") {
      return show_change_main(rest, folders.engine(), {},
                              ShowChangePlatform{.window_library = folders.window_library()});
    }
    if (*command == "check-update") return check_update_main(rest, settings.update_address, update_sources(settings));
    if (*command == "witnesses") {
      witnesses::AskOptions options;
      options.search.own = settings.search_path.value_or("");
      return witnesses_main(rest, folders, options);
    }
    if (*command == "key-service") {
      guard::SearchSetting search;
      search.own = settings.search_path.value_or("");
      return key_service_main(rest, search);
    }
    // The continuity kit's words go to the kit whole; it waits for its stores' locks as a
    // command does.
    if (*command == "adopt" || *command == "wake" || *command == "rules" || *command == "kit") {
      return kit::kit_main(words, kit::KitSettings{.lock_wait = settings.engine.lock_wait});
    }
    return not_built(*command);
  }
  if (names_connect_door(words)) {
    console();
    return connect_door_main(words, door_context(settings), input_stream_open() ? &std::cin : nullptr);
  }
  const Parsed parsed = parse_options(words);
  switch (parsed.outcome) {
    case Parsed::Outcome::help:
      console();
      print(std::cout, parsed.text);
      return 0;
    case Parsed::Outcome::version:
      console();
      print(std::cout, parsed.text);
      return 0;
    case Parsed::Outcome::refused:
      console();
      print(std::cerr, parsed.text);
      return 2;
    case Parsed::Outcome::run:
      break;
  }
  const Options& o = parsed.options;
  if (o.self_test || o.setup || o.wake || o.job || o.schedule || o.unschedule || o.watch || o.status ||
      o.support_report || o.report) {
    console();
  }
  // The first run named, in this order; the others on the line are not acted on.
  if (o.self_test) {
    const std::optional<std::filesystem::path> report =
        o.report ? std::optional<std::filesystem::path>(*o.report) : std::nullopt;
    const self_testing::SelfTestSettings checks = self_test_settings(folders, settings.temp);
    return run_self_test([&checks](const LineSink& line) { return self_test(line, self_testing::self_checks(checks)); },
                         report, settings.temp);
  }
  if (o.schedule || o.unschedule) {
    return run_schedule(o.unschedule, !o.leave_engine_folder, ScheduleFront{.engine = folders.engine().engine});
  }
  if (o.job) return job_run(*o.job, settings, folders);
  if (o.wake) return wake_main(folders, wake_hook_input(std::cin), lifecycle_seams(settings, folders));
  if (o.setup) {
    const FoundEngine found = folders.engine();
    if (found.engine == nullptr) {
      say("refused: " + shown_text(found.why));
      return 2;
    }
    if (!folders.home()) {
      say("refused: " + shown_text(folders.home_error()));
      return 2;
    }
    // The light after setup looks at the program's own files as every run's light does; its
    // job list stays unasked, since setup's own lines say whether the jobs were scheduled.
    ControllerInputs light{.guard = guard_setting(settings, folders),
                           .install = folders.program_folder(),
                           .window_library = folders.window_library()};
    return setup_run(o, *found.engine, program_setup_seams(*folders.home(), std::move(light)));
  }
  if (o.status) {
    Controller controller(controller_inputs(folders, guard_setting(settings, folders)));
    return run_status(controller, program_status_seams());
  }
  if (o.support_report) {
    Controller controller(controller_inputs(folders, guard_setting(settings, folders)));
    return run_support_report(controller, program_status_seams());
  }
  if (o.watch) {
    Controller controller(controller_inputs(folders, guard_setting(settings, folders)));
    StopEvent stop;
    return run_watch(controller, stop, program_watch_seams());
  }
  Controller controller(controller_inputs(folders, guard_setting(settings, folders)));
  const WindowProgram window =
      folders.window_library() ? gui_program(folders.program_folder().folder, door_context(settings)) : WindowProgram{};
  return run_one_gui(controller, window, o.background, program_gui_seams(!folders.window_library()));
}

}  // namespace desktop
