// The window's status record: the light with its words, the changes waiting for I Approve,
// the pin's wait, the scope lines, and the offers beside the light (repair the guard's trace,
// approve a program update, start a wiped record again); and that restart itself.
#include <system_error>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/controller/held_paths.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/pages/change_view.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"
#include "desktop/pelorin_desktop/scope/engine_scope.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/setup/spine_carry.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "desktop/pelorin_desktop/words/ring_words.h"
#include "desktop/pelorin_desktop/words/status_words.h"
#include "seal/public/helpers.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view NO_WIPE =
    "the sealed record does not show a wipe a reason can clear, so nothing was started again";
constexpr std::string_view SETUP_DID_NOT_FINISH = "Setup did not finish: ";
// PIN_WAIT_SECONDS is cut to whole seconds before it goes into the words, so a limit of 90.5 would
// read as 90.
const std::string PIN_WAIT_WORDS = "Waiting for the witness... this can take up to about " +
                                   std::to_string(static_cast<int>(pins::PIN_WAIT_SECONDS)) + " seconds";

// Gives the digest of the file's bytes as they are now, or an empty string when the file cannot be
// read as a plain file or the read throws. An empty file still gets a real digest, the one of zero
// bytes, so an empty string here means "not read", not "nothing in it".
std::string digest_of_now(const fs::path& file) {
  std::string bytes;
  std::string why;
  try {
    if (read_plain(file, ANY_SIZE, bytes, why) != PlainRead::read) return "";
  } catch (...) {
    caught_expected();
    return "";
  }
  return seal::sha256_hex(bytes);
}

}  // namespace

// Leans towards yes: the answer is no when there is no engine folder, or when the config is
// plainly absent. A lookup that itself fails does not count as absent and goes on to the read.
bool Controller::is_set_up() const {
  if (!engine_) return false;
  std::error_code ec;
  if (!fs::exists(engine_->folder().config(), ec) && !ec) return false;
  try {
    // A config that reads as nothing but is still on disk counts as set up. The second look covers
    // a file that went away after the first one.
    return read_config(*engine_).has_value() || fs::exists(engine_->folder().config(), ec);
  } catch (...) {
    caught_expected();
    // A broken engine.json is never offered a first setup.
    return true;
  }
}

// Builds the list from changed files, then instruction files flagged by spine_outside, then files
// set aside. The listed set keeps each path to one entry across these steps, so an earlier step
// wins: a changed AGENTS.md is not added again by the later ones.
nlohmann::ordered_json Controller::waiting() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (!engine_) return list;
  try {
    const PathSet held = hold();
    std::set<std::string, std::less<>> listed;
    for (const ChangedFile& file : changed_files(*engine_).changed) {
      // A changed file that is neither held nor under memory or quarantine is left out, since it
      // is not waiting for the person.
      if (!held.contains(file.path) && !held_under(file.path, "memory") && !held_under(file.path, "quarantine"))
        continue;
      nlohmann::ordered_json entry{{"path", file.path},
                                   {"changed", pages::changed_clock(engine_->root() / file.path, zone_)},
                                   {"sha256", seal::sha256_hex(file.bytes)}};
      entry["reason_needed"] = is_instruction_file(file.path);
      list.push_back(std::move(entry));
      listed.insert(file.path);
    }
    // An instruction file whose bytes equal its sealed copy but whose newest row came from
    // outside the sealed path waits all the same.
    std::set<std::string, std::less<>> outside;
    // The path is taken as the first word of each sentence: one beginning "AGENTS.md was" gives
    // "AGENTS.md". A sentence without a space is taken whole. This depends on spine_outside
    // putting the path first.
    for (const std::string& sentence : spine_outside(*engine_)) outside.insert(sentence.substr(0, sentence.find(' ')));
    for (std::string_view spine : SPINE) {
      const std::string rel(spine);
      if (listed.contains(rel) || !outside.contains(rel) || !held.contains(rel)) continue;
      const fs::path file = engine_->root() / rel;
      // A missing file, a link or anything else that is not a regular file gets no entry here.
      if (!is_regular(file) || is_link_at(file)) continue;
      list.push_back({{"path", rel},
                      {"changed", pages::changed_clock(file, zone_)},
                      {"sha256", digest_of_now(file)},
                      {"reason_needed", true}});
      listed.insert(rel);
    }
    for (const memory::SetAsideFile& file : memory::set_aside(*engine_)) {
      if (listed.contains(file.path)) continue;
      // These entries carry set_aside_from in place of reason_needed; status_info tells them apart
      // by that key.
      list.push_back({{"path", file.path},
                      {"changed", local_time(file.ts, false, zone_)},
                      {"sha256", digest_of_now(engine_->root() / file.path)},
                      {"set_aside_from", file.from}});
      listed.insert(file.path);
    }
  } catch (...) {
    caught_expected();
    // A failure part way drops the entries already gathered, so the caller sees a whole list or an
    // empty one.
    return nlohmann::ordered_json::array();
  }
  return list;
}

