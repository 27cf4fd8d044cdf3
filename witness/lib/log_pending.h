/*
 * Declares the types and functions with which chained log rows are built, checked and summed up. A
 * LogCheck describes a whole log's bytes, while a NamespaceState holds the position that the next
 * row continues from. Failures have separate exception types, so a caller can tell a lost race
 * from a storage refusal by what it catches.
 */
#pragma once
// Stand-in for the log row rules while they are written on another branch; removed at
// the merge. Only what the backends and the rules above them call is here, simplified.
#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/json_value.h"
#include "witness/lib/refused.h"
#include "witness/lib/verdict_pending.h"

namespace witness {

// As long as the 32 digits row_chain returns, so it can stand where a previous chain is expected.
inline constexpr std::string_view ROW_ZERO_CHAIN = "00000000000000000000000000000000";

// Owns its context through a raw pointer. The copy operations are written out because the default
// ones would share that pointer and free it twice.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  ~Sha256();
  void update(std::string_view bytes);
  std::string hex() const;

 private:
  EVP_MD_CTX* ctx_;
};

struct LogCheck {
  std::vector<Json> rows;
  std::uint64_t size = 0;
  std::optional<std::string> broken;
  std::string last_line;
  Sha256 digest;
  // Runs parallel to rows, so a row's line begins where the entry before it ends, and the first
  // begins at 0.
  std::vector<std::uint64_t> ends;
};

struct NamespaceState {
  std::string ns;
  std::optional<std::string> owner;
  std::optional<std::int64_t> last_n;
  std::optional<std::string> last_at;
  std::string last_chain = std::string(ROW_ZERO_CHAIN);
  // 1 means that no row is stored yet; otherwise the newest row has the number one below this.
  std::int64_t next_seq = 1;
  bool frozen = false;
  std::optional<std::string> frozen_reason;
  std::optional<std::uint64_t> seen;
  std::int64_t freezes = 0;
};

class Broken : public std::runtime_error {
 public:
  explicit Broken(const std::string& reason) : std::runtime_error(reason) {}
  std::string reason() const { return what(); }
};

class Conflict : public std::runtime_error {
 public:
  Conflict() : std::runtime_error("another writer took the place first") {}
};

class StorageError : public std::runtime_error {
 public:
  // The base is built first, so it reads both strings before they are moved into the members.
  // what() gives them joined, as in "dsn: reason".
  StorageError(std::string field, std::string reason)
      : std::runtime_error(field + ": " + reason), field_(std::move(field)), reason_(std::move(reason)) {}
  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string field_;
  std::string reason_;
};

// The floors for a new namespace are higher than those for an append. With 20000000 bytes free and
// inodes to spare, a held namespace can still grow but a new one is refused.
inline constexpr std::uint64_t APPEND_FLOOR = 8388608;
inline constexpr std::uint64_t APPEND_INODES = 100;
inline constexpr std::uint64_t NEW_NAMESPACE_FLOOR = 67108864;
inline constexpr std::uint64_t NEW_NAMESPACE_INODES = 1000;

bool is_log_namespace(std::string_view value);
std::string row_chain(const Json& row);
Json make_row(std::int64_t seq, std::string_view received_at, const Json& pin, std::string_view prev,
              std::optional<std::string_view> public_key);
std::string row_line(const Json& row);
std::optional<std::string> check_line(std::string_view line, std::int64_t seq, std::string_view prev,
                                      const Json* first_before, const Json* right_before,
                                      std::optional<std::string_view> ns);
LogCheck verify_log(std::string_view bytes, std::optional<std::string_view> ns);
std::optional<std::string> check_state(std::string_view ns, const std::optional<NamespaceState>& state,
                                       std::optional<std::string_view> newest,
                                       std::optional<std::string_view> before = std::nullopt);
std::optional<Json> parse_lift(std::string_view line);
std::optional<Json> parse_fork(std::string_view line);
bool check_fork(const Json& value);
Json fork_record(std::string_view ns, std::int64_t n, std::string_view chain, std::string_view field,
                 std::string_view received_at);
std::string pin_time(const Json& pin);
std::string owner_id(std::string_view owner);
std::string owner_key(const Json& pin);
std::int64_t pin_n(const Json& pin);
Json parse_fold_line(std::string_view line);
std::optional<std::string> sealed_day_of(const std::optional<Json>& fold);

}  // namespace witness
