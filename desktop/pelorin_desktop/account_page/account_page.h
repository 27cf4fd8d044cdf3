#pragma once
// The Account page's state and every action the window offers there: whether the service is
// offered, the account's view, sign-in in one or two steps, sign-out, the pack key, the list of
// this computer's pins and the account's web page. Each action answers with a map; nothing is
// raised to the window. Only a refusal of status 401 naming "session" signs the person out; the
// password and codes are held only while the second step needs them and never reach a view,
// a message or the log.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/account/account_client.h"
#include "desktop/pelorin_desktop/account/request_log.h"
#include "desktop/pelorin_desktop/account/session_store.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pins_list/pins_list.h"

namespace desktop::account_page {

inline constexpr std::string_view NO_SERVICE = "No account service is set up in this build.";
inline constexpr std::string_view ASK_CODE = "Enter the six digit code from your authenticator app.";
inline constexpr std::string_view USE_RECOVERY = "Use a recovery code instead";
inline constexpr std::string_view ASK_RECOVERY = "Enter one of your recovery codes.";
inline constexpr std::string_view USE_CODE = "Use the six digit code instead";
inline constexpr std::string_view USED_RECOVERY =
    "You used a recovery code. Each one works once. If you lost your phone, turn two step sign in off and set it "
    "up again.";
inline constexpr std::string_view SIGNED_OUT = "You are signed out. Sign in again to see your plan pins and credits.";
inline constexpr std::string_view SIGNED_OUT_HERE = "This computer is signed out.";
inline constexpr std::string_view NOT_TOLD =
    "This computer is signed out. The service could not be told, so that session ends on its own after at most "
    "90 days unused, or at once if you change your password.";
inline constexpr std::string_view SESSION_ELSEWHERE =
    "You are signed out: the account service address in this app's settings is not the one you signed in at, so "
    "your sign in was not sent there. Sign in again.";
inline constexpr std::string_view NOT_BOUND =
    "This computer's pins do not use these until its key is bound to your account.";
inline constexpr std::string_view NONE_LEFT =
    "Your account has no plan pins or credits left. Pins from this computer may still be taken under the free "
    "daily allowance of your network, or may be refused.";
inline constexpr std::string_view NUDGE = "Protect your pins: turn on two-step sign-in";
inline constexpr std::string_view NUDGE_WHERE = "You can turn it on from the account page in your browser.";

inline constexpr std::chrono::seconds PROBE_HOLDS{600};
inline constexpr std::chrono::seconds PINS_QUIET{60};

// What the page is handed besides its folders: the clocks, the client's waits, the session
// store's protector and system, how the witness client is run, and how the browser opens an
// address (raising desktop::Error, whose sentence names the kind of failure, when it does not).
struct PageSeams {
  account::ClientTimes client_times{};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  System system = this_system();
  std::shared_ptr<account::Protector> protector = account::system_protector();
  pins_list::ListOptions list{};
  const Clock* log_clock = &system_clock();
  std::function<void(const std::string&)> open_browser;
};

class AccountPage {
 public:
  // folder: the account folder, or none; engine: the engine, read for the witness settings and
  // the service's addresses only, or none.
  AccountPage(std::optional<std::filesystem::path> folder, Engine* engine, PageSeams seams = {});

  const std::optional<std::filesystem::path>& folder() const { return folder_; }

  bool available();
  nlohmann::json info();
  nlohmann::json sign_in(const nlohmann::json& email, const nlohmann::json& password);
  nlohmann::json sign_in_code(const nlohmann::json& code, const nlohmann::json& kind);
  nlohmann::json switch_code();
  nlohmann::json cancel_sign_in();
  nlohmann::json sign_out();
  nlohmann::json pack_key();
  nlohmann::json add_pack_key(const std::filesystem::path& file);
  nlohmann::json remove_pack_key();
  nlohmann::json pins();
  nlohmann::json create_account();
  // The account signed in for the address now set, or none.
  std::optional<std::string> signed_in_account();

 private:
  struct ClientOrWhy {
    account::AccountClient* client = nullptr;
    std::string why;  // empty when there is a client
  };
  ClientOrWhy client();
  nlohmann::json view(const std::string& message = "", bool error = false, bool signed_out = false);
  nlohmann::json sign_out_here(std::string_view sentence = SIGNED_OUT);
  nlohmann::json read_account(const std::string& message = "");
  nlohmann::json signin_answer(const account::Answer& answer, const nlohmann::json& body, bool second,
                               const std::string& kind);
  std::optional<std::string> link_base();
  std::string my_key_id(bool& could_not_read);
  std::string email_setting() const;

  std::optional<std::filesystem::path> folder_;
  Engine* engine_;
  PageSeams seams_;
  account::SessionStore store_;
  account::RequestLog log_;
  std::optional<account::AccountClient> client_;
  std::optional<nlohmann::json> pending_;
  std::string asking_;
  std::recursive_mutex lock_;
  std::string my_key_file_;
  std::string my_key_id_;
  std::optional<std::chrono::steady_clock::time_point> pins_quiet_until_;
  std::optional<bool> available_;
  std::chrono::steady_clock::time_point available_until_{};
};

}  // namespace desktop::account_page
