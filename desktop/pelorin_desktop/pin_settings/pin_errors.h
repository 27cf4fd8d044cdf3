#pragma once
// The one error kind every step of a pin raises, and its three kinds: the step it stopped at,
// one plain sentence, and what the witness client said, for the note of the attempt. They are
// desktop::Error refusals (a client past its time limit a time-out), so a caller that catches
// the library's one family catches them too.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::pins {

// The four steps of a pin, in their order: the local checks, the unsigned pin written, the
// pin signed and sent, the receipt found and checked.
inline constexpr std::string_view STEP_CHECK = "check";
inline constexpr std::string_view STEP_PIN = "pin";
inline constexpr std::string_view STEP_SEND = "send";
inline constexpr std::string_view STEP_RECEIPT = "receipt";

class PinError : public Error {
 public:
  // A step that is not one of the four is a fault of the caller (std::logic_error).
  PinError(std::string_view step, const std::string& message, std::string detail = "");
  const std::string& step() const { return step_; }
  // What the client said; empty when it said nothing or was not run.
  const std::string& detail() const { return detail_; }

 protected:
  PinError(ErrorKind kind, std::string_view step, const std::string& message, std::string detail);

 private:
  std::string step_;
  std::string detail_;
};

// The built-in witness refused this program's version; confirmed when the signed release
// statement agrees that the version is below the witness's floor.
class TooOld : public PinError {
 public:
  TooOld(const std::string& message, bool confirmed, std::string detail = "");
  bool confirmed() const { return confirmed_; }

 private:
  bool confirmed_;
};

// The witness client, or the key service, gave no answer within its time limit.
class PinTimedOut : public PinError {
 public:
  explicit PinTimedOut(const std::string& message, std::string detail = "");
};

// The witness refused the pin because another key holds the record's name, and this computer
// pinned there before.
class KeyChanged : public PinError {
 public:
  explicit KeyChanged(const std::string& message, std::string detail = "");
};

}  // namespace desktop::pins
