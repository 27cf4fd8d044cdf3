#pragma once
// account_service.json in the engine folder: the account service's address and the address of
// the account's web page. The email, the password and the sign-in codes go where the first
// says, and the browser opens the second, so both are believed only as the person sealed them:
// while the live bytes are the sealed copy and the newest sealed row for the file is the
// person's. The file is always held, so a hand edit waits for the person's approval.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::account {

inline constexpr std::string_view SERVICE_FILE = "account_service.json";
inline constexpr std::string_view SERVICE_NOTE = "the account service's addresses";

inline constexpr std::string_view SERVICE_UNREADABLE = "account_service.json or its sealed copy cannot be read";
inline constexpr std::string_view SERVICE_CHANGED =
    "account_service.json changed outside the Settings page and is not approved";
inline constexpr std::string_view SERVICE_NOT_YOURS = "account_service.json was not last sealed by you";
inline constexpr std::string_view SERVICE_NOT_OURS = "account_service.json is not the app's own settings";

// What the file says and whether it may be believed.
struct ServiceAddresses {
  // The addresses as written (unchecked): none when the file has no such member, or no file.
  std::optional<std::string> service_url;
  std::optional<std::string> link_base;
  // Why the addresses may not be used, or none when they may (or there is no file).
  std::optional<std::string> not_believed;
};

// Never fails: no file gives no addresses and no reason.
ServiceAddresses service_addresses(Engine& engine);

// The addresses read from the file's bytes; desktop::Error (refused, SERVICE_NOT_OURS) unless
// they are a JSON object of "v" 1 and the two addresses as text, each optional, and nothing else.
ServiceAddresses addresses_in(std::string_view bytes);

// The file's bytes: keys sorted, ", " and ": ", ASCII, one newline; absent addresses left out.
std::string service_bytes(const std::optional<std::string>& service_url, const std::optional<std::string>& link_base);

// Writes and seals the file as the person's.
void save_service_addresses(Engine& engine, const std::optional<std::string>& service_url,
                            const std::optional<std::string>& link_base);

}  // namespace desktop::account
