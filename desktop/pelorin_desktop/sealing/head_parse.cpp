/*
 * Turns the bytes of seal_head.json into a size and a root, refusing at the first field that does
 * not fit: the JSON itself, then v, size and root. A head of size 0 gives none, the same answer as
 * no saved head.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"

namespace desktop {
namespace {

// What nlohmann says, without its exception's own label.
std::string head_parser_words(const std::exception& e) {
  std::string words = e.what();
  if (words.starts_with("[json.exception.")) {
    const std::size_t close = words.find("] ");
    if (close != std::string::npos) words.erase(0, close + 2);
  }
  return words;
}

}  // namespace

std::optional<HeadFields> parse_head(std::string_view bytes) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    refuse("seal_head.json is not readable JSON: " + head_parser_words(e));
  }
  auto v = value.is_object() ? value.find("v") : value.end();
  if (!value.is_object() || v == value.end() || !v->is_number_integer() || v->get<std::int64_t>() != 1)
    refuse("seal_head.json: field v is not 1");
  auto size = value.find("size");
  auto root = value.find("root");
  // A missing field is shown as "nothing", a present one as its JSON, so a string keeps its
  // quotes.
  auto shown = [&](nlohmann::json::const_iterator it) {
    return it == value.end() ? std::string("nothing") : it->dump();
  };
  // Large values parse as unsigned and are compared before they are narrowed: 9223372036854775808
  // is refused instead of turning negative. 5.0 is refused because it is not an integer.
  const bool size_fits =
      size != value.end() && size->is_number_integer() &&
      (size->is_number_unsigned() ? size->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                                  : size->get<std::int64_t>() >= 0);
  if (!size_fits) refuse("seal_head.json: a head's size is a whole number, 0 or more: " + shown(size));
  const bool root_hex =
      root != value.end() && root->is_string() && root->get_ref<const std::string&>().size() == 64 &&
      std::all_of(root->get_ref<const std::string&>().begin(), root->get_ref<const std::string&>().end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!root_hex) refuse("seal_head.json: a head's root is 64 lowercase hex characters: " + shown(root));
  HeadFields fields{size->get<std::int64_t>(), root->get<std::string>()};
  // Comes after the root check, so an empty head with a malformed root is still refused.
  if (fields.size == 0) return std::nullopt;
  return fields;
}

}  // namespace desktop
