#pragma once
// The rule for an address the program sends to on the person's behalf (the account service, a
// witness, the account's web page): https, or plain http only to this computer's own loopback
// address, and nothing but the scheme, host and port, so no path or query can be slipped in.
#include <string>
#include <string_view>

namespace desktop::account {

// The address checked, with blanks around it and slashes at its end dropped. what names the
// service in the refusal ("account service", "witness" or "account page"); desktop::Error
// (refused) with the rule's sentence otherwise.
std::string check_url(std::string_view url, std::string_view what = "account service");

// Whether the host is one of "::1", "127.0.0.1" and "localhost".
bool is_loopback_host(std::string_view host);

}  // namespace desktop::account
