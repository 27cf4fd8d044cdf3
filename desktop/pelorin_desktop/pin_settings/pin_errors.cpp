/*
 * Builds the pin errors, each passing through the PinError constructor that takes a kind. That
 * constructor checks the step name and keeps its own copy, so step() stays valid after the
 * caller's text is gone. The three special kinds fix their step as send.
 */
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"

#include <stdexcept>
#include <utility>

namespace desktop::pins {
namespace {

// Runs while the error is being built, so a wrong step name surfaces as std::logic_error and no
// PinError comes into being.
std::string_view known_step(std::string_view step) {
  if (step != STEP_CHECK && step != STEP_PIN && step != STEP_SEND && step != STEP_RECEIPT)
    throw std::logic_error("a pin has no step called " + std::string(step));
  return step;
}

}  // namespace

PinError::PinError(std::string_view step, const std::string& message, std::string detail)
    : PinError(ErrorKind::refused, step, message, std::move(detail)) {}

PinError::PinError(ErrorKind kind, std::string_view step, const std::string& message, std::string detail)
    : Error(kind, message), step_(known_step(step)), detail_(std::move(detail)) {}

TooOld::TooOld(const std::string& message, bool confirmed, std::string detail)
    : PinError(STEP_SEND, message, std::move(detail)), confirmed_(confirmed) {}

PinTimedOut::PinTimedOut(const std::string& message, std::string detail)
    : PinError(ErrorKind::timed_out, STEP_SEND, message, std::move(detail)) {}

KeyChanged::KeyChanged(const std::string& message, std::string detail)
    : PinError(STEP_SEND, message, std::move(detail)) {}

}  // namespace desktop::pins
