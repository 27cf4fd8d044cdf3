/*
 * Reads one string out of a small JSON file; a missing file, a bad one and an unfit value all give
 * the same none, so callers can't tell them apart.
 */
#include "desktop/pelorin_desktop/store/config_namespace.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/public/seal.h"

namespace desktop {
std::optional<std::string> config_namespace(Engine& engine) {
  std::string bytes;
  std::string why;
  if (read_plain(engine, engine.root() / CONFIG, STATE_FILE_MAX, bytes, why) != PlainRead::read) return std::nullopt;
  // With exceptions turned off by the false, malformed text comes back as a discarded value.
  const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto found = value.find("namespace");
  if (found == value.end() || !found->is_string()) return std::nullopt;
  const std::string name = found->get<std::string>();
  if (!seal::is_namespace(name)) return std::nullopt;
  return name;
}

}  // namespace desktop
