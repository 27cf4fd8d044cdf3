/*
 * Settles the name the record's pins go under, and turns away names the witness client could
 * misread. pin_namespace tries its sources in a fixed order: the ledger's sealed name, then the
 * configured one, then a fresh random one. A failed read of the ledger is caught here and counts
 * as no answer, so it does not stop a name from being chosen.
 */
#include "desktop/pelorin_desktop/pin_settings/record_name.h"

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/store/config_namespace.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins {

std::optional<std::string> sealed_namespace(Engine& engine) {
  try {
    const std::optional<seal::pin_evidence::SealedName> sealed =
        seal::pin_evidence::sealed_namespace(engine.root() / std::string(LEDGER));
    if (!sealed) return std::nullopt;
    return sealed->name;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

bool named_by_folder(Engine& engine) {
  try {
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return false;
    // Walks from the newest row back, so the first readable row carrying a namespace decides and
    // older ones are not consulted.
    for (auto row = rows->rbegin(); row != rows->rend(); ++row) {
      // Most rows never name the key: their line is passed over without a look at its fields.
      if (row->line().find("\"namespace\"") == std::string_view::npos || !row->readable() || !row->has("namespace"))
        continue;
      return row->text("namespace_by") == std::optional<std::string>("folder");
    }
  } catch (...) {
    caught_expected();
  }
  // Also reached after a failed read; false lets pin_namespace keep a sealed name it has already
  // found.
  return false;
}

std::string pin_namespace(Engine& engine) {
  if (std::optional<std::string> sealed = sealed_namespace(engine); sealed && !named_by_folder(engine)) return *sealed;
  if (std::optional<std::string> configured = config_namespace(engine)) return *configured;
  // The random name is not stored here, so two calls that both get this far give different names.
  return std::string(NAMESPACE_PREFIX) + random_hex(16);
}

std::string namespace_problem(std::string_view name) {
  if (name.empty()) return std::string(NO_NAME);
  if (name.front() == '-')
    return "your record's name '" + std::string(name) +
           "' starts with a dash, which the witness program could read as an option, so nothing was sent";
  return "";
}

}  // namespace desktop::pins
