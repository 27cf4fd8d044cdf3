#pragma once
// What a check of an export bundle found, with the unsealed windows it reports: public value
// types, used as they are by the check and by every program that asks for one.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "seal/public/values/problem.h"

namespace seal {

// One unsealed window: from a pause row to the resume row that closed it.
struct Window {
  std::int64_t start = 0;
  std::optional<std::int64_t> end;
  std::int64_t writes = 0;
  std::string reason;
  std::string text() const;
  bool operator==(const Window&) const = default;
};

struct Checked {
  Problems problems;
  bool manifest_ok = false;
  std::optional<std::string> spec;
  std::int64_t members = 0;
  std::vector<std::string> lines;
  std::optional<nlohmann::ordered_json> head;
  std::vector<Window> windows;
  bool passed() const { return manifest_ok && problems.empty(); }
};

}  // namespace seal
