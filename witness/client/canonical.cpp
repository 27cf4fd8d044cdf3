/*
 * Rebuilds an nlohmann JSON value, node by node, as a witness::Json and has witness::dumps write
 * it, so the text follows the library's own writer and not nlohmann's dump.
 */
#include "witness/client/canonical.h"

#include "witness/lib/core/canonical_json.h"

namespace witness::client {

namespace {

witness::Json to_witness_json(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return witness::Json(nullptr);
    case nlohmann::json::value_t::boolean:
      return witness::Json(v.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return witness::Json(v.get<std::int64_t>());
    // The parser of nlohmann gives 5 this type and -5 the signed one; read as int64_t,
    // 9223372036854775808 would turn negative.
    case nlohmann::json::value_t::number_unsigned:
      return witness::Json(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return witness::Json(v.get<double>());
    case nlohmann::json::value_t::string:
      return witness::Json(v.get<std::string>());
    case nlohmann::json::value_t::array: {
      witness::JsonArray items;
      for (const auto& item : v) items.push_back(to_witness_json(item));
      return witness::Json(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      witness::JsonObject members;
      // Iterators, since a range-for over an nlohmann object yields values without their keys.
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace(it.key(), to_witness_json(it.value()));
      return witness::Json(std::move(members));
    }
    // Binary and discarded values, at any depth, end the whole conversion here, before any text is
    // written.
    default:
      throw witness::CanonError("type binary is not a JSON value");
  }
}

}  // namespace

std::string canonical(const nlohmann::json& value) { return witness::dumps(to_witness_json(value)); }

}  // namespace witness::client
