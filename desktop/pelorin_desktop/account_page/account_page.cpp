/*
 * Answers the account page with JSON objects to show: sign-in in one or two steps, the signed-in
 * account, the pack key, the pins list and the way to a new account. client() checks the
 * configured address anew on each call and gives the service client or the reason there is none.
 * sign_in and sign_in_code share signin_answer, with pending_ and asking_ carrying the first step
 * over to the second. Sessions are looked up in store_ by the client's base address. The lock is
 * recursive because locked calls reach signed_in_account, which locks again.
 */
#include "desktop/pelorin_desktop/account_page/account_page.h"

#include <algorithm>

#include "desktop/pelorin_desktop/account/account_settings.h"
#include "desktop/pelorin_desktop/account/answer_words.h"
#include "desktop/pelorin_desktop/account/service_settings.h"
#include "desktop/pelorin_desktop/account/service_url.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pack_key/pack_key.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pins_list/pin_rows.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "desktop/pelorin_desktop/pins_list/purchase_lines.h"

namespace desktop::account_page {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::string_view SIGNIN_UNKNOWN =
    "The account service answered in a way this app does not know. Try again later, or update the app.";

// Account ids must have this form both when one arrives at sign-in and when it is read back from
// the settings.
bool lower_hex32(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A whole number here: an integer of 0 or more, never a boolean.
bool whole(const nlohmann::json& body, const char* name) {
  // find gives end() for a missing name and also for a body that is not an object, so both fail
  // here. A float such as 2.0 fails too.
  const auto found = body.find(name);
  return found != body.end() &&
         (found->is_number_unsigned() || (found->is_number_integer() && found->get<std::int64_t>() >= 0));
}

std::string text_of(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string stripped(const std::string& text, std::string_view blanks) {
  // Text of nothing but blanks needs its own return; once a first other character is found, a last
  // one exists as well.
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool utf8(const std::string& text) {
  // dump throws on text that is not valid UTF-8, so this trial run finds it before the same text
  // goes into a request body.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Settings writes after sign-in and sign-out are a help, never a reason for the act to fail.
void save_quietly(const std::optional<std::filesystem::path>& folder,
                  const std::map<std::string, std::optional<std::string>>& changes) {
  if (!folder) return;
  try {
    account::save_settings(*folder, changes);
  } catch (...) {
    caught_expected();
  }
}

nlohmann::json pins_refused(std::string_view field, std::string_view line) {
  return {{"ok", false}, {"field", field}, {"line", line}, {"rows", nlohmann::json::array()}};
}

}  // namespace

// store_ and log_ read the members folder_ and seams_, not the moved parameters, so those two must
// be declared ahead of them. log_clock is dereferenced here and must be set.
AccountPage::AccountPage(std::optional<std::filesystem::path> folder, Engine* engine, PageSeams seams)
    : folder_(std::move(folder)),
      engine_(engine),
      seams_(std::move(seams)),
      store_(account::default_store(folder_, seams_.system, seams_.protector)),
      log_(folder_, *seams_.log_clock) {}

// Gives either a client and an empty reason, or no client and the sentence to show. A missing
// folder, engine or address gives NO_SERVICE; an address that is set but not believed, or that
// check_url refuses, gives the sentence with the cause in it.
AccountPage::ClientOrWhy AccountPage::client() {
  if (!folder_ || engine_ == nullptr) return {nullptr, std::string(NO_SERVICE)};
  const account::ServiceAddresses addresses = account::service_addresses(*engine_);
  const auto cannot = [](const std::string& reason) {
    return ClientOrWhy{nullptr, "The account service address in this app's settings cannot be used: " + reason +
                                    ". Nothing was sent."};
  };
  if (addresses.not_believed) return cannot(*addresses.not_believed);
  if (!addresses.service_url) return {nullptr, std::string(NO_SERVICE)};
  std::string base;
  try {
    base = account::check_url(*addresses.service_url);
  } catch (const Error& e) {
    return cannot(e.what());
  }
  // The client is kept while the checked address stays the same, and replaced when it changes. The
  // pointer given out points into client_, so it ends with that replacement.
  if (!client_ || client_->base() != base) client_.emplace(base, log_, seams_.client_times);
  return {&*client_, ""};
}

std::string AccountPage::email_setting() const {
  const auto settings = account::read_settings(folder_);
  const auto found = settings.find("email");
  return found == settings.end() ? "" : found->second;
}

// The base object for the sign-in answers; read_account adds its own members to it. signed_out
// forces signed_in to false whatever the store says. The kept line appears only when a session is
// held and it lives in memory alone.
nlohmann::json AccountPage::view(const std::string& message, bool error, bool signed_out) {
  const ClientOrWhy c = client();
  const bool signed_in = !signed_out && c.client != nullptr && store_.get(c.client->base()).has_value();
  nlohmann::json v = {{"ok", true},
                      {"none", c.why},
                      {"create", link_base().has_value()},
                      {"signed_in", signed_in},
                      {"email", email_setting()},
                      {"ask", asking_},
                      {"ask_line", ""},
                      {"switch_line", ""},
                      {"message", message},
                      {"error", error},
                      {"kept", store_.for_this_run() && store_.issued_by() ? std::string(account::KEPT_FOR_RUN) : ""}};
  if (asking_ == "code") {
    v["ask_line"] = ASK_CODE;
    v["switch_line"] = USE_RECOVERY;
  } else if (asking_ == "recovery") {
    v["ask_line"] = ASK_RECOVERY;
    v["switch_line"] = USE_CODE;
  }
  return v;
}

// Ends the session on this computer without telling the service, for a session it no longer takes
// or one another address issued. Only the account setting is changed, so the email stays and view
// can still give it; sign_out clears both.
nlohmann::json AccountPage::sign_out_here(std::string_view sentence) {
  store_.remove();
  save_quietly(folder_, {{"account", std::nullopt}});
  return view(std::string(sentence), true, true);
}

// Gives this computer's key id, or empty text when there is none to compare. could_not_read is set
// only when the key itself was asked for and refused, so the caller can tell "not known" from
// "does not apply".
std::string AccountPage::my_key_id(bool& could_not_read) {
  could_not_read = false;
  if (engine_ == nullptr) return "";
  std::optional<pins::Settings> settings;
  try {
    settings = pins::read_settings(*engine_);
  } catch (const Error&) {
    return "";
  }
  if (!settings || settings->uses_service() || pins::settings_trusted(*engine_)) return "";
  // The id is remembered together with the key setting it came from, so my_key is called again
  // only when that setting changes or no id is held yet. pins() fills the same pair from its own
  // answer.
  if (settings->key == my_key_file_ && !my_key_id_.empty()) return my_key_id_;
  try {
    const pins_list::MyKey key = pins_list::my_key(*settings, seams_.list.client_seconds, seams_.list.search);
    my_key_file_ = settings->key;
    my_key_id_ = key.key_id;
    return key.key_id;
  } catch (const pins_list::PinsRefused&) {
    could_not_read = true;
    return "";
  }
}

// Makes up to two requests, account and then pins_left, and fills one object from both. A failure
// of either adds a sentence to problem and leaves its members at the blank values set up front, so
// the half that did arrive is still shown. A 401 naming the session drops everything and signs out
// here.
nlohmann::json AccountPage::read_account(const std::string& message) {
  const ClientOrWhy c = client();
  if (c.client == nullptr) return view(c.why, true);
  const std::optional<std::string> session = store_.get(c.client->base());
  if (!session) return view();
  const ZoneOffset& zone = seams_.list.zone != nullptr ? *seams_.list.zone : local_zone();
  std::vector<std::string> problems;
  const auto problem = [&problems](const std::string& sentence) {
    // Both requests often fail for the same cause; the same sentence is then shown once.
    if (std::find(problems.begin(), problems.end(), sentence) == problems.end()) problems.push_back(sentence);
  };

  const account::Answer got = c.client->account(*session);
  if (got.named(401, "session")) return sign_out_here();
  nlohmann::json v = view(message);
  v["signed_in"] = true;
  std::string email = email_setting();
  v["two_step"] = "";
  v["nudge"] = "";
  v["nudge_where"] = "";
  v["purchases"] = nullptr;
  v["bound_line"] = "";
  v["pins_left"] = nlohmann::json::array();
  v["none_left"] = "";
  if (got.good()) {
    const nlohmann::json& body = *got.body;
    if (const std::string said = text_of(body, "email"); body.contains("email") && body["email"].is_string()) {
      email = said;
    }
    const auto two_step = body.find("two_step");
    // on and off are both false when two_step is missing or not a boolean, and the page then says
    // nothing about it.
    const bool on = two_step != body.end() && two_step->is_boolean() && two_step->get<bool>();
    const bool off = two_step != body.end() && two_step->is_boolean() && !two_step->get<bool>();
    if (on) v["two_step"] = "Two step sign in: on";
    if (off) v["two_step"] = "Two step sign in: off";
    const auto nudge = body.find("nudge");
    const bool nudged = nudge != body.end() && nudge->is_boolean() && nudge->get<bool>();
    // Two step off brings the nudge by itself. The service's nudge flag matters only when the
    // state is unknown: with two_step on, a true flag is ignored.
    if (off || (nudged && !on)) {
      const std::string text = text_of(body, "nudge_text");
      v["nudge"] = text.empty() ? std::string(NUDGE) : text;
      v["nudge_where"] = NUDGE_WHERE;
    }
    if (auto lines = pins_list::purchase_lines(body, zone)) v["purchases"] = *lines;
    bool could_not_read = false;
    const std::string mine = my_key_id(could_not_read);
    const auto bound = body.find("bound_keys");
    // NOT_BOUND needs proof: a key id that was read and a bound_keys array without it. If the
    // array is missing the line stays empty, and if the key could not be read the line says so.
    if (could_not_read) {
      v["bound_line"] = "Whether this computer's pins use these is not known: this computer's key could not be read.";
    } else if (!mine.empty() && bound != body.end() && bound->is_array() &&
               std::find(bound->begin(), bound->end(), nlohmann::json(mine)) == bound->end()) {
      v["bound_line"] = NOT_BOUND;
    }
  } else {
    problem(account::words_for(got));
  }
  // An account answer marked held skips the second request, so the pins lines stay empty and only
  // the first problem is told.
  if (!got.held) {
    const account::Answer left = c.client->pins_left(*session);
    if (left.named(401, "session")) return sign_out_here();
    if (!left.good()) {
      problem(account::words_for(left));
    } else if (const nlohmann::json& body = *left.body; whole(body, "plan_pins_left_today") &&
                                                        whole(body, "credits_left") && body.contains("as_of") &&
                                                        body["as_of"].is_string()) {
      v["pins_left"] = {"Plan pins left today: " + body["plan_pins_left_today"].dump(),
                        "Credits left: " + body["credits_left"].dump(),
                        "as of " + pins_list::service_local_time(body["as_of"].get<std::string>(), zone)};
      // Both counts must be 0: no plan pins but 3 credits left gives no none_left line.
      if (body["plan_pins_left_today"] == 0 && body["credits_left"] == 0) v["none_left"] = NONE_LEFT;
    } else {
      problem(account::unknown_answer(left));
    }
  }
  v["pack_line"] = pack_key()["line"];
  v["email"] = email;
  v["signed_in_as"] = email.empty() ? std::string("Signed in") : "Signed in as " + email;
  std::string joined;
  for (const std::string& sentence : problems) joined += (joined.empty() ? "" : " ") + sentence;
  v["problem"] = joined;
  return v;
}

// Whether the service answers, remembered for PROBE_HOLDS so that repeated calls do not each send
// a probe. A false answer is held just as long as a true one.
bool AccountPage::available() {
  Lock held(lock_);
  const auto now = seams_.now();
  if (available_ && now < available_until_) return *available_;
  const ClientOrWhy c = client();
  bool answer = false;
  // Only a 401 naming the session counts as yes. While the client is quiet no probe is sent, and
  // the answer is no.
  if (c.client != nullptr && !c.client->quiet()) answer = c.client->probe().named(401, "session");
  available_ = answer;
  available_until_ = now + PROBE_HOLDS;
  return answer;
}

nlohmann::json AccountPage::info() {
  Lock held(lock_);
  const ClientOrWhy c = client();
  if (c.client != nullptr && store_.get(c.client->base())) return read_account();
  // A session is held but not for this address. It is dropped here rather than sent to a service
  // that did not issue it. A bare session lands here too, since its empty address still counts as
  // a value.
  if (c.client != nullptr && store_.issued_by()) return sign_out_here(SESSION_ELSEWHERE);
  return view();
}

// Turns the answer to either sign-in step into the next state of the page. second says whether a
// code was sent, and kind which one. body must hold client, email and password, because operator[]
// on a const object does not check for a missing name.
nlohmann::json AccountPage::signin_answer(const account::Answer& answer, const nlohmann::json& body, bool second,
                                          const std::string& kind) {
  if (answer.good() && *answer.status == 200) {
    const std::string session = text_of(*answer.body, "session");
    const std::string id = text_of(*answer.body, "account");
    pending_.reset();
    asking_.clear();
    // The answer is checked in full before anything is stored, so a wrong client, session or
    // account id leaves the store and the settings untouched.
    if (text_of(*answer.body, "client") != "desktop" || !account::is_session(session) || !lower_hex32(id)) {
      return view(std::string(SIGNIN_UNKNOWN), true);
    }
    // The session is kept under the base address of the client that asked for it, the same text
    // later lookups use.
    store_.put(session, client_->base());
    save_quietly(folder_, {{"account", id}, {"email", body["email"].get<std::string>()}});
    return read_account(kind == "recovery" ? std::string(USED_RECOVERY) : "");
  }
  if (!second && answer.named(401, "two_step_code")) {
    // The second step sends the whole body again with the code added, so email and password are
    // held in memory until the sign-in succeeds, fails for another cause or is cancelled.
    pending_ = nlohmann::json{{"client", body["client"]}, {"email", body["email"]}, {"password", body["password"]}};
    asking_ = "code";
    return view();
  }
  // A refused code keeps pending_, so the person can try another without typing the password
  // again. Any other failure falls through and clears the first step.
  if (second && answer.reached() && (*answer.status == 401 || *answer.status == 400) &&
      (answer.field == "two_step_code" || answer.field == "recovery_code")) {
    asking_ = kind;
    return view(account::words_for(answer, true), true);
  }
  pending_.reset();
  asking_.clear();
  return view(answer.named(503, "address") ? std::string(account::BUSY) : account::words_for(answer, true), true);
}

nlohmann::json AccountPage::sign_in(const nlohmann::json& email, const nlohmann::json& password) {
  Lock held(lock_);
  // A new first step drops an unfinished one, even if this one fails before it is sent.
  pending_.reset();
  asking_.clear();
  const ClientOrWhy c = client();
  if (c.client == nullptr) return view(c.why, true);
  if (!email.is_string() || !password.is_string()) return view(std::string(account::APP_BUG), true);
  // Blanks around the email are dropped, but the password goes as typed, since a blank may be part
  // of it.
  const nlohmann::json body = {{"client", "desktop"},
                               {"email", stripped(email.get<std::string>(), " \t\r\n")},
                               {"password", password.get<std::string>()}};
  if (!utf8(body["email"])) return view(std::string(account::signin_words(400, "email")), true);
  if (!utf8(body["password"])) return view(std::string(account::signin_words(400, "password")), true);
  return signin_answer(c.client->sign_in(body), body, false, "");
}

nlohmann::json AccountPage::sign_in_code(const nlohmann::json& code, const nlohmann::json& kind) {
  Lock held(lock_);
  const ClientOrWhy c = client();
  if (c.client == nullptr) return view(c.why, true);
  if (!pending_) {
    asking_.clear();
    return view("Sign in again: the first step was not kept.", true);
  }
  if (!kind.is_string() || (kind != "code" && kind != "recovery") || !code.is_string()) {
    return view(std::string(account::APP_BUG), true);
  }
  // This is a copy, so a refused code is not left in pending_ for the next try.
  nlohmann::json body = *pending_;
  // Only spaces at the ends go: " 123 456 " is sent as "123 456".
  body[kind == "code" ? "two_step_code" : "recovery_code"] = stripped(code.get<std::string>(), " ");
  return signin_answer(c.client->sign_in(body), body, true, kind.get<std::string>());
}

nlohmann::json AccountPage::switch_code() {
  Lock held(lock_);
  // Without a first step there is no code to ask for, so asking_ stays as it is.
  if (pending_) asking_ = asking_ == "code" ? "recovery" : "code";
  return view();
}

nlohmann::json AccountPage::cancel_sign_in() {
  Lock held(lock_);
  pending_.reset();
  asking_.clear();
  return view();
}

// Tells the service when it can, then clears this computer in every case. The answer is an error
// only when a session was held and the service was not reached with it.
nlohmann::json AccountPage::sign_out() {
  Lock held(lock_);
  pending_.reset();
  asking_.clear();
  const bool had = store_.issued_by().has_value();
  bool told = false;
  if (had) {
    const ClientOrWhy c = client();
    if (c.client != nullptr) {
      // Any answer from the service counts as told. A session issued by another address is not
      // found under this one, so it is not sent and the person gets NOT_TOLD.
      if (const auto session = store_.get(c.client->base())) told = c.client->sign_out(*session).reached();
    }
  }
  store_.remove();
  save_quietly(folder_, {{"account", std::nullopt}, {"email", std::nullopt}});
  if (told || !had) return view(std::string(SIGNED_OUT_HERE), false, true);
  return view(std::string(NOT_TOLD), true, true);
}

// The account id comes from the settings, but it counts only while a session for the current
// address is held. A leftover id alone does not make anyone signed in.
std::optional<std::string> AccountPage::signed_in_account() {
  Lock held(lock_);
  const ClientOrWhy c = client();
  if (c.client == nullptr || !store_.get(c.client->base())) return std::nullopt;
  const auto settings = account::read_settings(folder_);
  const auto found = settings.find("account");
  if (found == settings.end() || !lower_hex32(found->second)) return std::nullopt;
  return found->second;
}

nlohmann::json AccountPage::pack_key() {
  const auto kept = pack::kept_for(folder_);
  if (!kept) return {{"kept", false}, {"line", "No pack key on this computer: pins use the free allowance."}};
  // Signed out gives no account, which cannot equal the kept one, so that case shares the answer
  // for another account's key.
  if (signed_in_account() == kept) {
    return {{"kept", true},
            {"line", "Pins from this computer are paid from your pack. " + std::string(pack::KEPT_NOTE)}};
  }
  return {{"kept", true},
          {"line",
           "A pack key is kept for another account, or you are signed out: pins use the free allowance until you "
           "sign in to that account. " +
               std::string(pack::KEPT_NOTE)}};
}

nlohmann::json AccountPage::add_pack_key(const std::filesystem::path& file) {
  Lock held(lock_);
  if (!folder_) return {{"ok", false}, {"line", NO_SERVICE}};
  try {
    pack::add(*folder_, file, signed_in_account());
  } catch (const pack::PackKeyError& e) {
    return {{"ok", false}, {"line", "The pack key was not added: " + std::string(e.what()) + "."}};
  }
  // The kept state is read again after the change, so the line shown is what is now on disk and
  // not what was meant to be.
  nlohmann::json lines = pack_key();
  lines["ok"] = true;
  return lines;
}

nlohmann::json AccountPage::remove_pack_key() {
  Lock held(lock_);
  if (folder_) {
    try {
      pack::remove(*folder_);
    } catch (const pack::PackKeyError& e) {
      // kept still comes from a fresh look, so it stays true if the key is still there; only the
      // line is replaced by the reason.
      nlohmann::json lines = pack_key();
      lines["ok"] = false;
      lines["line"] = e.what();
      return lines;
    }
  }
  nlohmann::json lines = pack_key();
  lines["ok"] = true;
  return lines;
}

nlohmann::json AccountPage::pins() {
  Lock held(lock_);
  if (engine_ == nullptr) return pins_refused("settings", pins_list::NO_WITNESS);
  const auto now = seams_.now();
  // This refusal is made here without asking for the list, and returns before the time is set
  // again, so repeated tries do not lengthen the wait.
  if (pins_quiet_until_ && now < *pins_quiet_until_) return pins_refused("address", account::TOO_MANY_HERE);
  nlohmann::json answer = pins_list::pins_list(*engine_, log_, seams_.list);
  // Only a refusal on "address" starts the quiet time; other failures can be tried again at once.
  if (answer["ok"] == false && answer["field"] == "address") pins_quiet_until_ = now + PINS_QUIET;
  // The list already worked out the key id, so it is stored for my_key_id, which then need not
  // read the key again. If the settings cannot be read just that saving is lost.
  if (answer.contains("key_id")) {
    try {
      if (const auto settings = pins::read_settings(*engine_)) {
        my_key_file_ = settings->key;
        my_key_id_ = answer["key_id"].get<std::string>();
      }
    } catch (const Error&) {
    }
    // The id is for use in here only and is taken out before the page gets the answer.
    answer.erase("key_id");
  }
  return answer;
}

// Any doubt about the address gives none without a reason: view only needs to know whether there
// is a link, and create_account has its own sentence.
std::optional<std::string> AccountPage::link_base() {
  if (engine_ == nullptr) return std::nullopt;
  const account::ServiceAddresses addresses = account::service_addresses(*engine_);
  if (addresses.not_believed || !addresses.link_base) return std::nullopt;
  try {
    return account::check_url(*addresses.link_base, "account page");
  } catch (const Error&) {
    return std::nullopt;
  }
}

nlohmann::json AccountPage::create_account() {
  const auto base = link_base();
  if (!base) return {{"ok", false}, {"error", "This build does not know the account page's address."}};
  if (!seams_.open_browser) return {{"ok", false}, {"error", "The browser did not open (no way to open it here)."}};
  try {
    // check_url has dropped the end slashes, so adding one here gives exactly one.
    seams_.open_browser(*base + "/");
  } catch (const Error& e) {
    return {{"ok", false}, {"error", "The browser did not open (" + std::string(e.what()) + ")."}};
  }
  return {{"ok", true}};
}

}  // namespace desktop::account_page