int Controller::waiting_count() { return static_cast<int>(waiting().size()); }

// True while the watcher runs and the board is younger than two of its minutes. With a watcher
// minute of 60 seconds, a board aged 119 still counts and one aged 120 does not, so one late turn
// is forgiven but two missed turns force the caller to refresh.
bool Controller::watched_here() const {
  if (!watcher_ || watcher_stopped_ || !watcher_->running()) return false;
  return board_.snapshot().second < 2 * watcher_minute_;
}

std::optional<std::string> Controller::template_note_here() const {
  if (!engine_) return std::nullopt;
  try {
    std::error_code ec;
    // The note makes sense only when AGENTS.md stands beside a regular INSTRUCTIONS.md; otherwise
    // there is nothing to say.
    if (!fs::exists(engine_->root() / "AGENTS.md", ec) || !fs::is_regular_file(engine_->root() / "INSTRUCTIONS.md", ec))
      return std::nullopt;
    const LedgerRows rows = sealed_rows(*engine_);
    if (rows) {
      // Rows are read newest first and the search ends at the first one for AGENTS.md, so an older
      // approval does not silence the note once a later row has replaced it.
      for (auto row = rows->rbegin(); row != rows->rend(); ++row) {
        if (row->path() != std::optional<std::string_view>("AGENTS.md")) continue;
        // The person's own approved version stands: the note no longer applies.
        if (row->by() == std::optional<std::string_view>("person") && spine_trusted(*row)) return std::nullopt;
        break;
      }
    }
    return template_note(*engine_);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

// Needs both a wipe that is seen and a log without a problem. start_again asks this again before
// it acts, so an offer shown earlier is not enough by itself.
bool Controller::wipe_offered() const {
  if (!engine_) return false;
  try {
    return wipe_seen(*engine_).has_value() && !log_problem(*engine_).has_value();
  } catch (...) {
    caught_expected();
    return false;
  }
}

// Offers program updates all or nothing: if any finding behind the red cannot be cleared this way,
// the answer is an empty list. An approval of some tools would otherwise leave the light red for
// the rest.
nlohmann::ordered_json Controller::updates(const Status& status,
                                           const std::optional<connecting::GuardView>& view) const {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (status.state() != State::RED || !status.reason().starts_with(guard::REASON_START)) return out;
  if (!view || view->findings.empty() || !view->problems.empty()) return out;
  std::vector<std::string> reasons;
  for (const guard::Finding& finding : view->findings) reasons.push_back(finding.reason());
  // The findings must give the same reasons, in the same order, as the red the view holds; a
  // difference means they do not fully explain it.
  if (reasons != view->red) return out;
  const auto clearable = guard::waiting(view->findings);
  std::set<std::string> with_findings;
  for (const guard::Finding& finding : view->findings) with_findings.insert(finding.tool);
  // Counts tools, not findings: findings for A, A and B make two tools, so a clearable list
  // holding just A has one entry and nothing is offered.
  if (clearable.size() != with_findings.size()) return out;
  for (const auto& [tool, programs] : clearable) {
    // Equal counts could still name different tools. A fresh empty array is returned because out
    // may already hold entries.
    if (!with_findings.contains(tool)) return nlohmann::ordered_json::array();
    // The trace lines and their digest come from the same view as the findings, so the offer
    // describes one state of the trace.
    out.push_back(
        {{"tool", tool}, {"programs", programs}, {"trace", view->trace.lines}, {"trace_sha256", view->trace.sha256}});
  }
  return out;
}

// Takes the light and the guard's view together under the app lock, then builds the record without
// it. When fresh is false and the watcher is keeping up, the board's light is reused; otherwise a
// full refresh runs first.
nlohmann::ordered_json Controller::status_info(bool fresh) {
  Status status = not_checked();
  std::optional<connecting::GuardView> view;
  {
    const std::lock_guard guard(lock_);
    if (!fresh && watched_here()) {
      status = board_.status();
    } else {
      status = board_.refresh(
          [&]() -> std::optional<Status> { return refresh_locked(FullChoice{}, guard::Programs::full); });
    }
    // Read under the same lock as the status, so updates compares findings and light from the same
    // moment.
    view = guard_view();
  }
  // Everything below reads without the app lock, so a slow reading never holds up the watcher.
  nlohmann::ordered_json record;
  record["state"] = state_value(status.state());
  record["line"] = status.line();
  record["set_up"] = is_set_up();
  const nlohmann::ordered_json held = status.state() == State::RED ? waiting() : nlohmann::ordered_json::array();
  record["held"] = held;

  bool pinning = false;
  bool listed = false;
  std::optional<TimePoint> pinned;
  if (engine_) {
    try {
      if (const std::optional<pins::Settings> settings = pins::read_settings(*engine_)) {
        pinning = true;
        const pins::BuiltInWitness ours = pins::built_in_witness();
        // The built-in witness must be known before its key id is compared, so a build without one
        // never counts as listed.
        listed = pins::known(ours) && settings->witness_key_id == ours.key_id;
        pinned = pins::standing(*engine_, clock_).pinned;
      }
    } catch (...) {
      caught_expected();
      // A witness that cannot be read counts as none: the words can only say less.
      pinning = false;
      pinned.reset();
    }
  }
  // One reading of the clock serves both the words and the ring, so the ages they show cannot
  // disagree.
  const TimePoint now = clock_.now();
  words::WordsInput input{.checked = checked_at(), .pinned = pinned, .now = now, .pinning = pinning};
  for (const auto& entry : held) {
    words::Held one{entry.value("path", ""), entry.value("changed", "")};
    if (entry.contains("set_aside_from")) one.set_aside_from = entry["set_aside_from"].get<std::string>();
    input.held.push_back(std::move(one));
  }
  const words::Words said = words::words(status, input);
  const nlohmann::ordered_json said_json = said.json();
  // The words' keys are copied into the record first; keys set further down, such as main, replace
  // any of the same name.
  for (const auto& [key, value] : said_json.items()) record[key] = value;

  record["pin_wait"] = {{"waiting", pin_waiting()}, {"words", PIN_WAIT_WORDS}};
  record["ring"] = words::ring(status, pinning, pinned, now, said.headline, listed).json();
  record["scope"] = engine_ && is_set_up() ? scope::text(*engine_) : std::string();
  if (const std::optional<std::string> note = template_note_here()) record["template_note"] = *note;

  const bool trace_kept = trace_problem().has_value();
  bool trace_lost = false;
  if (status.state() == State::RED && engine_) {
    try {
      trace_lost = guard::trace_gone(*engine_);
    } catch (...) {
      caught_expected();
      trace_lost = false;
    }
  }
  // A repair is offered when the last guard look left a problem, or when the light is red and the
  // trace is gone.
  if (trace_kept || trace_lost) {
    std::optional<std::string> kind;
    try {
      if (engine_) kind = guard::repair_kind(*engine_);
    } catch (...) {
      caught_expected();
      kind.reset();
    }
    // An unread or absent kind compares unequal to REBUILD, so the offer falls back to the plain
    // repair.
    const bool rebuild = kind == guard::REBUILD;
    record["repair"] = true;
    record["repair_kind"] = rebuild ? guard::REBUILD : guard::REPAIR;
    record["repair_says"] = rebuild ? guard::REBUILD_SAYS : guard::REPAIR_SAYS;
  }

  const nlohmann::ordered_json offered = updates(status, view);
  // The words speak of a program update but updates found nothing it can offer, so the main button
  // becomes the check instead of an approval with nothing behind it.
  if (said.program_update && offered.empty()) {
    const words::Button check = words::MAIN.check;
    record["main"] = {{"label", check.label}, {"action", check.action}};
  }
  if (!offered.empty()) {
    if (!said.program_update) record["approve"] = true;
    record["updates"] = offered;
  }
  if (status.state() == State::RED && record["set_up"].get<bool>() && wipe_offered()) record["wipe"] = true;
  return record;
}

// Cleans the reason first, then checks that a wipe is still on offer, and only then runs setup
// with the reason. Failures of type Error become an answer with ok false; other exceptions go on
// to the caller.
nlohmann::ordered_json Controller::start_again(const nlohmann::json& acknowledge_wipe) {
  nlohmann::ordered_json answer;
  try {
    const std::string reason = clean_wipe_ack(acknowledge_wipe);
    if (!wipe_offered()) throw Error(ErrorKind::refused, std::string(NO_WIPE));
    if (!engine_) throw Error(ErrorKind::refused, std::string(NO_ENGINE_FOLDER) + root_error_);
    SetupReport report;
    {
      const std::lock_guard guard(lock_);
      report = desktop::setup(*engine_, {.home = home_, .now = clock_.now(), .acknowledge_wipe = reason});
    }
    answer["ok"] = true;
    answer["lines"] = report.lines();
    answer["status"] = status_info();
  } catch (const Error& e) {
    answer = {{"ok", false}, {"error", std::string(SETUP_DID_NOT_FINISH) + e.what()}};
  }
  return answer;
}

}  // namespace desktop
