#pragma once
// The makers' update server as the tests play it: an https server on the loopback with a
// certificate from the run's own test authority, serving statements, errors, oversized bodies
// and redirects, and a plain http server beside it that a redirect may point at. Both record
// every request they get.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace desktop::update::testing {

// The run's test authority: made once per test program in a folder of its own, with
// SSL_CERT_FILE pointed at it so OpenSSL's default trust is that authority alone.
struct TestAuthority {
  std::filesystem::path folder;
  std::filesystem::path ca() const { return folder / "ca.pem"; }
};
const TestAuthority& test_authority();

struct Request {
  std::string path;
  std::string user_agent;
};

class StatementDouble {
 public:
  // Both servers take a free port on the loopback.
  StatementDouble();
  ~StatementDouble();
  StatementDouble(const StatementDouble&) = delete;
  StatementDouble& operator=(const StatementDouble&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  // https://localhost:<port><path>
  std::string address(const std::string& path = "/desktop/latest.json") const;
  // http://127.0.0.1:<plain port><path>
  std::string plain_address(const std::string& path = "/desktop/latest.json") const;

  // What /desktop/latest.json answers: the body with status 200 unless another is set.
  void serve(const std::string& body, int status = 200);

  std::vector<Request> requests() const;
  std::vector<Request> plain_requests() const;

 private:
  std::unique_ptr<httplib::SSLServer> https_;
  std::unique_ptr<httplib::Server> plain_;
  std::thread https_thread_;
  std::thread plain_thread_;
  int port_ = 0;
  int plain_port_ = 0;
  mutable std::mutex mutex_;
  std::string body_;
  int status_ = 200;
  std::vector<Request> requests_;
  std::vector<Request> plain_requests_;
};

}  // namespace desktop::update::testing
