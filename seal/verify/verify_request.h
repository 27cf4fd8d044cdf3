#pragma once
// Verify as a front door asks for it: whether to compare with the pins and which folder, the
// bounds a cadence must keep, and the line on the pins' reach. The command line, the door and
// the desktop make the same decisions here and only parse, call and print around it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal {

struct VerifyRequest {
  // Compare with the pins: those of the folder named, else of the store's default folder.
  bool against_pins = false;
  std::optional<std::filesystem::path> pins{};
  // Seconds: also fail when the newest pin is older. Only with against_pins.
  std::optional<double> max_pin_age{};
  // Seconds silence is judged by; none for the setting. Check it with cadence_fault first.
  std::optional<std::int64_t> cadence{};
};

struct VerifyAnswer {
  VerifyOutcome outcome;
  // "pins: ..." on the pins' reach, when the request compared with the pins and one reads.
  std::optional<std::string> pin_status;
};

// A cadence may only tighten the silence check: above zero and at most an hour.
enum class CadenceFault { none, not_positive, too_loose };
CadenceFault cadence_fault(std::optional<std::int64_t> cadence);

// The pins folder a request compares with: the one named or the store's default when asked;
// when not asked, the store's own default folder still, if it holds a pin, so a rewrite its
// pins would show is never passed (only the line on their reach waits for asking).
std::optional<std::filesystem::path> pins_compared(const StoreCore& store, const VerifyRequest& request);

// The whole verify of a request: a store folder that is not there gives its one problem and
// nothing else; otherwise the outcome over the pins compared, with the pins' line when asked.
VerifyAnswer verify_answer(StoreCore& store, const VerifyRequest& request);

}  // namespace seal
