#pragma once
// The check of a witness's public export folder, from the export alone, as a stranger
// holding a mirror would: every row chain, pin, fold chain, fold signature, day digest and
// usage count is worked out again here, with code of its own, not the code that wrote
// them, so an error in one is not hidden by the other. The check never fails on what the
// export holds: each fault is one printable problem line.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/json_value.h"
#include "witness/lib/keys/note.h"
#include "witness/lib/platform/platform_files.h"

namespace witness::exports {

// The largest file an export check reads. A namespace file is what a witness serves as a
// namespace's rows, which a client reads up to 32 MiB; folds.json and feed.json grow with
// the whole witness, a few hundred bytes per namespace and day. 256 MiB holds years of a
// large witness and still keeps a hostile mirror from making the check hold any size it
// likes in memory.
inline constexpr std::size_t MAX_EXPORT_FILE_BYTES = 268435456;

inline constexpr std::string_view ZERO_PREV = "00000000000000000000000000000000";
inline constexpr std::string_view FOLD_DOMAIN = "cwdlglo-gvxy-z0\n";

// One entry of an export folder as read.
using FileEntry = platform::FileEntry;

// Path relative to the folder ("index.json", "pins/<name>") to what stands there.
using ExportFiles = std::map<std::string, FileEntry, std::less<>>;

// The folder itself cannot be listed; what() is the system's reason.
class FolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The top-level entries and those of `pins`, one level deep. Files larger than the cap
// are marked too large without being read whole.
ExportFiles read_folder(const std::filesystem::path& folder, std::size_t max_file_bytes = MAX_EXPORT_FILE_BYTES);

// Gathers problem lines, and counts the cosignatures by cosigners not on a given list.
class Problems {
 public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t unlisted = 0;

 private:
  std::vector<std::string> lines_;
};

struct CheckOptions {
  std::optional<std::string> key_id;                     // the export must name this witness
  std::optional<std::vector<note::Verifier>> cosigners;  // their cosignatures must verify
  bool require_feed = false;                             // an export without feed.json is a problem
};

// Every problem line of an export as read, in the check's order. With `problems` given
// the lines are gathered there too, with the count of unlisted cosignatures.
std::vector<std::string> check_files(const ExportFiles& files, const CheckOptions& options = {},
                                     Problems* problems = nullptr);

// check_files over read_folder(folder); FolderError when the folder cannot be listed.
std::vector<std::string> check_export(const std::filesystem::path& folder,
                                      const std::optional<std::string>& key_id = std::nullopt);

// The problem lines of one namespace's rows, labelled `file` ("pins/<ns>.json", or
// "pins served for <ns>" for rows a witness served); `witness_id` is its did:key.
std::vector<std::string> check_namespace_rows(std::string_view name, std::string_view file, const Json& rows,
                                              const std::optional<std::string>& witness_id);

// The witness's public key as the export gives it: its statement's key when statement.json
// reads as a statement, else the key the first fold's by names, else none.
std::optional<Bytes> export_public_key(const ExportFiles& files);

// One JSON file's value, quietly: none when it is missing or cannot be read as JSON.
std::optional<Json> load_json(const ExportFiles& files, std::string_view name);

// The canonical bytes of a value, as every export file holds them.
std::string dump(const Json& value);
// A row's chain: the first 32 hex of SHA-256 over its prev and its canonical JSON without
// chain. Refused when the row has no text prev or no canonical form.
std::string row_chain(const Json& row);
// A fold's chain: the same over its prev and the fold without chain and sig.
std::string fold_chain(const Json& fold);
// The hex SHA-256 of the canonical JSON of a day's row chains.
std::string day_digest(const std::vector<std::string>& chains);

// A value as problem lines show it: text in single quotes, numbers in digits, null for an
// absent value; past 40 characters cut to 37 and "...".
std::string short_form(const Json* value);

// The check of the prefix of an earlier copy, and the expected head of a copy.
std::vector<std::string> compare_earlier(const ExportFiles& files, const ExportFiles& earlier);

struct ExpectedHead {
  std::optional<std::string> fold_day;
  std::optional<std::string> fold_chain;
  std::optional<std::size_t> folds;
  std::size_t rows = 0;
  std::size_t namespaces = 0;
  std::optional<std::string> problem;
};
ExpectedHead expected_head(const ExportFiles& files);
// "expected head: ..., read from the copy at <folder>", values shown printable and cut.
std::string head_line(const ExpectedHead& head, const std::string& folder);

// The index's shape as the check reads it (the first two steps of check_files): the
// index value when it loaded and its shape read, else none; the lines found go to `lines`.
std::optional<Json> read_index(const ExportFiles& files, std::vector<std::string>& lines);

namespace detail {

// The feed step over the namespace files as loaded.
void check_feed(const ExportFiles& files, const std::map<std::string, Json>& logs,
                const std::optional<Bytes>& witness_key, const CheckOptions& options, Problems& problems);

// Loads one JSON file, adding its problem lines (none added when `problems` is null).
std::optional<Json> load_file(const ExportFiles& files, std::string_view name, Problems* problems);

// The page index.json and the namespace files give.
struct PageMade {
  bool available = true;
  std::optional<std::string> page;  // none when it cannot be made from them
};
PageMade page_of(const Json& index, const std::map<std::string, Json>& logs);

// RFC 6962 roots over leaf hashes, at every size from 0, in one pass.
class RootsBySize {
 public:
  RootsBySize();
  void add_leaf(ByteView leaf_data);
  std::size_t size() const { return roots_.size() - 1; }
  const Bytes& at(std::size_t size) const { return roots_[size]; }

 private:
  std::vector<std::pair<int, Bytes>> stack_;
  std::vector<Bytes> roots_;
};

}  // namespace detail

}  // namespace witness::exports
