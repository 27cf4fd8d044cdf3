/*
 * Reads the rollback mark and words it as a problem, leaning towards reporting a rollback when in
 * doubt. read_mark keeps no mark (nullopt) apart from a mark without usable content (an empty
 * map), and mark_problem gives empty text only for the first.
 */
#include "desktop/pelorin_desktop/backup/rollback_mark.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {

nlohmann::json mark_of(std::string_view bytes) {
  try {
    nlohmann::json data = strict_json(bytes);
    if (data.is_object()) return data;
  } catch (...) {
    caught_expected();
  }
  return nlohmann::json::object();
}

std::optional<nlohmann::json> read_mark(Engine& engine) {
  const std::filesystem::path path = engine.root() / ROLLBACK_MARK;
  try {
    if (!seal::look(path)) return std::nullopt;
  } catch (...) {
    caught_expected();
    // What cannot even be looked at is taken for a mark: the light must not go green over it.
    return nlohmann::json::object();
  }
  try {
    // A read that throws, even because the mark went away after the look above, still counts as a
    // mark.
    return mark_of(read_plain_file_within(path, STATE_FILE_MAX));
  } catch (...) {
    caught_expected();
    return nlohmann::json::object();
  }
}

std::string mark_sentence(const nlohmann::json& mark) {
  std::string to;
  const auto point = mark.find("point");
  // The point is named only when it is an unsigned number: 7 gives "a rollback to point 7
  // started", while -7, "7" or no point leaves those words out.
  if (point != mark.end() && point->is_number_unsigned())
    to = "to point " + std::to_string(point->get<std::uint64_t>()) + " ";
  return std::string(ROLLBACK_START) + to +
         "started and did not finish: its notes may be partly put back and its rollback row is not sealed; run the "
         "rollback again to finish it";
}

std::string mark_problem(Engine& engine) {
  const std::optional<nlohmann::json> mark = read_mark(engine);
  return mark ? mark_sentence(*mark) : std::string();
}

}  // namespace desktop::backup
