/*
 * Builds the status card's words by matching the start of the status's reason text. words() first
 * fills what each state shares, including a default main button, then hands over to red_words,
 * grey_words or amber_words, which set the headline and detail and may replace that button. The
 * branches test prefixes in order and the first match wins, so the wording of a reason and the
 * order of the tests both decide what is shown. The light and the toasts reuse the headlines set
 * here.
 */
#include "desktop/pelorin_desktop/words/status_words.h"

#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/rollback_mark.h"
#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"
#include "desktop/pelorin_desktop/words/reason_sentences.h"
#include "desktop/pelorin_desktop/words/what_to_do.h"

namespace desktop::words {
namespace {

std::string filled(std::string_view sentence, std::string_view names) {
  std::string out(sentence);
  // Fills the first mark only; 7 is the length of "{names}". A sentence without the mark comes
  // back unchanged.
  const std::size_t at = out.find("{names}");
  if (at != std::string::npos) out.replace(at, 7, names);
  return out;
}

std::string pinned_part(const std::optional<TimePoint>& pinned, TimePoint now, const ZoneOffset& zone) {
  // Dereferences pinned unchecked, so callers test it first, as times_line and last_pinned_line
  // do.
  return "Last pinned " + when_text(*pinned, now, zone) + ", " + ago_text(*pinned, now) + ".";
}

std::string held_line(const Held& held) {
  if (held.set_aside_from) {
    return *held.set_aside_from + " was written outside pelorin memory, so at " + held.changed +
           " it was set aside, out of your agent's memory.";
  }
  return held.path + " changed at " + held.changed + ".";
}

// A red of changes waiting for I Approve, told change by change.
void held_detail(Words& out, std::string_view reason, const std::vector<Held>& held) {
  std::size_t aside = 0;
  std::string paths;
  for (const Held& one : held) {
    if (!out.detail.empty()) out.detail += ' ';
    out.detail += held_line(one);
    if (one.set_aside_from) ++aside;
    if (!paths.empty()) paths += ", ";
    paths += one.path;
  }
  out.approve = true;
  // The button is renamed only when each change was set aside. With a mix the default label stays,
  // and the added sentence tells what happens to the set-aside part.
  if (aside == held.size()) {
    out.approve_label = "Leave it out";
  } else if (aside > 0) {
    out.detail += " What was set aside stays out of memory.";
  }
  // Rebuilds the opening that lists the held paths, so that only what follows it is added to the
  // detail. For a.md and b.md the reason must go on with ": a.md, b.md; " after NOT_APPROVED. The
  // paths have to come in the same order as in held; on any difference nothing is added.
  const std::string listed = std::string(NOT_APPROVED) + ": " + paths + "; ";
  if (reason.starts_with(listed)) {
    const std::string rest = sentence(reason.substr(listed.size()));
    if (!rest.empty()) out.detail += " " + rest;
  }
}

// The first three cases return early with their own button and leave approve false. The last one
// keeps the "See what changed" button from words(), and approval is offered there only through
// held_detail, when there are held changes and the reason starts with NOT_APPROVED.
void red_words(Words& out, const Status& status, const WordsInput& input) {
  const std::string& reason = status.reason();
  if (reason.starts_with(backup::ROLLBACK_START)) {
    out.headline = "A rollback did not finish.";
    out.detail = sentences(reason);
    out.main = MAIN.check;
    return;
  }
  if (const auto tools = program_update(reason)) {
    out.headline = PROGRAM_HEADLINE;
    out.detail = filled(PROGRAM_DETAIL, names_text(*tools));
    // Marks this red as an update, which also makes json() write the program_update key; approve
    // stays false because the main button does the approving.
    out.program_update = true;
    out.main = MAIN.approve_update;
    return;
  }
  if (const auto names = unreadable_names(reason)) {
    out.headline = "A file could not be read.";
    std::string joined;
    for (const std::string& name : *names) joined += (joined.empty() ? "" : ", ") + name;
    out.detail = filled(UNREADABLE_DETAIL, joined);
    out.main = MAIN.check;
    return;
  }
  out.headline = "Something changed that you did not approve.";
  if (!input.held.empty() && reason.starts_with(NOT_APPROVED)) {
    held_detail(out, reason, input.held);
  } else {
    out.detail = sentence(reason);
  }
}

void grey_words(Words& out, const std::string& reason) {
  if (reason.starts_with(PAUSED_START)) {
    out.headline = "Checking is paused.";
    out.detail = sentences(reason);
  } else if (reason.starts_with("not set up")) {
    out.headline = "Not set up yet.";
    out.detail = "Set up your engine to start checking.";
  } else if (reason.starts_with("not checked yet")) {
    out.headline = "Not checked yet.";
    out.detail = "The first check runs in a moment.";
  } else if (reason.starts_with(NO_AGENT)) {
    // light_rule compares the headline with this same constant to choose the title "No agent yet",
    // so both places must keep using it.
    out.headline = CONNECT_HEADLINE;
    out.line = CONNECT_HEADLINE;
    out.detail = WATCHING_STARTS;
    out.main = MAIN.connect;
  } else {
    out.headline = "No agent is connected yet.";
    out.detail = sentences(reason);
  }
}

void amber_words(Words& out, const std::string& reason, const std::string& checked_time) {
  const std::string local_ok = std::string(LOCAL_OK) + "; ";
  // The backup and wake reasons may stand alone or follow LOCAL_OK and "; ". Dropping that opening
  // lets one test catch both forms, and it has to happen before the general LOCAL_OK branch below,
  // which would otherwise take the second form.
  const std::string_view rest =
      reason.starts_with(local_ok) ? std::string_view(reason).substr(local_ok.size()) : std::string_view(reason);
  if (rest.starts_with(backup::OLD)) {
    out.headline = "Your backup is more than 7 days old.";
    out.detail = sentences(rest);
    out.main = MAIN.backup;
    return;
  }
  if (rest.starts_with(NO_WAKE)) {
    out.headline = NO_WAKE_HEADLINE;
    out.detail = sentences(rest);
    out.main = MAIN.check;
    return;
  }
  const std::string_view whole = reason;
  if (whole.starts_with(local_ok)) {
    out.headline = sentence(LOCAL_OK);
    out.detail = sentences(whole.substr(local_ok.size()));
  } else if (whole.starts_with("changed, not yet sealed")) {
    out.headline = "Sealing a change now.";
    out.detail = sentence(whole) + " Checked " + checked_time + ".";
  } else if (whole.starts_with(EXPIRED)) {
    out.headline = sentence(whole);
    out.detail = "Press Check now. If it stays this way, quit Pelorin and open it again.";
  } else if (whole.starts_with(COULD_NOT_SEAL)) {
    out.headline = "Could not seal a change.";
    // Only the text after the known opening goes into the detail, since the headline already says
    // it.
    out.detail = sentence(whole.substr(COULD_NOT_SEAL.size()));
  } else if (whole.starts_with(COULD_NOT_CHECK)) {
    out.headline = "Could not check.";
    out.detail = sentence(whole.substr(COULD_NOT_CHECK.size()));
  } else {
    out.headline = "Needs attention.";
    out.detail = sentences(whole);
  }
}

}  // namespace

Button MainButtons::by_state(State state) const {
  switch (state) {
    case State::GREEN:
    case State::AMBER:
      return check;
    case State::RED:
      return changes;
    case State::GREY:
      return start;
  }
  return check;
}

nlohmann::ordered_json Words::json() const {
  nlohmann::ordered_json out;
  out["word"] = word;
  out["times"] = times;
  out["proves"] = proves;
  out["approve"] = approve;
  out["todo"] = todo;
  out["main"] = {{"label", main.label}, {"action", main.action}};
  out["headline"] = headline;
  out["detail"] = detail;
  // These three keys are left out when unset, so a reader of the JSON has to treat absence as the
  // normal case.
  if (program_update) out["program_update"] = true;
  if (approve_label) out["approve_label"] = *approve_label;
  if (line) out["line"] = *line;
  return out;
}

Words words(const Status& status, const WordsInput& input) {
  const ZoneOffset& zone = input.zone ? *input.zone : local_zone();
  Words out;
  out.word = status.word();
  out.times = times_line(input.checked, input.pinned, input.now, input.pinning, zone);
  out.proves = input.pinned ? PINNED_PROOF : UNPINNED_PROOF;
  out.todo = what_to_do(status);
  // The button is settled in layers, each overriding the one before: by state, then Resume for a
  // pause or Pin now for an amber with a witness set up, and last whatever the state's own
  // function sets. An old backup with a witness set up therefore ends with Open Backup, not Pin
  // now.
  out.main = MAIN.by_state(status.state());
  const std::string& reason = status.reason();
  if (status.state() == State::GREY && reason.starts_with(PAUSED_START)) out.main = MAIN.resume;
  if (status.state() == State::AMBER && input.pinning) out.main = MAIN.pin;
  switch (status.state()) {
    case State::GREEN:
      out.headline = "Nothing changed behind your back.";
      out.detail = "Every change so far is sealed.";
      break;
    case State::RED:
      red_words(out, status, input);
      break;
    case State::GREY:
      grey_words(out, reason);
      break;
    case State::AMBER:
      // Without a check time the sealing line reads "Checked just now."
      amber_words(out, reason, input.checked ? local_time(*input.checked, false, zone) : std::string("just now"));
      break;
  }
  return out;
}

std::string times_line(const std::optional<TimePoint>& checked, const std::optional<TimePoint>& pinned, TimePoint now,
                       bool pinning, const ZoneOffset& zone) {
  std::string out = checked ? "Last checked " + when_text(*checked, now, zone) + ", " + ago_text(*checked, now) + "."
                            : std::string("Not checked yet.");
  // A known pin is told even when pinning is false. The line that nothing is pinned yet appears
  // only when a witness is set up.
  if (pinned) return out + " " + pinned_part(pinned, now, zone);
  if (pinning) out += " " + std::string(NOT_PINNED);
  return out;
}

std::string last_pinned_line(const std::optional<TimePoint>& pinned, TimePoint now, const ZoneOffset& zone) {
  return pinned ? pinned_part(pinned, now, zone) : std::string(NOT_PINNED);
}

}  // namespace desktop::words
