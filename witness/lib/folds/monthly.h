#pragma once
// The monthly statement: for one owner key and one calendar month (UTC), what a witness saw
// of that key's namespaces, day by day, made only from what the witness already keeps and
// signed by the witness key. It carries its own plain words, made from its fields alone by
// one rendering, so that a reader can make them again and see that they say what the
// numbers say. Here are the statement's making and writing, its words, its strict reader,
// the check that its numbers hold together, and the check a reader answers with.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/log_backend.h"
#include "witness/lib/rows/usage.h"

namespace witness::monthly {

inline constexpr std::string_view KIND = "monthly_statement";
inline constexpr std::int64_t DEFAULT_GRACE_HOURS = 24;
inline constexpr std::int64_t MAX_GRACE_HOURS = 720;
inline constexpr std::size_t MAX_STATEMENT_BYTES = 8388608;
inline constexpr std::string_view STATUS_WORDS[] = {"ok", "attention", "unknown", "bad"};
inline constexpr std::string_view FIRST_LINE =
    "This is a record of your record. We keep proof that your agents' history was never changed. We never see or "
    "keep your files.";

// A statement that cannot be made, written or read: the field at fault and the reason.
class MonthlyError : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

// A calendar month: its text and its first and last day.
struct Month {
  std::string text;  // YYYY-MM
  std::chrono::sys_days first;
  std::chrono::sys_days last;
  std::string lo;  // the first day, YYYY-MM-DD
  std::string hi;  // the last day, YYYY-MM-DD
  std::int64_t days() const { return (last - first).count() + 1; }
};

// The month of "YYYY-MM" (a year from 0001, a month from 01 to 12); MonthlyError naming
// month otherwise.
Month parse_month(std::string_view text);

// What the witness keeps of one namespace, read under its lock.
struct NamespaceHeld {
  std::string ns;
  std::string log_bytes;               // every line with its LF
  std::optional<std::string> problem;  // the backend's own finding, when it has one
  bool frozen = false;
  std::int64_t freezes = 0;
  std::optional<Json> lift;  // the lift covering the freezes, when there is one
  std::vector<Json> forks;   // the namespace's fork records, any month
};

// One namespace's entry. plans: none, or the plans the witness runs with.
Json namespace_entry(const NamespaceHeld& held, const Month& month, std::string_view witness_did,
                     std::int64_t grace_hours, const usage::Plans* plans);
// The namespace's status word from its entry's own fields.
std::string namespace_status(const Json& entry, const Month& month);
// Whether a lifted freeze of the entry fell in the month.
bool lifted_in_month(const Json& entry, const Month& month);
// Whether the record of frozen namespaces freezes the name (a "*" freezes every one).
bool name_frozen(const std::map<std::string, std::string, std::less<>>& frozen, std::string_view name);
// The statement's status: the worst of the entries' (attention worse than unknown), and
// unknown with no entry at all.
std::string overall(const JsonArray& entries);

// The statement without sig, with its text, from what the backend holds for the owner.
// log::StorageError naming forks when the record of refused forks cannot be read.
Json build(Backend& backend, std::string_view owner, const Month& month, std::string_view made_at,
           std::string_view witness_key_id, std::string_view witness_did, std::int64_t grace_hours,
           const usage::Plans* plans);
// The signed statement; MonthlyError naming key_id, month or grace_hours.
Json make(const PrivateKey& key, Backend& backend, std::string_view owner, std::string_view month,
          std::chrono::sys_seconds now, std::int64_t grace_hours = DEFAULT_GRACE_HOURS,
          const usage::Plans* plans = nullptr);

// "monthly-<month>-<owner>.json".
std::string file_name(std::string_view month, std::string_view owner);
// Writes the statement's canonical bytes into a new file in the folder, never replacing
// one; gives its path. MonthlyError naming out.
std::filesystem::path write(const std::filesystem::path& folder, const Json& statement,
                            const std::optional<std::filesystem::path>& data_folder);

// The words.

// The statement's lines from its fields (all but text and sig); MonthlyError when a field
// it needs is not there in its form.
std::vector<std::string> render(const Json& statement);
// A number of whole minutes in words: "24 hours and 1 minute".
std::string gap_words(std::int64_t minutes);

// Reading and checking.

// The statement a file's bytes hold, read strictly; MonthlyError naming the field.
Json read(std::string_view bytes);

struct Problem {
  std::string field;
  std::string reason;
};
// The first number of a statement read by read that does not hold together, or none.
std::optional<Problem> numbers_problem(const Json& statement);

inline constexpr std::string_view AGREES = "AGREES";
inline constexpr std::string_view DISAGREES = "DISAGREES";
inline constexpr std::string_view COULD_NOT_CHECK = "COULD NOT CHECK";

struct Answer {
  std::string answer;                // AGREES, DISAGREES or COULD NOT CHECK
  std::optional<std::string> field;  // none for AGREES
  std::string reason;
};
// The answer for a statement file's bytes under the witness public key (none: not given),
// for the owner and month asked about (none: any). Never throws for what the bytes hold.
Answer check(std::string_view bytes, std::optional<ByteView> public_key, std::optional<std::string_view> owner,
             std::optional<std::string_view> month);

}  // namespace witness::monthly
