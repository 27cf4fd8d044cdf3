/*
 * Chooses between a full verify and one measured from a checkpoint, and brings both results into
 * one shape; the checkpoint lines stay empty after a full verify.
 */
#include "seal/gate/gate_verify.h"

#include "seal/verify/verify_since.h"

namespace seal {

GateVerify gate_verify(StoreCore& store, const VerifyOptions& options,
                       const std::optional<std::filesystem::path>& checkpoint,
                       const std::shared_ptr<std::atomic<bool>>& abandon) {
  if (!checkpoint || !options.against_pins) return GateVerify{verify_outcome(store, options), {}};
  // The abandoned callback holds its own copy of the shared pointer, so the flag lives as long as
  // the callback does; a null abandon means the wait is never given up.
  const SinceOptions since{.against_pins = options.against_pins,
                           .max_pin_age = options.max_pin_age,
                           .cadence = options.cadence,
                           .pins_home = options.against_pins,
                           .replace = false,
                           .advance = false,
                           .trust = false,
                           .abandoned = [abandon] { return abandon && abandon->load(); }};
  Outcome found = verify_since(store, *checkpoint, since);
  GateVerify out;
  out.outcome.problems = std::move(found.problems);
  out.outcome.windows = std::move(found.windows);
  out.outcome.size = found.size;
  out.outcome.backdated = found.backdated;
  out.checkpoint_lines = std::move(found.lines);
  return out;
}

}  // namespace seal
