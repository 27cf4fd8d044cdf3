// Pin now: when a pin may go, in which order its steps run, what is sealed after them and what
// the person is told. The steps themselves are the pin folder's; this file only decides.
#include <cmath>

#include "desktop/pelorin_desktop/account/account_settings.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pack_key/pack_key.h"
#include "desktop/pelorin_desktop/pin_now/pin_receipt.h"
#include "desktop/pelorin_desktop/pin_now/pin_words.h"
#include "desktop/pelorin_desktop/pin_now/pin_write.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/attempt_note.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/joined_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "desktop/pelorin_desktop/witness_switch/key_notes.h"
#include "seal/platform/temporary_folder.h"
#include "seal/platform/whole_file.h"
#include "seal/public/pin_evidence.h"

namespace desktop {
namespace {

using nlohmann::json;

constexpr std::string_view RED_REFUSAL =
    "Nothing was pinned: something changed that you did not approve. See what changed first, or make a proof bundle.";
constexpr std::string_view PAUSED_REFUSAL = "Nothing was pinned: checking is paused. Press Resume first.";
constexpr std::string_view NOT_CHECKED_START = "Nothing was pinned: the check on this computer did not pass. ";
constexpr std::string_view OLDER_END =
    ". If you restored an older copy of your record on purpose, save the Witness card again in Settings to start "
    "over.";
constexpr std::string_view UNTRUSTED_END = ". Open Settings to set the witness again, or see what changed.";

// Every refusal carries the same four keys. The sentence in error is for the person, while refused
// is a short word such as "paused" or "cooldown" that tells one refusal from another. It has no
// status yet, so callers pass it through pin_answer.
json refusal(std::string_view step, const std::string& error, std::string_view refused) {
  return json{{"ok", false}, {"step", step}, {"error", error}, {"refused", refused}};
}

// A PinError's sentence as the person reads it.
std::string could_not_pin(const pins::PinError& failure) {
  // The full stop is added only when missing, because more sentences follow. A failure "no answer"
  // at STEP_SEND reads "Could not pin: no answer. The pin is kept on this computer. Nothing
  // pretends the outside pin happened."
  std::string sentence = failure.what();
  if (!sentence.ends_with(".")) sentence += ".";
  // By the send and receipt steps write_pin has already returned, so there is a pin on disk to
  // speak of. At other steps that promise is left out.
  const bool kept = failure.step() == pins::STEP_SEND || failure.step() == pins::STEP_RECEIPT;
  return "Could not pin: " + sentence + (kept ? " The pin is kept on this computer." : "") +
         " Nothing pretends the outside pin happened.";
}

// An empty path is refused here, before a folder is made from it. In read_back the throw is caught
// and becomes NOT_CHECKED.
const std::filesystem::path& temp_given(const std::filesystem::path& temp) {
  if (temp.empty()) throw Error(ErrorKind::refused, "no folder for temporary files was given");
  return temp;
}

// A private folder of its own, inside the temporary folder the program's entry found, for a
// head file; taken away with it.
class HeadFolder {
 public:
  // The folder is made in the initialiser and the body then writes into it, because file() builds
  // its path from folder_.
  HeadFolder(const json& head, const std::filesystem::path& temp) : folder_("pelorin-verify-", temp_given(temp)) {
    seal::write_whole_file(file(), pins::head_file_bytes(head));
  }
  std::filesystem::path file() const { return folder_.path() / "head.json"; }

