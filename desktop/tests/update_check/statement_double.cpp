/*
 * Runs an https server and a plain http server on the loopback, each on a thread of its own, and
 * logs the requests that reach them. The constructor registers the routes, binds both ports and
 * then starts the threads, so no request is handled before its route exists. Handlers run on
 * server threads while the test changes the answer or reads the logs, so one mutex guards the
 * body, the status and both logs. The https certificate comes from an authority folder that is
 * made on first use and removed at program exit.
 */
#include "statement_double.h"

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace desktop::update::testing {
namespace {

namespace fs = std::filesystem;

// The environment change holds for the whole process, so this has to run before a client loads
// OpenSSL's default trust. mkdtemp replaces the X's in pattern with the name it created.
TestAuthority make_authority() {
  char pattern[] = "/tmp/pelorin-update-ca-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no folder for the test authority");
  const TestAuthority made{pattern};
  const std::string command =
      "python3 '" + std::string(UPDATE_TEST_DIR) + "/make_test_ca.py' '" + made.folder.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_ca.py failed");
  ::setenv("SSL_CERT_FILE", made.ca().c_str(), 1);
  ::unsetenv("SSL_CERT_DIR");
  return made;
}

// Removes the folder during static destruction. The error_code overload keeps a failed removal
// from throwing out of the destructor.
struct AuthorityGone {
  ~AuthorityGone() {
    std::error_code ec;
    if (!made.folder.empty()) fs::remove_all(made.folder, ec);
  }
  TestAuthority made;
};

}  // namespace

const TestAuthority& test_authority() {
  // A function-local static is built once even with several threads calling; if make_authority
  // throws, the next call tries again.
  static const AuthorityGone authority{make_authority()};
  return authority.made;
}

StatementDouble::StatementDouble() {
  const TestAuthority& authority = test_authority();
  https_ = std::make_unique<httplib::SSLServer>((authority.folder / "server.pem").c_str(),
                                                (authority.folder / "server.key").c_str());
  plain_ = std::make_unique<httplib::Server>();
  // Handlers keep copies of this lambda, which holds this, so the object must stay where it was
  // built.
  const auto note = [this](std::vector<Request>& into, const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    into.push_back({request.path, request.get_header_value("User-Agent")});
  };
  // Pre-routing runs before a route is looked up, so a path without a route is logged too;
  // Unhandled then passes the request on.
  https_->set_pre_routing_handler([this, note](const httplib::Request& request, httplib::Response&) {
    note(requests_, request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  plain_->set_pre_routing_handler([this, note](const httplib::Request& request, httplib::Response&) {
    note(plain_requests_, request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  https_->Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    response.status = status_;
    response.set_content(body_, "application/json");
  });
  https_->Get("/big", [](const httplib::Request&, httplib::Response& response) {
    // 70000 spaces and the two braces make 70002 bytes, over the 65536 limit. Leading spaces are
    // legal JSON, so size is the first thing wrong.
    response.set_content(std::string(70000, ' ') + "{}", "application/json");
  });
  https_->Get("/exactly-most", [](const httplib::Request&, httplib::Response& response) {
    // 65534 spaces and two braces make exactly 65536 bytes, the largest size still accepted.
    response.set_content(std::string(65536 - 2, ' ') + "{}", "application/json");
  });
  https_->Get("/error", [](const httplib::Request&, httplib::Response& response) {
    response.status = 503;
    response.set_content("down for a while", "text/plain");
  });
  https_->Get("/to-http",
              [this](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain_address()); });
  https_->Get("/to-https",
              [this](const httplib::Request&, httplib::Response& response) { response.set_redirect(address()); });
  https_->Get("/relative", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/desktop/latest.json");
  });
  https_->Get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
  plain_->Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    response.set_content(body_, "application/json");
  });

  // Binding here, not in the thread, makes the port known when the constructor returns. A failed
  // bind gives no positive port, and that server gets no thread.
  port_ = https_->bind_to_any_port("127.0.0.1");
  plain_port_ = plain_->bind_to_any_port("127.0.0.1");
  if (port_ > 0) https_thread_ = std::thread([this] { https_->listen_after_bind(); });
  if (plain_port_ > 0) plain_thread_ = std::thread([this] { plain_->listen_after_bind(); });
  // Bound sockets already take connections; waiting for both loops keeps stop() from racing
  // their start.
  for (int tries = 0; tries < 500; ++tries) {
    // A server that failed to bind counts as ready. The wait ends after 500 tries of 10 ms, about
    // 5 seconds.
    if ((port_ <= 0 || https_->is_running()) && (plain_port_ <= 0 || plain_->is_running())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

StatementDouble::~StatementDouble() {
  // listen_after_bind returns once its server is stopped, so joining first would hang.
  https_->stop();
  plain_->stop();
  if (https_thread_.joinable()) https_thread_.join();
  if (plain_thread_.joinable()) plain_thread_.join();
}

std::string StatementDouble::address(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

std::string StatementDouble::plain_address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

// Body and status change under one lock, so an https request sees a matching pair. The plain
// server sends the same body but ignores the status.
void StatementDouble::serve(const std::string& body, int status) {
  std::lock_guard lock(mutex_);
  body_ = body;
  status_ = status;
}

std::vector<Request> StatementDouble::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Request> StatementDouble::plain_requests() const {
  std::lock_guard lock(mutex_);
  return plain_requests_;
}

}  // namespace desktop::update::testing
