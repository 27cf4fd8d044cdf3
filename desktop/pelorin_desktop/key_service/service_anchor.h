#pragma once
// last_pinned.json, the service's anchor: the head it pinned last under the record's name,
// either pending (written before the client runs) or with the witness's number on its receipt.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::keys {

inline constexpr std::string_view ANCHOR_FILE = "last_pinned.json";

struct Anchor {
  std::string name;
  nlohmann::json head;
  bool pending = true;
};

// The anchor's bytes: v 1, namespace, head and pending true, or witness_seq in its place; keys
// sorted, ", " and ": ", one newline.
std::string anchor_bytes(const std::string& name, const nlohmann::json& head,
                         std::optional<std::int64_t> witness_seq = std::nullopt);

// Whether the value is a contract head: exactly chain (64 lower-case hex), kind "head", n (0 to
// 2^53 - 1) and v 1, the empty ledger's n 0 with 64 zeros.
bool is_head(const nlohmann::json& value);

// The anchor in the service folder; none when there is none. Refusal at "anchor" when it is not
// the service's own record.
std::optional<Anchor> read_anchor(const std::filesystem::path& folder);

// The anchor written whole through its temporary file, flushed to disk.
void write_anchor(const std::filesystem::path& folder, const std::string& name, const nlohmann::json& head,
                  std::optional<std::int64_t> witness_seq = std::nullopt);

}  // namespace desktop::keys
