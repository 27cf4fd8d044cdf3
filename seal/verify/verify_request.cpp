/*
 * Turns one request into a verify call and its answer. The pins folder is settled first, since the
 * verify and the later status line both use it; a store root that is not a directory ends the work
 * before either.
 */
#include "seal/verify/verify_request.h"

#include <system_error>

#include "seal/evidence/pin_checks.h"
#include "seal/store/default_store.h"
#include "seal/store/first_namespace.h"
#include "seal/verify/cadence.h"
#include "seal/verify/removed_root.h"

namespace seal {

CadenceFault cadence_fault(std::optional<std::int64_t> cadence) {
  if (!cadence) return CadenceFault::none;
  if (*cadence <= 0) return CadenceFault::not_positive;
  if (*cadence > DEFAULT_CADENCE_SECONDS) return CadenceFault::too_loose;
  return CadenceFault::none;
}

std::optional<std::filesystem::path> pins_compared(const StoreCore& store, const VerifyRequest& request) {
  if (request.against_pins) return request.pins ? *request.pins : *witness_folders(store).first;
  // Reached only when no comparison was asked for; a folder named in request.pins is ignored then.
  if (auto held = default_pins_held(store)) return std::filesystem::path(*held);
  return std::nullopt;
}

VerifyAnswer verify_answer(StoreCore& store, const VerifyRequest& request) {
  VerifyAnswer answer;
  std::error_code ec;
  if (!std::filesystem::is_directory(store.root, ec)) {
    answer.outcome.problems.push_back(*removed_root_problem(store.root));
    return answer;
  }
  const std::optional<std::filesystem::path> pins = pins_compared(store, request);
  answer.outcome = verify_outcome(
      store, VerifyOptions{.against_pins = pins, .max_pin_age = request.max_pin_age, .cadence = request.cadence});
  if (request.against_pins) {
    const Moment now = store.clock ? store.clock() : utc_now();
    // pins holds a value here, because pins_compared returns a folder whenever against_pins is
    // set.
    answer.pin_status = pin_status(answer.outcome.size, *pins, now);
  }
  return answer;
}

}  // namespace seal
