#pragma once
// The wake point: where the memory and rules records stood at the last wake, sealed in the
// wake store, and the checks of the records against it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/kit/kit_stores.h"

namespace desktop::kit {

// The point's bytes for the two records' rows, with a person's acceptance reason.
std::string point_text(const std::vector<seal::Row>& memory_rows, const std::vector<seal::Row>& rules_rows,
                       const std::optional<std::string>& accepted);

// The point read back from its text; none when it is not a point this version reads, with why.
struct PointRead {
  std::optional<nlohmann::json> point{};
  std::optional<std::string> problem{};
  std::string at{};  // the "ts" of the wake ledger's last row
};
PointRead read_point(const std::filesystem::path& folder);
// Reads a point from bytes, as the last steps of read_point do.
PointRead parse_point(std::string_view bytes);

// Seals the point where the records stand; true when a row was written.
bool move_point(const std::filesystem::path& folder, const std::vector<seal::Row>& memory_rows,
                const std::vector<seal::Row>& rules_rows, const std::optional<std::string>& accepted,
                const KitSettings& settings);

// Whether the row is a wake's point row.
bool is_point_row(const seal::Row& row);
// Every problem with the wake record's own rows.
std::vector<std::string> wake_rows_problems(const std::vector<seal::Row>& wake_rows,
                                            const std::vector<seal::Row>& memory_rows,
                                            const std::vector<seal::Row>& rules_rows);
// Why the record ("memory" or "rules") is not the one the last wake saw, or none.
std::optional<std::string> moved_since(const std::string& record, const std::vector<seal::Row>& rows,
                                       const std::optional<nlohmann::json>& point);

}  // namespace desktop::kit
