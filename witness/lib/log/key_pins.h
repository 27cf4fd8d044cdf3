#pragma once
// The key-pins query: a key's holder asks a witness for every pin that key holds there,
// each with its receipt, across every namespace the key owns. The signed query and its
// check, the service's in-memory index of namespace owners, and the signed answer with
// the client's check of it. Which namespaces a key owns is only ever told to that key.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/core/verdict.h"
#include "witness/lib/keys/keys.h"

namespace witness {
class Log;
}

namespace witness::key_pins {

inline constexpr std::string_view QUERY_FIELDS[] = {"v", "kind", "witness", "at", "by", "limit", "sig"};
inline constexpr std::string_view QUERY_KIND = "key_pins_query";
inline constexpr std::string_view QUERY_DOMAIN = "pelorin-key-pins-query-v1\n";
inline constexpr std::string_view ANSWER_KIND = "key_pins";
inline constexpr std::string_view ANSWER_FIELDS[] = {"at",    "by",        "key_id", "kind", "pins",
                                                     "query", "served_at", "sig",    "v"};
inline constexpr std::int64_t MAX_PAGE = 1000;
inline constexpr std::size_t MAX_QUERY = 1024;

// A place in the list of a key's pins: after this namespace's row of this seq.
struct Cursor {
  std::string ns;
  std::int64_t seq = 0;
  bool operator==(const Cursor&) const = default;
};

// A refusal of an answer: its text is the field, a colon, a blank and the reason.
class KeyPinsError : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

// The signed query (encode it for travel with usage::encode_query).
Json make_query(const PrivateKey& key, std::string_view witness_id, std::chrono::system_clock::time_point now,
                std::int64_t limit, const std::optional<Cursor>& after = std::nullopt);

// The cursor a text names, or a plain refusal (Refused).
Cursor read_after(std::string_view value);
std::string cursor_text(const Cursor& cursor);

struct QueryCheck {
  std::optional<Json> query;       // the query, when it passes
  std::string raw;                 // its bytes as sent, when it passes
  std::optional<Verdict> refusal;  // else the refusal
  int status = 200;                // 400, 401 or 403 with a refusal
};
// The travelling text (none when absent) checked for this witness's did:key and clock.
QueryCheck check_query(std::optional<std::string_view> text, std::string_view witness_id, std::chrono::sys_seconds now);

// A service's map from namespace to owner key id, kept in memory only. A namespace's
// owner never changes once it has a row, so a name once known is not read again; one
// whose owner cannot be read is asked again at the next call.
class OwnerIndex {
 public:
  explicit OwnerIndex(Log& store) : store_(store) {}

  std::map<std::string, std::string> known() const;

  struct Owned {
    std::vector<std::string> names;       // the key's own, sorted
    std::vector<std::string> unreadable;  // whose owner cannot be read
  };
  Owned owned_by(std::string_view key_id);

 private:
  Log& store_;
  mutable std::mutex lock_;
  std::map<std::string, std::string, std::less<>> owners_;
};

// One row chosen for an answer's page, with its namespace.
struct PageRow {
  std::string ns;
  Json row;
};

// The signed answer. raw: the query's bytes as sent.
Json make_answer(const PrivateKey& witness_key, const Json& query, std::string_view raw,
                 const std::vector<PageRow>& rows, bool more, std::string_view served_at, std::int64_t unchecked = 0);

// The answer's pins once every receipt and the answer's own signature check out, else
// KeyPinsError. by: the asker's key id; by_public: the asker's public key, when known.
Json check_answer(const Json& obj, ByteView witness_public, std::string_view raw, std::string_view by,
                  std::optional<ByteView> by_public = std::nullopt);

}  // namespace witness::key_pins
