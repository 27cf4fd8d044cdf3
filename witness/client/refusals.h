#pragma once
// The ways a client command stops short of its result. Each kind maps to its own lines and
// exit code at the program's entry; nothing below the entry prints a refusal itself.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace witness::client {

// The client will not go on: an input, a file, a key, a folder or a witness answer failed a
// check. `field` names the input at fault; what() is the reason alone.
class Refused : public std::invalid_argument {
 public:
  Refused(std::string field, const std::string& reason) : std::invalid_argument(reason), field_(std::move(field)) {}
  // With the plain-words sentence for people when the field's own would mislead: a record or
  // an answer that cannot be read is not a witness that changed its key.
  Refused(std::string field, const std::string& reason, std::string plain)
      : std::invalid_argument(reason), field_(std::move(field)), plain_(std::move(plain)) {}
  const std::string& field() const { return field_; }
  std::string reason() const { return what(); }
  const std::optional<std::string>& plain() const { return plain_; }

 private:
  std::string field_;
  std::optional<std::string> plain_;
};

// The witness could not be reached, or its reply could not be read whole.
class Unreachable : public std::runtime_error {
 public:
  explicit Unreachable(const std::string& sentence) : std::runtime_error(sentence) {}
};

// The witness was reached, but what came back is no answer the call can use: a reply that is
// not HTTP, one over its cap (an endless one among them), or, from the key endpoint, a status
// it does not take (a redirect among them). Its sentences are the
// transport's, as for any Unreachable; only the words for people differ.
class Unanswered : public Unreachable {
 public:
  using Unreachable::Unreachable;
};

// The witness's key endpoint answered 429.
class Busy : public Unreachable {
 public:
  using Unreachable::Unreachable;
};

// The witness's key endpoint answered 500 or above.
class Trouble : public Unreachable {
 public:
  using Unreachable::Unreachable;
};

// The witness answered with a 4xx refusal. Field and reason are kept exactly as the witness
// sent them (either may be absent, or something other than text); they are cleaned only
// when printed.
class WitnessRefusal : public std::runtime_error {
 public:
  WitnessRefusal(int status, std::optional<nlohmann::json> field, std::optional<nlohmann::json> reason)
      : std::runtime_error("refused by the witness"),
        status_(status),
        field_(std::move(field)),
        reason_(std::move(reason)) {}
  int status() const { return status_; }
  const std::optional<nlohmann::json>& field() const { return field_; }
  const std::optional<nlohmann::json>& reason() const { return reason_; }

 private:
  int status_;
  std::optional<nlohmann::json> field_;
  std::optional<nlohmann::json> reason_;
};

}  // namespace witness::client
