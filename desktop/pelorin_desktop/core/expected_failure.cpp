/*
 * Sorts a caught exception by its dynamic type, so a class derived from a listed one counts as
 * expected too.
 */
#include "desktop/pelorin_desktop/core/expected_failure.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "seal/platform/plain_file.h"
#include "seal/public/values/errors.h"

namespace desktop {

bool expected_failure(const std::exception& e) {
  return dynamic_cast<const Error*>(&e) != nullptr || dynamic_cast<const seal::Error*>(&e) != nullptr ||
         dynamic_cast<const seal::FileReadError*>(&e) != nullptr ||
         dynamic_cast<const std::system_error*>(&e) != nullptr ||
         dynamic_cast<const nlohmann::json::exception*>(&e) != nullptr;
}

const std::exception& caught_expected() {
  try {
    // Throws the exception in flight again to learn its type; with none in flight this ends in
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    if (expected_failure(e)) return e;
    throw;
  }
}

}  // namespace desktop