 private:
  seal::TemporaryFolder folder_;
};

}  // namespace

// Any failure on the way to the key counts as having none, so a caller sees only a path or nothing
// and needs no catch of its own.
std::optional<std::filesystem::path> usable_pack_key(Engine& engine) {
  try {
    const std::filesystem::path folder = account::account_dir_beside(engine.root());
    return pack::usable(folder, account::signed_in(folder));
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

// Works on a copy of the given client inputs. Help and clock are filled in only where the inputs
// left them unset, while ours and system are always taken from the build. The filled-in pointers
// lead to members of this controller, so the setting must not outlive it.
pins::ClientSetting Controller::client_setting() {
  pins::ClientSetting setting = pin_inputs.client;
  if (!setting.help) setting.help = &help_answers_;
  setting.ours = pin_inputs.build.ours;
  if (!setting.clock) setting.clock = &clock_;
  setting.system = pin_inputs.build.system;
  return setting;
}

// Puts the light as the board shows it now onto any answer. Waiting is written as false although
// pin_waiting_ is still true at this point, because the answer itself ends the pin. Only the busy
// answer in pin_now turns it to true afterwards.
json Controller::pin_answer(json answer) const {
  const Status status = board_.status();
  answer["status"] = json{{"state", state_value(status.state())},
                          {"reason", status.reason()},
                          {"line", status.line()},
                          {"pin", {{"waiting", false}}}};
  return answer;
}

// Callers build the note step by step and hand it over once, when the outcome is known. A failed
// write is swallowed here.
void Controller::note_pin(const json& note) {
  try {
    pins::write_state(*engine_, note);
  } catch (...) {
    caught_expected();
    // The note is for a person to read; a pin's answer never depends on it.
  }
}

// Gives the verdict and, second, why it could not be sealed; an empty second text means sealing
// did not fail, not that the witness agreed. With no head file given, the head is written to a
// temporary one. An empty to_seal seals whatever verdict comes, otherwise only a listed one is
// sealed. The witness is asked without lock_ held, and the lock is taken just for the save, so
// callers must not hold it.
std::pair<std::string, std::string> Controller::read_back(const pins::Settings& settings, const json& head,
                                                          const std::optional<std::filesystem::path>& head_file,
                                                          const std::vector<std::string_view>& to_seal,
                                                          double seconds) {
  // Without the record's sealed name there is nothing to ask the witness about and nothing to save
  // under, so the answer is NOT_CHECKED.
  const std::optional<std::string> name = pins::sealed_namespace(*engine_);
  if (!name) return {std::string(pins::NOT_CHECKED), ""};
  std::string verdict;
  try {
    // Declared outside the verify call because the temporary folder goes away with it, and the
    // file has to be there until verify_pin returns.
    std::optional<HeadFolder> made;
    if (!head_file) made.emplace(head, pin_inputs.temp);
    verdict = pins::verify_pin(*engine_, settings, head_file ? *head_file : made->file(), head, *name,
                               pins::key_id_kept(*engine_, pin_inputs.build.system), seconds, client_setting());
  } catch (...) {
    caught_expected();
    verdict = std::string(pins::NOT_CHECKED);
  }
  // A verdict outside the list is handed back unsealed, so it does not take the place of what was
  // kept before.
  if (!to_seal.empty() && std::find(to_seal.begin(), to_seal.end(), verdict) == to_seal.end()) return {verdict, ""};
  try {
    const std::lock_guard<std::mutex> held(lock_);
    pins::save_verified(*engine_, *name, head, verdict, clock_.now());
  } catch (...) {
    const std::exception& e = caught_expected();
    // An exception with an empty message is named by its type instead. An empty text here would
    // read as a verdict that was saved.
    const std::string why = e.what();
    return {verdict, why.empty() ? kind_name(typeid(e)) : why};
  }
  return {verdict, ""};
}

// Finishes an answer for our own witness by reading its record back. Both a fresh pin and one
// already covered end here, with agreed as the first sentence when the witness agrees.
json Controller::ours_answer(json answer, const pins::Settings& settings, const json& head,
                             const std::optional<std::filesystem::path>& head_file, const std::string& agreed,
                             double seconds) {
  // The empty list means that every verdict is sealed, a pending or unchecked one too.
  const auto [verdict, why] = read_back(settings, head, head_file, {}, seconds);
  answer["step"] = pins::STEP_RECEIPT;
  // Tested before the verdict: even an agreement is answered as not ok when it could not be kept.
  if (!why.empty()) {
    answer.update({{"ok", false},
                   {"error", "The pin was sent, but what the witness said back could not be kept: " + why +
                                 ". Press Pin now to check again."},
                   {"red", true},
                   {"witnessed", false}});
  } else if (verdict == pins::AGREES) {
    answer.update({{"ok", true},
                   {"error", ""},
                   {"line", agreed + " The witness's own record was read back and agrees."},
                   {"witnessed", true}});
  } else if (verdict == pins::PENDING) {
    // Pending is no failure, so ok is true, but witnessed stays false until the record has been
    // read back and agrees.
    answer.update({{"ok", true}, {"error", ""}, {"line", pins::SENT_WAITING}, {"pending", true}, {"witnessed", false}});
  } else {
    answer.update({{"ok", false}, {"error", pins::red_line(verdict)}, {"red", true}, {"witnessed", false}});
  }
  return pin_answer(answer);
}

// Decides whether a red from an earlier read-back may be passed. An answer means refuse with it.
// Nothing returned means go on, and flag then tells how: still true when the pin itself is to
// check again, false when the witness now agrees and pin_now must look at the light afresh.
std::optional<json> Controller::read_back_way(const std::optional<pins::Settings>& settings,
                                              const pins::Standing& standing, bool& flag) {
  if (!settings || !pins::is_ours(settings, pin_inputs.build.ours) || standing.read_back.empty()) {
    flag = false;
    return pin_answer(refusal(pins::STEP_CHECK, std::string(RED_REFUSAL), "red"));
  }
  if (const std::optional<std::string> why = pins::settings_trusted(*engine_))
    return pin_answer(
        refusal(pins::STEP_CHECK, "Nothing was pinned: " + *why + std::string(UNTRUSTED_END), "settings"));
  // A refusal at the send is checked again by the pin itself.
  if (standing.read_back_from == pins::FROM_SEND) return std::nullopt;
  // A standing without a head is asked about with an empty object, so verify_pin decides what that
  // is worth.
  const json head = standing.read_back_head ? *standing.read_back_head : json::object();
  // Only these three verdicts settle the question and are sealed. A pending or unchecked one
  // leaves the earlier red as it was kept.
  const auto [verdict, why] = read_back(*settings, head, std::nullopt,
                                        {pins::AGREES, pins::KEY_CHANGED, pins::REWRITTEN}, pins::PIN_WAIT_SECONDS);
  // Agreement alone is not enough. If it could not be sealed, the kept record still holds the old
  // red, so the pin is refused below.
  if (verdict == pins::AGREES && why.empty()) {
    flag = false;
    return std::nullopt;
  }
  // A fresh key change or rewrite is the newer finding and names the cause. Any other verdict says
  // nothing better, so the cause already standing is used.
  const std::string_view cause =
      verdict == pins::KEY_CHANGED || verdict == pins::REWRITTEN ? std::string_view(verdict) : standing.read_back;
  json answer = refusal(pins::STEP_CHECK, std::string(pins::way_back(cause)), "read back");
  answer.update({{"red", true}, {"witnessed", false}});
  return pin_answer(answer);
}

// The caller must hold lock_, since nothing here takes it. Returns an empty text when the pin may
// go, otherwise the reason it may not. Finding an older head also seals the refusal, so this is
// more than a look.
std::string Controller::older_head_locked() {
  const LedgerRows rows = sealed_rows(*engine_);
  const std::vector<LedgerRow> none;
  const std::vector<LedgerRow>& all = rows ? *rows : none;
  const std::optional<std::string> name = pins::sealed_namespace(*engine_);
  // With no name the kept head cannot be found. If a ledger row shows that one was kept, the
  // comparison is owed and the pin is refused; with no such row there is nothing to compare.
  if (!name) {
    const std::string head_path = engine_note_path(pins::KEPT_HEAD_FILE);
    for (const LedgerRow& row : all)
      if (row.path() == std::optional<std::string_view>(head_path))
        return "your record's name could not be read, so the last head the witness took could not be compared";
    return "";
  }
  std::optional<json> kept;
  // A head that is there but cannot be read refuses the pin too, rather than counting as no head.
  try {
    kept = pins::sealed_head(*engine_, *name);
  } catch (...) {
    const std::exception& e = caught_expected();
    return std::string("the last head the witness took could not be read: ") + e.what();
  }
  std::string why = pins::older_than_witnessed(all, kept);
  if (why.empty()) return "";
  json now_head;
  try {
    // The head of the record as it stands is worked out from the row count and the last row's
    // line; with no rows that is 0 and an empty line.
    now_head = seal::pin_evidence::head_after(static_cast<std::int64_t>(all.size()),
                                              all.empty() ? std::string_view() : all.back().line());
  } catch (...) {
    caught_expected();
    // The refusal is still worth sealing without the chain. With 12 rows this gives an empty chain
    // and n of 12.
    now_head = json{{"chain", ""}, {"n", static_cast<std::int64_t>(all.size())}};
  }
  try {
    // The head saved again is the one the witness took, and the older one goes in only as the
    // refused head. Saving the older one as the kept head would let the next try pass.
    pins::save_head(*engine_, *name, *kept, "pin", pins::RefusedHead{clock_.now(), now_head},
                    "Pin now refused an older head: " + why);
  } catch (...) {
    const std::exception& e = caught_expected();
    // A refusal that could not be sealed still refuses; the failure is only added to the reason.
    why += std::string(" (the refusal could not be sealed: ") + e.what() + ")";
  }
  return why;
}

// Fills in a missing head for a record whose receipt already covers it. A head already sealed is
// left alone. It takes lock_ itself, so it must be called without it.
void Controller::keep_covered_head(const std::string& name, const json& head) {
  try {
    const std::lock_guard<std::mutex> held(lock_);
    if (!pins::sealed_head(*engine_, name)) pins::save_head(*engine_, name, head, "pin");
  } catch (...) {
    caught_expected();
    // The standing asks for the head again on the next look.
  }
}

// Runs the gates first, then writes the pin, sends it, takes the receipt, seals the count and the
// head, and last reads our own witness back. The gates' order decides which single reason the
// person gets when several hold. Nothing is sent to be pinned before all of them have passed, and
// lock_ is held only around work on the record, not while waiting for the witness.
json Controller::pin_now() {
  // A second press does not queue behind the first; it is told at once that a pin is under way.
  std::unique_lock<std::mutex> flight(pin_in_flight_, std::try_to_lock);
  if (!flight.owns_lock()) {
    json answer = pin_answer(refusal(pins::STEP_CHECK, std::string(pins::PIN_BUSY), "in flight"));
    answer["status"]["pin"]["waiting"] = true;
    return answer;
  }
  pin_waiting_ = true;
  // Clears the flag on every way out, exceptions included. It is declared after flight and so
  // destroyed before it: the flag is down before the mutex is free, and cannot wipe out the true
  // set by the next pin.
  struct LetGo {
    std::atomic<bool>& waiting;
    ~LetGo() { waiting = false; }
  } let_go{pin_waiting_};
  // Must stay ahead of everything below, which dereferences engine_.
  if (!engine_) return pin_answer(refusal(pins::STEP_CHECK, "Nothing was pinned: " + root_error_, "not checked"));

  Status status = refresh();
  pins::Standing standing = pins::standing(*engine_, clock_, pins::StandingOptions{.ours = pin_inputs.build.ours});
  // A red kept from reading the witness's record back has its own way back: the light is red
  // for it whether or not the last check named it.
  bool read_back_red =
      !standing.read_back.empty() && (status.state() != State::RED || status.reason() == standing.disagrees);
  std::optional<pins::Settings> settings;
  // The error is held, not answered at once, so that red, paused and folder refusals are told
  // first. The read-back route is the exception, as it needs the settings to ask the witness.
  std::string settings_error;
  try {
    settings = pins::read_settings(*engine_, pin_inputs.build.system);
  } catch (const Error& e) {
    settings_error = e.what();
  }
  if (read_back_red) {
    if (!settings_error.empty())
      return pin_answer(refusal(pins::STEP_CHECK, "Nothing was pinned: " + settings_error, "settings"));
    if (std::optional<json> refused = read_back_way(settings, standing, read_back_red)) return *refused;
    // The witness has just agreed and that was sealed, so the light and standing taken earlier are
    // out of date. Both are taken again, and the gate below then refuses if the light is red for
    // another reason.
    if (!read_back_red) {
      status = refresh();
      standing = pins::standing(*engine_, clock_, pins::StandingOptions{.ours = pin_inputs.build.ours});
    }
  }
  // The flag is still true here only when the earlier refusal came at the send, which this pin
  // will test again.
  if (status.state() == State::RED && !read_back_red)
    return pin_answer(refusal(pins::STEP_CHECK, std::string(RED_REFUSAL), "red"));
  if (paused()) return pin_answer(refusal(pins::STEP_CHECK, std::string(PAUSED_REFUSAL), "paused"));
  if (const Status folder = folder_status(); folder.state() != State::GREEN)
    return pin_answer(refusal(pins::STEP_CHECK, std::string(NOT_CHECKED_START) + folder.line(), "not checked"));
  if (!settings_error.empty())
    return pin_answer(refusal(pins::STEP_CHECK, "Nothing was pinned: " + settings_error, "settings"));
  if (!settings) return pin_answer(refusal(pins::STEP_CHECK, std::string(pins::NOT_SET_UP), "not set up"));
  if (const std::optional<std::string> why = pins::settings_trusted(*engine_))
    return pin_answer(
        refusal(pins::STEP_CHECK, "Nothing was pinned: " + *why + std::string(UNTRUSTED_END), "settings"));
  if (const std::optional<std::string> off = pins::sending_refused(pin_inputs.build, settings))
    return pin_answer(refusal(pins::STEP_CHECK, *off, "our witness off"));
  const bool ours = pins::is_ours(settings, pin_inputs.build.ours);

  // A receipt already covers the record, so nothing is written or sent and the cooldown is not
  // started. Our own witness is still read back; for another one the receipt is the whole answer.
  if (!standing.covers_now.empty() && standing.covers_head) {
    if (const std::optional<std::string> name = pins::sealed_namespace(*engine_))
      keep_covered_head(*name, *standing.covers_head);
    const std::string line = "Your record as it stands was already pinned; the receipt is " + standing.covers_now + ".";
    // Here refused may stand beside ok true, so a reader of the answer must go by ok.
    json answer = {{"refused", "already pinned"}, {"receipt", standing.covers_now}};
    if (!ours) {
      answer.update({{"ok", true}, {"step", pins::STEP_RECEIPT}, {"error", ""}, {"line", line}});
      return pin_answer(answer);
    }
    return ours_answer(answer, *settings, *standing.covers_head, std::nullopt, line, pins::PIN_WAIT_SECONDS);
  }

  const double now_m = monotonic_();
  // Rounding down and adding one keeps the wait from being told too short: 12.3 seconds left says
  // 13, and 0.4 says 1. Since left is above zero in this branch, the person is never told 0.
  if (last_pin_try_ && now_m - *last_pin_try_ < pins::COOLDOWN) {
    const double left = pins::COOLDOWN - (now_m - *last_pin_try_);
    const long long n = static_cast<long long>(std::floor(left)) + 1;
    return pin_answer(refusal(pins::STEP_CHECK,
                              "Nothing was pinned: one pin a minute. Try again in " + std::to_string(n) + " seconds.",
                              "cooldown"));
  }
  // Set before the work, so a try that fails still starts the cooldown. Refusals above this line
  // do not.
  last_pin_try_ = now_m;

  // Begins as a failure and is turned to ok only once a receipt is in hand.
  json note = {{"tried_at", utc_seconds_text(clock_.now())}, {"ok", false}};
  pins::PinWrite written;
  try {
    // One hold of the lock covers both the comparison and the write, so nothing else that takes
    // lock_ can change the record between them. It is released before the send, which can wait
    // long.
    const std::lock_guard<std::mutex> held(lock_);
    if (const std::string why = older_head_locked(); !why.empty())
      return pin_answer(refusal(pins::STEP_CHECK, "Nothing was pinned: " + why + std::string(OLDER_END), "older head"));
    written = pins::write_pin(*engine_);
  } catch (const pins::PinError& failure) {
    // The note keeps the bare failure, while the person gets the fuller sentence.
    note.update({{"step", failure.step()}, {"error", failure.what()}});
    note_pin(note);
    return pin_answer(json{{"ok", false}, {"step", failure.step()}, {"error", could_not_pin(failure)}});
  }
  note.update({{"step", pins::STEP_PIN}, {"pin", written.head_file.filename().string()}, {"namespace", written.name}});
  // Marks the start of the waiting, so that the read-back at the end can take account of time
  // already spent.
  const double send_began = monotonic_();
  const std::optional<std::filesystem::path> pack = pack_key();
  // The same condition picks the key handed to send_pin: a pack key goes only to our own witness,
  // and the note must say the same.
  note["paid"] = pack && ours ? "pack" : "free";

  pins::TakenReceipt taken;
  try {
    pins::send_pin(*engine_, *settings, written.head_file, written.name, pins::PIN_WAIT_SECONDS,
                   ours ? pack : std::nullopt, client_setting());
    taken = pins::take_receipt(*engine_, *settings, written.record, written.name);
  } catch (const pins::KeyChanged& failure) {
    note.update({{"step", failure.step()}, {"error", failure.what()}});
    if (!failure.detail().empty()) note["detail"] = failure.detail();
    // Only our witness's key change is sealed as a verdict. The answer is red either way.
    if (ours) {
      try {
        const std::lock_guard<std::mutex> held(lock_);
        pins::save_verified(*engine_, written.name, written.record.at("head"), pins::KEY_CHANGED, clock_.now(), true);
      } catch (...) {
        caught_expected();
        // The refusal stands whether or not it could be sealed.
      }
    }
    note_pin(note);
    return pin_answer(json{{"ok", false},
                           {"step", pins::STEP_SEND},
                           {"error", pins::red_line(pins::KEY_CHANGED)},
                           {"red", true},
                           {"witnessed", false}});
  } catch (const pins::TooOld& failure) {
    // Whether the age was confirmed goes into both the note and the answer, so the two tell the
    // same story.
    note.update(
        {{"step", failure.step()}, {"error", failure.what()}, {"too_old", true}, {"confirmed", failure.confirmed()}});
    if (!failure.detail().empty()) note["detail"] = failure.detail();
    note_pin(note);
    return pin_answer(json{{"ok", false},
                           {"step", pins::STEP_SEND},
                           {"error", failure.what()},
                           {"too_old", true},
                           {"too_old_confirmed", failure.confirmed()},
                           {"witnessed", false}});
  } catch (const pins::PinTimedOut& failure) {
    // The note keeps the failure's own text; the person is shown the fixed time-out sentence. No
    // red is set, as a time-out does not show that the witness disagrees.
    note.update({{"step", failure.step()}, {"error", failure.what()}, {"timed_out", true}});
    note_pin(note);
    return pin_answer(
        json{{"ok", false}, {"step", pins::STEP_SEND}, {"error", pins::PIN_TIMED_OUT}, {"timed_out", true}});
  } catch (const pins::PinError& failure) {
    note.update({{"step", failure.step()}, {"error", failure.what()}});
    if (!failure.detail().empty()) note["detail"] = failure.detail();
    note_pin(note);
    return pin_answer(json{{"ok", false}, {"step", failure.step()}, {"error", could_not_pin(failure)}});
  }

  const json& receipt = taken.receipt;
  const std::int64_t seq = receipt.at("witness_seq").get<std::int64_t>();
  // The row count is the record's root_n where it has one, otherwise the n of its head.
  note.update({{"ok", true},
               {"step", pins::STEP_RECEIPT},
               {"receipt", taken.file.filename().string()},
               {"received_at", receipt.at("received_at")},
               {"witness_seq", seq},
               {"rows", written.record.value("root_n", written.record.at("head").at("n"))},
               {"alg", "ed25519"}});
  // From here on the receipt is in hand, so failures to save are gathered as remarks and do not
  // turn the pin into a failed one.
  std::string also;
  try {
    const std::lock_guard<std::mutex> held(lock_);
    const std::int64_t high = pins::sealed_high(*engine_, written.name);
    // The count may stay or rise but not fall. With 41 kept, an answer of 40 throws and 41
    // remains, while 41 again passes. The catch just below turns the throw into a remark.
    if (seq < high)
      throw Error(ErrorKind::refused, "the witness answered with number " + std::to_string(seq) + ", below number " +
                                          std::to_string(high) + " kept before, so the count was not lowered. " +
                                          std::string(pins::AGAIN));
    pins::save_high(*engine_, written.name, seq, "pin");
  } catch (...) {
    const std::exception& e = caught_expected();
    note["high_error"] = e.what();
    also += std::string(" The count of receipts kept was not saved: ") + e.what() + ".";
  }
  // Kept apart from the count's block so that a failure there does not stop the head from being
  // saved. The next older-head comparison depends on that head.
  try {
    const std::lock_guard<std::mutex> held(lock_);
    pins::save_head(*engine_, written.name, receipt.at("head"), "pin");
  } catch (...) {
    const std::exception& e = caught_expected();
    note["head_error"] = e.what();
    also += std::string(" The head the witness took was not kept: ") + e.what() + ".";
  }
  // Written after both saves so that it can carry their errors, and before the read-back, whose
  // verdict is therefore not in it.
  note_pin(note);

  const std::string received = receipt.at("received_at").get<std::string>();
  // Whole seconds are tried first, then microseconds. If neither fits, the present moment stands
  // in, so a time in another form does not spoil the pin.
  std::optional<TimePoint> taken_at = parse_utc_seconds(received);
  if (!taken_at) taken_at = parse_utc_micro(received);
  const TimePoint now = clock_.now();
  const std::string when = when_text(taken_at ? *taken_at : now, now);
  json answer = {{"receipt", taken.file.filename().string()}};
  // Each remark begins with a space so that two can be joined; the outer one is cut off here.
  if (!also.empty()) answer["also"] = without_outer_spaces(also);
  if (!ours) {
    answer.update({{"ok", true},
                   {"step", pins::STEP_RECEIPT},
                   {"error", ""},
                   {"line", "The witness signed a receipt at " + when + "."}});
    return pin_answer(answer);
  }
  // The seconds gone since the send began, saves included, set how long the read-back may take.
  const double left = pins::read_back_seconds(monotonic_() - send_began);
  // The head file just written is still there, so read_back needs no temporary copy.
  return ours_answer(answer, *settings, receipt.at("head"), written.head_file,
                     "This locks in your record as it stood at " + when + ".", left);
}

}  // namespace desktop
