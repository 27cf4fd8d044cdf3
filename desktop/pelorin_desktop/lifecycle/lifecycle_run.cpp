#include "desktop/pelorin_desktop/lifecycle/lifecycle_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/lifecycle/handoff.h"
#include "desktop/pelorin_desktop/lifecycle/lifecycle_note.h"
#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/plain_file.h"
#include "seal/public/values/errors.h"

namespace desktop::lifecycle {
namespace fs = std::filesystem;
namespace {

bool known_event(std::string_view event) { return std::find(EVENTS.begin(), EVENTS.end(), event) != EVENTS.end(); }

bool set_up(Engine* engine) {
  if (!engine) return false;
  try {
    return read_config(*engine).has_value();
  } catch (...) {
    caught_expected();
    return false;
  }
}

// Until the wait is over, asks which changed files the running program has not named; ends as
// soon as none is left or the answer cannot be had. True when it ended on a look that found
// none left.
bool settle(LifecycleHost& host, double wait, const Sleep& sleep) {
  if (!host.unproven) return false;
  const auto clock = host.monotonic ? host.monotonic : [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const double start = clock();
  // The store check of the check that judges the first look starts beside that look's walk; it
  // is kept only when the wait ends on that look.
  if (host.store_check_ahead) host.store_check_ahead(true);
  int looks = 0;
  bool settled = false;
  try {
    while (clock() - start < wait) {
      ++looks;
      try {
        if (host.unproven().empty()) {
          settled = true;
          break;
        }
      } catch (...) {
        caught_expected();
        break;
      }
      sleep(SETTLE_STEP);
    }
  } catch (...) {
    if (host.store_check_ahead) host.store_check_ahead(false);
    throw;
  }
  if ((!settled || looks != 1) && host.store_check_ahead) host.store_check_ahead(false);
  return settled;
}

// The look made beside the guard's look, on a thread of its own; a failure there only leaves
// the check to walk the folder itself, and meet the failure again. Without a thread, no look
// is made.
class LookBesideGuard {
 public:
  explicit LookBesideGuard(const LifecycleHost& host) {
    if (!host.look_beside_guard) return;
    try {
      thread_ = std::thread([this, look = host.look_beside_guard] {
        try {
          look();
          looked_ = true;
        } catch (...) {
          // The thread's last guard: a look that failed is not counted, and the run's own check
          // after it meets the failure again.
        }
      });
    } catch (const std::system_error&) {
    }
  }
  ~LookBesideGuard() { finish(); }
  LookBesideGuard(const LookBesideGuard&) = delete;
  LookBesideGuard& operator=(const LookBesideGuard&) = delete;
  // Waits for the look; whether it was made.
  bool finish() {
    if (thread_.joinable()) thread_.join();
    return looked_;
  }

 private:
  bool looked_ = false;
  std::thread thread_;
};

std::string joined_failures(const std::vector<std::string>& failures) {
  std::string text;
  for (const std::string& failure : failures) {
    if (!text.empty()) text += "; ";
    text += failure;
  }
  return text;
}

}  // namespace

std::string failure_reason(const std::exception& e) {
  const std::string text = e.what();
  if (!text.empty()) return text;
  if (const auto* own = dynamic_cast<const Error*>(&e)) {
    switch (own->kind()) {
      case ErrorKind::refused:
        return "refused";
      case ErrorKind::timed_out:
        return "timed_out";
      case ErrorKind::system:
        return "system";
    }
  }
  return typeid(e).name();
}

RunAnswer run(std::string_view event_word, LifecycleHost& host, const RunArgs& args) {
  const std::string event(event_word);
  if (!known_event(event)) {
    const Status status = Status::amber(
        could_not_check("no lifecycle event named '" + event + "'; the events are start, compact, end, tick"));
    return {exit_code(status), cut_line("Pelorin " + event + ": " + status.line())};
  }
  const bool ready = set_up(host.engine);
  bool running = false;
  std::vector<std::string> notes;
  std::vector<std::string> failures;
  std::optional<std::string> trace_sentence;
  const bool hands_over = event == "compact" || event == "end";
  if (ready) {
    Engine& engine = *host.engine;
    running = host.app_running && host.app_running(engine);
    if (host.ensure_spine) {
      try {
        std::vector<std::string> spine_notes;
        for (const std::string& rel : host.ensure_spine(engine, &spine_notes))
          notes.push_back("Added " + rel + ", sealed.");
        notes.insert(notes.end(), spine_notes.begin(), spine_notes.end());
      } catch (...) {
        const std::exception& e = caught_expected();
        failures.push_back("the shared instructions file could not be added: " + failure_reason(e));
      }
    }
    if (host.set_flags) host.set_flags(running, true);
    if (running) {
      if (settle(host, args.wait, args.sleep) && host.looked_just_now) host.looked_just_now();
    } else if (host.note_guard) {
      // With nothing running, the store check of the check that follows starts beside the
      // guard's look, and so does that check's walk. The store check is kept only when the
      // store still stands as it found it (a trace the guard seals meanwhile makes the check
      // read the store again); the walk only when the guard's look sealed nothing, since the
      // trace is an engine file the walk may have met before it was sealed.
      if (host.store_check_ahead) host.store_check_ahead(true);
      LookBesideGuard look(host);
      bool sealed = true;
      try {
        sealed = host.note_guard(engine);
      } catch (...) {
        look.finish();
        try {
          trace_sentence = guard::trace_failure(caught_expected());
        } catch (...) {
          // A bug: the store check begun beside the guard's look is not kept.
          if (host.store_check_ahead) host.store_check_ahead(false);
          throw;
        }
      }
      if (look.finish() && !sealed && host.looked_just_now) host.looked_just_now();
    }
  }
  const auto judged = [&] {
    Status found = judge(host.check);
    if (trace_sentence) found = guard::trace_problem_status(found, *trace_sentence);
    return found;
  };
  Status status = judged();
  std::optional<std::string> model_note;
  if (ready) {
    Engine& engine = *host.engine;
    nlohmann::json state = read_state(engine);
    if (event == "start" && args.model) {
      const auto old = state.find("model");
      if (old != state.end() && old->is_string() && old->get<std::string>() != *args.model) {
        model_note = "Model changed since the last start: it was " + old->get<std::string>() + ", it is now " +
                     *args.model + ".";
      }
      state["model"] = *args.model;
    }
    if (hands_over) {
      try {
        notes.push_back(hand_over(engine, event, state, args.now, running ? args.wait : 0, args.sleep));
      } catch (...) {
        const std::exception& e = caught_expected();
        failures.push_back("nothing was added to RESUME.md: " + failure_reason(e));
      }
    }
    if (event == "tick") {
      const HeartbeatRun beat = host.heartbeat ? host.heartbeat(engine, args.now, status, !trace_sentence)
                                               : HeartbeatRun{2, "failed", "the heartbeat entry could not be written"};
      if (host.write_status) {
        try {
          host.write_status(engine, "tick", beat.code, beat.result, beat.line, args.now);
        } catch (...) {
          const std::exception& e = caught_expected();
          failures.push_back("the tick's status file could not be written: " + failure_reason(e));
        }
      }
      if (beat.code != 0) failures.push_back(beat.line);
      if (host.scheduled_backup) {
        const backup::ScheduledBackup backup = host.scheduled_backup(engine, args.now);
        if (!backup.ok) {
          failures.push_back(backup.line);
        } else if (backup.line != BACKUP_NOT_DUE) {
          notes.push_back("The backup ran: " + backup.line + ".");
          status = judged();
        }
      }
    }
    if (!state.contains("events") || !state["events"].is_object()) state["events"] = nlohmann::json::object();
    state["events"][event] = utc_seconds_text(args.now);
    try {
      write_state(engine, state);
    } catch (...) {
      const std::exception& e = caught_expected();
      failures.push_back("jobs/lifecycle.json could not be written: " + failure_reason(e));
    }
  }
  if (!failures.empty()) {
    if (status.state() == State::GREEN) {
      status = Status::amber("could not seal: " + joined_failures(failures));
    } else {
      for (const std::string& failure : failures) notes.push_back("Not done: " + failure);
    }
  }
  PacketInput input{.engine = host.engine,
                    .status = status,
                    .event = event,
                    .notes = notes,
                    .model_note = model_note,
                    .now = args.now,
                    .record = args.record,
                    .verdict_first = args.verdict_first,
                    .sources = host.sources,
                    .rules = host.checked_rules ? host.checked_rules() : std::nullopt};
  return {exit_code(status), packet(input)};
}

}  // namespace desktop::lifecycle
