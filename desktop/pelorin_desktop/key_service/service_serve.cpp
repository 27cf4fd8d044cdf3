/*
 * Runs the key service's loop on the calling thread, one connection at a time. serve takes the
 * address, looks up the served account once and hands each accepted connection to serve_caller,
 * which checks the peer, reads the request, has the Service answer it and sends the reply. A
 * failed read or send is logged and ends that caller's turn, and the loop goes on.
 */
#include "desktop/pelorin_desktop/key_service/service_serve.h"

#include <optional>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/key_service/message_frame.h"
#include "desktop/pelorin_desktop/key_service/message_io.h"
#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::keys {

std::string address_taken_line(const std::string& address, const std::string& error) {
  return "refused: another program holds the key service address " + address + ", or it cannot be made: " + error +
         ". Nothing will be pinned. If no service runs, remove a socket file left there and start again.";
}

void serve_caller(Service& service, LocalConnection connection, const std::string& served_account) {
  // The peer's account is the gate: no caller but the engine folder's own account is answered,
  // whatever the socket's mode lets connect.
  const std::optional<std::string> peer = connection.peer_account();
  // A peer whose account cannot be told is refused like a wrong one, before a byte of its request
  // is read.
  if (!peer || *peer != served_account) {
    service.log("refused a caller running as account " + peer.value_or("unknown") +
                ": only the account that owns the engine folder (" + served_account + ") is served");
    return;
  }
  std::string request;
  try {
    // The deadline is one fixed moment for the whole request, so a caller sending slowly cannot
    // stretch it.
    const auto deadline = std::chrono::steady_clock::now() + REQUEST_WAIT;
    try {
      request = read_message(connection, REQUEST_MAX, deadline);
    } catch (const ConnectionError& e) {
      // Only a timeout is reworded, to name the wait in the log; other connection errors pass to
      // the outer catch as they are.
      if (e.cause() != ConnectionError::What::timed_out) throw;
      connection.shut_down();
      throw ConnectionError(ConnectionError::What::timed_out,
                            "no whole request in " + std::to_string(REQUEST_WAIT.count()) + " seconds");
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    service.log("a request was dropped: " + failure_kind(e) + ": " + e.what());
    return;
  }
  const nlohmann::json reply = service.answer(request);
  // A reply without ok counts as a refusal here, so it is logged too.
  if (reply.value("ok", false) == false)
    service.log("refused (" + reply.value("field", "") + "): " + reply.value("error", ""));
  try {
    // Sending gets 5 seconds of its own, counted from now, so the time spent on the answer does
    // not shorten it.
    send_message(connection, dump_json(reply, SORTED_LINE), std::chrono::steady_clock::now() + REQUEST_WAIT);
  } catch (...) {
    const std::exception& e = caught_expected();
    service.log("a request was dropped: " + failure_kind(e) + ": " + e.what());
  }
}

int serve(Service& service, const std::string& address, const std::function<void(const std::string&)>& refused) {
  std::optional<LocalListener> listener;
  try {
    // The listener is built inside the try but held outside it, so that it lives on for the loop
    // below.
    listener.emplace(address);
  } catch (const Error& e) {
    refused(address_taken_line(address, e.what()));
    return 2;
  }
  const std::string served = owner_account(service.engine_root().string()).value_or("");
  service.log("the key service answers at " + address);
  for (;;) {
    LocalConnection connection;
    try {
      connection = listener->accept();
    } catch (const Error& e) {
      service.log(std::string("a connection failed: ") + e.what());
      continue;
    }
    serve_caller(service, std::move(connection), served);
  }
}

}  // namespace desktop::keys
