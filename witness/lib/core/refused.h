#pragma once
// The witness library's refusal: a value it will not take or make, carrying one plain
// sentence (or, for the codecs, the reason that follows "it" in the caller's sentence).
// It is a value error, so a caller that catches std::invalid_argument catches every refusal.
#include <stdexcept>
#include <string>
#include <utility>

namespace witness {

class Refused : public std::invalid_argument {
 public:
  explicit Refused(const std::string& sentence) : std::invalid_argument(sentence) {}
};

// A refusal at one field: the field at fault (nested fields joined by dots, as in head.n) and
// what is wrong with it; what() is the field, a colon, a blank and the reason. Each reader
// has a kind of its own, so a caller catches only the refusals of what it asked for.
class FieldRefused : public Refused {
 public:
  FieldRefused(std::string field, std::string reason)
      : Refused(field + ": " + reason), field_(std::move(field)), reason_(std::move(reason)) {}
  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string field_;
  std::string reason_;
};

}  // namespace witness
