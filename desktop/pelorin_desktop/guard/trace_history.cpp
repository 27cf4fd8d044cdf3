/*
 * Checks the sealed rows of the trace against its sealed copy in two passes. The first gathers the
 * trace's rows, starting over at a rebuild row; the second hashes a longer or equal prefix of the
 * copy for each row in turn. Having no rows at all counts as no problem.
 */
#include "desktop/pelorin_desktop/guard/trace_history.h"

#include <vector>

#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::guard {

std::optional<std::string> trace_history_problem(Engine& engine, const LedgerRows& given) {
  const LedgerRows rows = given ? given : sealed_rows(engine);
  if (!rows) return std::nullopt;
  const std::string shortened(TRACE_SHORTENED);
  // The rows since the trace last started again; a null entry marks a removal.
  std::vector<std::optional<nlohmann::json>> list;
  for (const LedgerRow& view : *rows) {
    if (!view.is_object() || view.path() != CHANGES) continue;
    nlohmann::json row = view.json();
    if (row.value("kind", "") == "removed") {
      list.emplace_back();
      continue;
    }
    const std::string word = row.value(std::string(FIELD), nlohmann::json("")).is_string()
                                 ? row.value(std::string(FIELD), std::string())
                                 : std::string();
    if ((word == TRACE_REPAIRED || word == TRACE_REBUILT) && row.value("by", nlohmann::json()) == "person" &&
        row.value("reason", nlohmann::json()) == REBUILT) {
      // The rebuild row is added after the clear, so its own size and digest are the first ones
      // checked and a removal before it no longer counts.
      list.clear();
    }
    list.emplace_back(std::move(row));
  }
  if (list.empty()) return std::nullopt;
  for (const auto& row : list) {
    if (!row) return shortened;
  }
  const std::optional<std::string> copy = copy_bytes(engine, std::string(CHANGES), TEXT_FILE_MAX);
  if (!copy) return shortened;
  long long previous = 0;
  for (const auto& row : list) {
    const std::optional<long long> size = whole_number(row->value("size", nlohmann::json()));
    // Sizes may repeat but not fall, and starting from 0 keeps a negative size away from the cast
    // below. With a copy of 400 bytes, rows of 100, 250 and 400 pass here; 250 followed by 100
    // does not.
    if (!size || *size < previous || *size > static_cast<long long>(copy->size())) return shortened;
    const nlohmann::json digest = row->value("sha256", nlohmann::json());
    if (!digest.is_string() ||
        sha256_text(std::string_view(*copy).substr(0, static_cast<std::size_t>(*size))) != digest.get<std::string>()) {
      return shortened;
    }
    previous = *size;
  }
  // The last row must cover the whole copy: a last size of 250 against 400 bytes leaves 150 bytes
  // that no row accounts for.
  if (previous != static_cast<long long>(copy->size())) return shortened;
  return std::nullopt;
}

}  // namespace desktop::guard
