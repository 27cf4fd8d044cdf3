#include "desktop/pelorin_desktop/sealing/config_namespace.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"

namespace desktop {
namespace {

// The seal's namespace rule: 1 to 64 characters of a to z, 0 to 9, dot, underscore and hyphen,
// starting with a letter or a digit. (The seal's own is_namespace once its public interface
// gives it.)
bool namespace_shape(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  auto letter_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!letter_or_digit(text.front())) return false;
  for (char c : text)
    if (!letter_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

std::optional<std::string> config_namespace(const std::filesystem::path& root) {
  std::string bytes;
  std::string why;
  if (read_plain(root / CONFIG, bytes, why) != PlainRead::read) return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto found = value.find("namespace");
  if (found == value.end() || !found->is_string()) return std::nullopt;
  const std::string name = found->get<std::string>();
  if (!namespace_shape(name)) return std::nullopt;
  return name;
}

}  // namespace desktop
