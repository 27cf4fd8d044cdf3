#pragma once
// The witness log over one backend: the single home of every decision taken before a pin
// becomes a row, and of the checked reads that hand rows out. Neither backend carries
// rules of its own. A namespace whose stored rows or state fail a check is frozen through
// the backend, and every later read and append of it is refused naming "namespace".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "witness/lib/log/log_backend.h"

namespace witness {

// The rows read at a time by scan unless the caller gives another batch.
inline constexpr std::int64_t SCAN_BATCH = 512;
// The most entries the cache of places in a day keeps.
inline constexpr std::size_t PLACES_CAP = 4096;

// An accepted pin: the row, its place among its day's rows of its kind, and whether this
// call stored it (false when the pin repeated the newest one).
struct Placed {
  Json row;
  std::int64_t seq_in_day = 0;
  bool created = false;
};

// The checkpoint feed, which belongs to the witness service: told which namespace gained
// a row, and how each append attempt ended.
class LogFeed {
 public:
  virtual ~LogFeed() = default;
  virtual void add(std::string_view ns) = 0;
  virtual void settle() = 0;
  virtual void forget() = 0;
};

struct LogOptions {
  // How free room is measured; empty switches the free-space check off.
  log::RoomMeasure room = log::free_room;
  // The plan limits, or none.
  std::shared_ptr<const usage::Plans> plans;
  // The witness's did:key; needed with plans.
  std::optional<std::string> witness;
  LogFeed* feed = nullptr;
  std::size_t places_cap = PLACES_CAP;
};

// A read refused: the namespace's log does not verify. The verdict names "namespace".
class LogRefused : public Refused {
 public:
  explicit LogRefused(Verdict verdict) : Refused(verdict.text()), verdict_(std::move(verdict)) {}
  const Verdict& verdict() const { return verdict_; }

 private:
  Verdict verdict_;
};

class Log {
 public:
  // Makes the backend ready. A value error when plans are given without the witness.
  explicit Log(std::shared_ptr<Backend> backend, LogOptions options = {});

  Backend& backend() { return *backend_; }
  std::optional<std::filesystem::path> dir() const { return backend_->folder(); }

  // Keeps the pin as the namespace's next row, or answers the row already held for a
  // resend of the newest pin, or refuses with a verdict (of the kinds no_room,
  // unavailable and plan too). public_key is the key that travelled beside the pin; raw
  // the bytes the pin arrived as, when known.
  std::variant<Placed, Verdict> append_placed(const Json& pin, std::string_view received_at, const Json& public_key,
                                              std::optional<std::string_view> raw = std::nullopt);
  std::variant<Json, Verdict> append(const Json& pin, std::string_view received_at, const Json& public_key,
                                     std::optional<std::string_view> raw = std::nullopt);

  // Checked reads. Each holds the namespace's lock, re-checks every row it hands out and
  // freezes the namespace on a fault, then throws LogRefused. None for a name that is
  // not a namespace or was never kept.
  std::optional<std::int64_t> scan(std::string_view ns, const std::function<void(const Json&)>& visit,
                                   std::int64_t batch = 0);
  std::optional<std::vector<Json>> rows(std::string_view ns, std::optional<std::int64_t> limit = std::nullopt);
  struct Page {
    std::vector<Json> rows;
    std::int64_t total = 0;
  };
  std::optional<Page> page(std::string_view ns, std::int64_t after, std::int64_t limit);
  // The row's place among its day's rows of its kind; a value error (Refused) "not a
  // valid namespace" for a name that is not one.
  std::int64_t seq_in_day(std::string_view ns, std::int64_t seq);
  std::optional<std::string> owner(std::string_view ns);
  std::vector<std::string> namespaces();

 private:
  struct Window {
    std::optional<Json> first;
    std::optional<Json> last;
  };
  using Answer = std::variant<Placed, Verdict>;

  Answer attempt(const Json& pin, std::string_view ns, std::string_view received_at, const std::string& public_key);
  Answer namespace_rules(const Json& pin, std::string_view ns, std::string_view received_at,
                         const std::string& public_key);
  log::NamespaceState load(std::string_view ns);
  std::optional<std::string> chain_problem(std::string_view ns, const log::NamespaceState& state);
  std::vector<log::Row> day_rows(std::string_view ns, std::string_view day, const log::NamespaceState& state);
  std::optional<std::string> day_mark(std::string_view ns, std::string_view day, const log::NamespaceState& state);
  Verdict frozen_refusal(std::string_view ns, const std::string& problem);
  [[noreturn]] void freeze_and_refuse(std::string_view ns, const std::string& problem);
  log::NamespaceState open_read(std::string_view ns);
  void window(std::string_view ns, const log::NamespaceState& state, std::int64_t after, std::int64_t count,
              Window& carried, const std::function<void(const Json&)>& visit);
  void feed_add(std::string_view ns) {
    if (options_.feed != nullptr) options_.feed->add(ns);
  }

  std::shared_ptr<Backend> backend_;
  LogOptions options_;

  // The cache of places in a day: key (namespace, seq, chain, day mark), least recently
  // used first in the list.
  using PlaceKey = std::tuple<std::string, std::int64_t, std::string, std::string>;
  std::mutex places_lock_;
  std::list<std::pair<PlaceKey, std::int64_t>> places_order_;
  std::map<PlaceKey, std::list<std::pair<PlaceKey, std::int64_t>>::iterator> places_;
};

// The log over a data folder: the files backend with the log rules over it.
std::unique_ptr<Log> make_store(const std::filesystem::path& folder, LogOptions options = {});

}  // namespace witness
