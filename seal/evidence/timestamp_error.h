#pragma once
// The failure of a timestamp token check: one stable code of the timestamp group and one
// sentence, which is also the error's message. Callers print "<code>: <reason>".
#include <stdexcept>
#include <string>

namespace seal::tsp {

class TokenError : public std::runtime_error {
 public:
  TokenError(std::string code, const std::string& reason) : std::runtime_error(reason), code_(std::move(code)) {}
  const std::string& code() const { return code_; }
  std::string reason() const { return what(); }
  std::string line() const { return code_ + ": " + what(); }

 private:
  std::string code_;
};

}  // namespace seal::tsp
