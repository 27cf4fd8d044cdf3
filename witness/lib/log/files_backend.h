#pragma once
// The files backend: every namespace of a witness in one data folder, one append-only
// file of chained rows per namespace, with lock files and record files beside them. Every
// write goes through one appender that opens its file in append mode; no file is ever
// shortened, overwritten, renamed or removed. Its own checking only proves that what it
// reads back is what it wrote; which rows may be stored is the log rules' question.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/log/log_backend.h"

namespace witness {

// The files a data folder holds beside the logs.
inline constexpr std::string_view FOLDS_FILE = "_folds.jsonl";
inline constexpr std::string_view FOLDS_LOCK = "_folds.lock";
inline constexpr std::string_view FROZEN_FILE = "_frozen.lines";
inline constexpr std::string_view LIFTS_FILE = "_lifts.lines";
inline constexpr std::string_view FORKS_FILE = "_forks.lines";
inline constexpr std::string_view FORKS_TORN_FILE = "_forks.torn.lines";
inline constexpr std::string_view STATEMENT_FILE = "_statement.jsonl";
inline constexpr std::string_view FEED_LOCK = "_feed.lock";
inline constexpr std::size_t STATEMENT_CAP = 4096;
inline constexpr std::size_t FOLD_TAIL = 8192;
inline constexpr std::size_t FIRST_LINE_CAP = 16384;
// The checkpoint feed's record lists this backend keeps, each in "_<kind>.lines".
inline const std::vector<std::string> FEED_KINDS = {"leaves", "checkpoints", "cosignatures", "adoptions", "cosign_log"};

class FilesBackend : public Backend {
 public:
  explicit FilesBackend(std::filesystem::path folder);

  std::string kind() const override { return "files"; }
  std::optional<std::filesystem::path> folder() const override { return dir_; }
  bool checks_whole_log() const override { return true; }
  std::filesystem::path log_path(std::string_view ns) const;

  void prepare() override;
  HoldPtr fold_gate(bool shared = false, bool writes = false) override;
  HoldPtr locked(std::string_view ns) override;
  std::optional<std::string> growth_mark(std::string_view ns) override;
  bool known(std::string_view ns) override;
  bool has_log(std::string_view ns) override;
  std::optional<log::NamespaceState> state(std::string_view ns, bool despite_freeze = false) override;
  bool current(std::string_view ns, const log::NamespaceState& state) override;
  std::optional<std::string> unchanged(std::string_view ns) override;
  void forget(std::string_view ns) override;
  std::int64_t append(std::string_view ns, const Json& row) override;
  std::vector<std::string> rows(std::string_view ns, std::int64_t after_seq = 0,
                                std::optional<std::int64_t> limit = std::nullopt) override;
  std::optional<std::string> last(std::string_view ns) override;
  std::vector<log::Row> day_rows(std::string_view ns, std::string_view day) override;
  std::optional<std::string> owner(std::string_view ns) override;
  std::vector<std::string> namespaces() override;

  void freeze(std::string_view ns, std::string_view reason) override;
  std::map<std::string, std::string, std::less<>> frozen() override;
  std::int64_t freeze_count(std::string_view ns) override;
  std::optional<Json> lift_of(std::string_view ns) override;
  void add_lift(std::string_view ns, const Json& lift) override;
  bool add_fork(const Json& record) override;
  std::vector<Json> forks() override;

  std::optional<std::string> read_statement() override;
  bool add_statement(std::string_view line) override;

  std::string log_bytes(std::string_view ns) override;
  std::string fold_bytes() override;
  std::optional<Json> last_fold() override;
  void append_fold(std::string_view line, std::uint64_t seen) override;

  HoldPtr feed_lock() override;
  std::vector<std::string> feed_lines(std::string_view kind, std::int64_t start = 0) override;
  void add_feed_line(std::string_view kind, std::int64_t index, std::string_view line) override;

 private:
  // One namespace as this process holds it; read and changed only under its lock.
  struct Entry {
    std::mutex lock;
    std::optional<log::LogState> held;
    // Whether this process ever held something stored for the namespace; read without
    // the namespace's lock.
    std::atomic<bool> kept{false};
  };
  // The freeze and lift records as last parsed, with the digest of the bytes they came from.
  struct Records {
    std::string digest;
    std::map<std::string, std::int64_t, std::less<>> counts;
    std::map<std::string, std::string, std::less<>> reasons;
    std::optional<std::string> star;
    std::map<std::string, std::map<std::int64_t, Json>, std::less<>> lifts;
  };
  struct Feed {
    std::uint64_t offset = 0;
    std::int64_t count = 0;
    std::vector<std::string> lines;
  };

  std::filesystem::path file(std::string_view name) const { return dir_ / std::string(name); }
  Entry& entry(std::string_view ns);
  std::shared_ptr<const Records> records();
  std::optional<std::string> frozen_reason(const Records& records, std::string_view ns) const;
  log::LogState& load(std::string_view ns, Entry& entry);
  log::LogState& hold_broken(std::string_view ns, Entry& entry, std::string reason, std::uint64_t size);
  log::LogState& loaded(std::string_view ns, Entry& entry);
  void append_record(std::string_view name, std::string_view line);
  std::vector<Json> read_forks();
  void recheck(const log::LogState& held, std::size_t first, std::size_t count, std::string_view ns);

  std::filesystem::path dir_;
  std::mutex guard_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  std::shared_ptr<const Records> records_;
  std::map<std::string, Feed, std::less<>> feeds_;
};

// The backend a data folder stands for.
std::shared_ptr<Backend> backend_for(const std::filesystem::path& folder);

// The lock of one namespace, for readers outside a log; a value error (Refused) "not a
// valid namespace" for a name that is not one.
HoldPtr namespace_lock(Backend& backend, std::string_view ns);
// The sealed day: the day of the last fold row, or none; call with the fold gate held.
std::optional<std::string> sealed_day(Backend& backend);

}  // namespace witness
