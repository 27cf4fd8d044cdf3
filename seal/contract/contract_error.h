#pragma once
// The refusal of a traveling object that cannot be read or written: the first field at
// fault and what is wrong with it, shown as "<field>: <reason>". Like the store's Refused it is
// a value error (std::invalid_argument), beside it rather than under it.
#include <stdexcept>
#include <string>
#include <utility>

namespace seal {

class ContractError : public std::invalid_argument {
 public:
  ContractError(std::string field, std::string reason)
      : std::invalid_argument(field + ": " + reason), field_(std::move(field)), reason_(std::move(reason)) {}

  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string field_;
  std::string reason_;
};

// A witness statement whose public key no signature should be believed under.
class WeakKey : public ContractError {
 public:
  using ContractError::ContractError;
};

}  // namespace seal
