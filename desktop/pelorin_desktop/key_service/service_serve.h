#pragma once
// The key service's loop: the address taken, then one caller at a time, each checked to run as
// the account that owns the engine folder, each request whole within 5 seconds, each reply sent
// as one message.
#include <chrono>
#include <functional>
#include <string>

#include "desktop/pelorin_desktop/key_service/key_service.h"
#include "desktop/pelorin_desktop/platform/local_socket.h"

namespace desktop::keys {

inline constexpr std::chrono::seconds REQUEST_WAIT{5};

// The line for an address that cannot be taken.
std::string address_taken_line(const std::string& address, const std::string& error);

// One caller: served only when it runs as the served account (any other is closed without a
// reply and named in the log); its request read within REQUEST_WAIT, answered and the reply
// sent. Failures are logged; none is raised.
void serve_caller(Service& service, LocalConnection connection, const std::string& served_account);

// Takes the address and serves until the process is stopped. When the address cannot be taken
// the line goes to refused and 2 is returned.
int serve(Service& service, const std::string& address, const std::function<void(const std::string&)>& refused);

}  // namespace desktop::keys
