#pragma once
// The minimum client version a witness takes new pins from (its floor), held from a release
// statement signed by a release key its operator trusts. The client names itself in the
// Client-Version header; release keys rotate through retirements signed by the spare, and a
// witness that took a statement never goes back to an older one.
#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/platform/platform_files.h"

namespace witness::client_floor {

inline constexpr std::string_view HEADER = "Client-Version";
inline constexpr std::string_view TOO_OLD = "this client version is below the minimum this witness takes for new pins";
inline constexpr std::array<std::string_view, 2> REASONS = {"security", "hot_fix"};
inline constexpr std::size_t MAX_FILE_BYTES = 262144;
inline constexpr std::size_t MAX_RETIREMENTS = 64;

// X.Y.Z, compared as three numbers, X first.
struct Version {
  std::int64_t x = 0, y = 0, z = 0;
  auto operator<=>(const Version&) const = default;
  bool operator==(const Version&) const = default;
  std::string text() const;
};

// The first client version that sends the header.
inline constexpr Version FIRST_VERSIONED{0, 1, 6};

// A refusal naming a field; what() is the reason alone.
class FloorError : public Refused {
 public:
  FloorError(std::string field, const std::string& reason) : Refused(reason), field_(std::move(field)) {}
  const std::string& field() const { return field_; }
  std::string reason() const { return what(); }

 private:
  std::string field_;
};

// A version text X.Y.Z; Refused "not a version" (not text) or "not a version of three
// whole numbers with dots between them".
Version parse_version(const Json& value);
Version parse_version(std::string_view text);

// The version a request names in its Client-Version values, none when it sends none;
// FloorError naming Client-Version when it is sent twice or is not <name>/<X.Y.Z>.
std::optional<Version> read_header(const std::vector<std::string>& values);

// The release keys file's keys: the key in use and, when given, the spare.
struct ReleaseKeys {
  Bytes in_use;
  std::optional<Bytes> spare;
};
ReleaseKeys read_keys(const std::filesystem::path& path);
// The same from the file's bytes.
ReleaseKeys parse_keys(std::string_view bytes);

// The keys after a statement's retirements are replayed from the keys file's pair.
struct Replayed {
  std::int64_t generation = 0;
  Bytes in_use;
  std::optional<Bytes> spare;
};
// `retirements` is the statement's member, or nullptr when it has none.
Replayed replay(const Json* retirements, const ReleaseKeys& keys);

struct FloorRule {
  Version version;
  std::string reason;  // "security" or "hot_fix"
  std::string from;    // YYYY-MM-DDTHH:MM:SSZ
  std::chrono::sys_seconds from_time;
  bool operator==(const FloorRule&) const = default;
};

// A statement as read and checked.
struct Statement {
  std::int64_t generation = 0;
  std::string in_use;  // key_id of the key that signed it
  std::int64_t seq = 0;
  Version newest;
  std::optional<FloorRule> floor;
  std::string canonical_bytes;  // what it says, to tell two statements under one seq apart
};
Statement read_statement(std::string_view bytes, const ReleaseKeys& keys);

// A refusal of a pin: the HTTP status (426 too old, 400 malformed), the field and reason.
struct PinRefusal {
  int status = 0;
  std::string field;
  std::string reason;
  bool operator==(const PinRefusal&) const = default;
};

// The floor as `status` describes it.
struct FloorStatus {
  std::string from;
  bool in_effect = false;
  std::string reason;
  std::int64_t seq = 0;
  std::string version;
  std::int64_t generation = 0;
};

using NoteFn = std::function<void(const std::string&)>;

// The floor holder. It reads the statement file and the keys file at once, takes a
// changed statement file when it is newer, and never goes back to an older statement;
// with a seq file, not even across restarts.
class Floor {
 public:
  Floor(std::filesystem::path statement_file, std::filesystem::path keys_file, NoteFn note = {},
        std::optional<std::filesystem::path> seq_file = std::nullopt);

  // None when the pin may go on, else the refusal to answer with.
  std::optional<PinRefusal> verdict(const std::vector<std::string>& values, std::chrono::sys_seconds now);
  // None with no floor.
  std::optional<FloorStatus> status(std::chrono::sys_seconds now);
  // The statement in effect now (after a refresh).
  Statement current();

 private:
  struct Pair {
    std::int64_t generation = 0;
    std::int64_t seq = 0;
    auto operator<=>(const Pair&) const = default;
  };

  void refresh(bool at_start);
  void take(const Statement& statement);
  void note(const std::string& line) const;

  std::filesystem::path statement_file_;
  std::filesystem::path keys_file_;
  NoteFn note_;
  std::optional<std::filesystem::path> seq_file_;
  ReleaseKeys keys_;

  std::mutex lock_;
  std::optional<Statement> current_;
  std::optional<platform::FileIdentity> seen_;
  std::optional<std::string> last_noted_field_;
  Pair seq_file_highest_;
};

// A key retirement signed by the spare: it makes the spare the key in use and `next` the
// new spare.
Json make_retirement(const PrivateKey& spare, ByteView retired_public, ByteView next_public);

// A release statement signed by the key in use.
struct MakeFloor {
  Version version;
  std::string reason;
  std::string from;
};
Json make_statement(const PrivateKey& in_use, std::int64_t seq, const Version& newest,
                    const std::optional<MakeFloor>& floor = std::nullopt, const JsonArray& retirements = {},
                    const JsonObject& further = {});

// Runs the built-in scenarios in a fresh private folder inside `scratch_root`, printing one
// line each; whether every one held.
bool self_test(const std::function<void(const std::string&)>& print, const std::filesystem::path& scratch_root);

}  // namespace witness::client_floor
