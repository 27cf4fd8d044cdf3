/*
 * Checks an address by cutting it into string views, and hands back the trimmed text itself,
 * neither rebuilt nor lowercased. check_url finds the scheme, authority, host and port, then tests
 * them against the rule, with is_loopback_host deciding whether plain http may pass. Each failed
 * test ends in refuse, and the parsing after it counts on refuse not returning.
 */
#include "desktop/pelorin_desktop/account/service_url.h"

#include <algorithm>
#include <cctype>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::account {

namespace {

std::string lower_text(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  const std::string lower = lower_text(host);
  return lower == "::1" || lower == "127.0.0.1" || lower == "localhost";
}

std::string check_url(std::string_view url, std::string_view what) {
  const std::string the = "the " + std::string(what) + " address ";
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!url.empty() && blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && blank(url.back())) url.remove_suffix(1);
  if (url.empty()) refuse(the + "is not set");
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);

  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) refuse(the + "is not an address");
  const std::string scheme = lower_text(url.substr(0, scheme_end));
  const std::string_view rest = url.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const bool more = authority_end != std::string_view::npos;
  const auto at = authority.rfind('@');
  const bool user = at != std::string_view::npos;
  std::string_view host_port = user ? authority.substr(at + 1) : authority;
  std::string_view host;
  std::string_view port;
  if (host_port.starts_with('[')) {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos) refuse(the + "is not an address");
    host = host_port.substr(1, close - 1);
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) refuse(the + "is not an address");
      port = after.substr(1);
    }
  } else {
    // A bare ::1 splits at its last colon into host ":" and port "1"; the colon left in the host
    // gets it refused, so IPv6 needs brackets.
    const auto colon = host_port.rfind(':');
    host = host_port.substr(0, colon);
    if (colon != std::string_view::npos) port = host_port.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) refuse(the + "is not an address");
  }
  // The length test comes before std::stoi, so the largest number converted is 99999 and the
  // conversion cannot overflow.
  if (!port.empty() && (!all_digits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)) {
    refuse(the + "is not an address");
  }
  if (host.find_first_of(" \t\r\n") != std::string_view::npos) refuse(the + "is not an address");
  if ((scheme != "https" && scheme != "http") || host.empty()) refuse(the + "must start with https://");
  if (scheme == "http" && !is_loopback_host(host)) {
    refuse(the + "must use https: plain http is taken only on this computer's own loopback address");
  }
  if (user || more) refuse(the + "must be the scheme, host and port only");
  return std::string(url);
}

}  // namespace desktop::account
