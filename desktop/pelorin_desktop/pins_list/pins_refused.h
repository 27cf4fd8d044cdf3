#pragma once
// A list of pins refused: the field at fault and the one line the page shows. Any failure
// shows nothing as good, so a refusal always withholds the whole list.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::pins_list {

inline constexpr std::string_view NO_WITNESS =
    "No witness is set up on the Settings page, so there are no pins to list.";
inline constexpr std::string_view KEY_SERVICE =
    "The list of pins is not available when the key is kept by the key service, in this build.";
inline constexpr std::string_view OTHER_WITNESS_KEY =
    "The witness answered with a different key than the one this app trusts. Your pins are not shown.";
inline constexpr std::string_view CLOCK_OFF =
    "Your computer's clock is more than ten minutes off. Set it right and try again.";
inline constexpr std::string_view OTHER_WITNESS =
    "This app is set up for a different witness. Check the witness address in settings.";
inline constexpr std::string_view WITNESS_UNREACHABLE = "The witness cannot be reached.";
inline constexpr std::string_view DAMAGED =
    "Some records on the witness are damaged, so this list may be missing some of your pins. Tell the witness's "
    "operator.";
inline constexpr std::string_view BEFORE_RECEIPTS = "stored before receipts";

// "The list of pins was refused, field <field>: nothing in it is shown as checked."
std::string refused_line(std::string_view field);

class PinsRefused : public Error {
 public:
  PinsRefused(std::string field, const std::string& line) : Error(ErrorKind::refused, line), field_(std::move(field)) {}
  // The line of a refusal given only its field.
  explicit PinsRefused(const std::string& field) : PinsRefused(field, refused_line(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

}  // namespace desktop::pins_list
