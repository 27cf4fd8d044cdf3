#pragma once
// One HTTP exchange with a service the program talks to on the person's behalf: a GET or a
// POST of a body, at most one Authorization header, no redirect followed (a redirect is the
// answer), no proxy, a time limit for connecting and for each wait on the answer, and a cap on
// the body read. Certificates are checked against the system's trust. Plain http is sent where
// the caller's address says so; the caller's address rule decides where that may be.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace desktop {

struct HttpExchange {
  std::string method = "GET";
  std::string url;
  // Sent only with a POST, with Content-Type application/json and its byte count.
  std::string body;
  // The whole Authorization header's value, or none.
  std::optional<std::string> authorization;
  // For connecting, and for each stretch in which no byte of the answer arrives.
  std::chrono::milliseconds time_limit{10000};
  // The most body bytes read; a longer body is cut there and marked over.
  std::size_t most_bytes = 1048577;
};

struct HttpReply {
  // The status, or none when no answer came (no connection, a time-out, a failure of TLS or
  // of reading a body whose status is from 200 to 299).
  std::optional<int> status;
  std::string body;
  // The body went past most_bytes.
  bool over = false;
  // With no status: what happened, in the network library's words.
  std::string failure;
};

HttpReply http_exchange(const HttpExchange& exchange);

}  // namespace desktop
