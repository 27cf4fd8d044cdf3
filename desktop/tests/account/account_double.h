#pragma once
// The account service as the tests play it: plain http on 127.0.0.1, scripted per test (a
// queue of answers per path, each with a status, a body, a delay, a redirect) and recording
// every request it gets, so a test sees what was sent and what was not.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}  // namespace httplib

namespace desktop::account::testing {

struct Scripted {
  Scripted(int status = 200, std::string body = "{}", std::chrono::milliseconds delay = {}, std::string location = "")
      : status(status), body(std::move(body)), delay(delay), location(std::move(location)) {}
  int status;
  std::string body;
  std::chrono::milliseconds delay;
  std::string location;  // a Location header: a redirect
};

struct Seen {
  std::string method;
  std::string path;  // with its query, as sent
  std::multimap<std::string, std::string> headers;
  std::string body;
};

class AccountDouble {
 public:
  AccountDouble();
  ~AccountDouble();
  AccountDouble(const AccountDouble&) = delete;
  AccountDouble& operator=(const AccountDouble&) = delete;

  // http://127.0.0.1:<port>
  std::string base() const;
  // Answers for the path (without query), taken in turn; the last one stays for every later
  // request. A path with no script answers 404 naming "path".
  void script(const std::string& path, std::vector<Scripted> answers);
  std::vector<Seen> seen() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Scripted>> scripts_;
  std::vector<Seen> seen_;
};

// A refusal body as the service writes one.
std::string refusal(const std::string& field, const std::string& reason = "");

}  // namespace desktop::account::testing
