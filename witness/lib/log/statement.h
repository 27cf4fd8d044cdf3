#pragma once
// The witness statement kept at first start: the witness's signed word of its public key,
// its key id and the time it started. Exactly one is kept in the backend's storage, written
// once by an exclusive write and never again; every later start reads it back and must find
// one canonical statement signed by the key it starts under.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/log_backend.h"

namespace witness::statement {

// The file the files backend keeps the statement in.
inline constexpr std::string_view FILE_NAME = "_statement.jsonl";

class StatementError : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

// The kept statement, checked, or none when none is kept yet.
std::optional<Json> read(Backend& data);
// The same over a data folder's files backend.
std::optional<Json> read(const std::filesystem::path& data);

struct Ensured {
  Json statement;  // as read back
  bool wrote = false;
};
// Keeps the statement when none is kept, else checks that the kept one names this key.
Ensured ensure(Backend& data, const PrivateKey& key, std::string_view started_at);
Ensured ensure(const std::filesystem::path& data, const PrivateKey& key, std::string_view started_at);

}  // namespace witness::statement
