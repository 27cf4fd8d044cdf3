#pragma once
// Whether the guard's trace only ever grew: every sealed version of it must be a prefix of the
// sealed copy as it stands, counted from the last row that started it again.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::guard {

inline constexpr std::string_view TRACE_SHORTENED =
    "the guard's trace was shortened or removed; press Repair the trace";
inline constexpr std::string_view REBUILT = "trace rebuilt; earlier clearances reset";

// TRACE_SHORTENED when the sealed history of the trace is not append-only, else none. rows:
// the sealed rows when the caller has them. Reads only.
std::optional<std::string> trace_history_problem(Engine& engine, const LedgerRows& rows = nullptr);

}  // namespace desktop::guard
