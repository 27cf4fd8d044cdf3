#pragma once
// The four passes verify runs over the ledger's rows, one row at a time: rows and chain, seq,
// pause and note state, and silence; and the unsealed windows. Each pass keeps what it must
// know of the rows before in a small carried state, so rows can be fed in any number of
// consecutive batches and report exactly what one pass over all of them reports. A
// checkpoint stores that state as JSON (to_json) and a later verify resumes from it
// (carry_from_json), so its keys and shapes are a file format.
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "seal/core/problem.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/plain_row.h"
#include "seal/ledger/row_view.h"
#include "seal/ledger/timestamp.h"

namespace seal {

struct RowsCarry {
  Json want = GENESIS;  // what the next row's "prev" must be; null when nothing to compare
  std::optional<std::pair<std::int64_t, std::string>> last_ts;
};

// An open run of rows whose seq is off by one amount.
struct SeqRun {
  std::int64_t first = 0;
  std::int64_t after = 0;  // rows after the first at the same offset
  std::int64_t seq = 0;
  std::optional<std::string> path;
};

struct SeqCarry {
  std::int64_t offset = 0;
  std::int64_t unreadable = 0;
  std::optional<SeqRun> run;
};

// A lookup by hash into a map of note paths kept beside it; a copy starts empty and fills
// again from the map as it is asked. Open addressing over one flat array, so a row's look-up
// is one hash of its path and, mostly, one comparison.
template <class Value>
class PathIndex {
 public:
  PathIndex() = default;
  PathIndex(const PathIndex&) {}
  PathIndex& operator=(const PathIndex&) {
    places_.clear();
    used_ = 0;
    return *this;
  }
  // The map's entry for path, or null.
  template <class Map>
  Value* find(Map& map, std::string_view path) {
    return find_hashed(map, path, hash_of(path));
  }
  // The same with the path's hash already worked out (path_hash).
  template <class Map>
  Value* find_hashed(Map& map, std::string_view path, std::uint64_t h) {
    if (Value* v = lookup(path, h)) return v;
    auto found = map.find(path);
    if (found == map.end()) return nullptr;
    insert(std::string_view(found->first), h, &found->second);
    return &found->second;
  }
  template <class Map>
  Value& add(Map& map, std::string_view path, Value value) {
    auto it = map.emplace(std::string(path), std::move(value)).first;
    insert(std::string_view(it->first), hash_of(path), &it->second);
    return it->second;
  }

 private:
  struct Place {
    std::uint64_t hash = 0;
    std::string_view key;
    Value* value = nullptr;  // null: an empty place
  };
  static std::uint64_t hash_of(std::string_view s) { return path_hash(s); }
  Value* lookup(std::string_view key, std::uint64_t h) const {
    if (places_.empty()) return nullptr;
    const std::size_t mask = places_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      const Place& p = places_[at];
      if (p.value == nullptr) return nullptr;
      if (p.hash == h && p.key == key) return p.value;
    }
  }
  void insert(std::string_view key, std::uint64_t h, Value* value) {
    if (2 * (used_ + 1) > places_.size()) grow();
    const std::size_t mask = places_.size() - 1;
    std::size_t at = static_cast<std::size_t>(h) & mask;
    while (places_[at].value != nullptr) {
      if (places_[at].hash == h && places_[at].key == key) {
        places_[at].value = value;
        return;
      }
      at = (at + 1) & mask;
    }
    places_[at] = Place{h, key, value};
    ++used_;
  }
  void grow() {
    std::vector<Place> old = std::move(places_);
    places_.assign(old.empty() ? 64 : old.size() * 2, Place{});
    used_ = 0;
    for (const Place& p : old)
      if (p.value != nullptr) insert(p.key, p.hash, p.value);
  }

  std::vector<Place> places_;
  std::size_t used_ = 0;
};

struct StateCarry {
  bool paused = false;
  std::optional<std::string> reason;
  std::map<std::string, Json, std::less<>> last_chain;  // note path -> "chain" of its newest row as found
  PathIndex<Json> chain_index;                          // over last_chain; never kept in the record
  std::map<std::string, std::int64_t> waiting;
  bool adopting = true;
  bool adopted_seen = false;
};

struct GapCarry {
  std::optional<std::int64_t> first;
  std::optional<std::string> last;
  std::optional<std::string> beat;
  std::optional<Moment> last_at, beat_at;  // what last and beat name, once read; never kept
  bool by_beat = false;
  bool paused = false;
  double longest = 0;
};

struct WindowsCarry {
  std::vector<Window> closed;
  std::optional<Window> open;  // end always empty
};

// What every pass knows after the last row it has seen.
struct Carry {
  RowsCarry rows;
  SeqCarry seq;
  StateCarry state;
  GapCarry gap;
  WindowsCarry windows;
};

// {"rows", "seq", "state", "gap", "windows"}, each entry present.
Json to_json(const Carry& carry);
// Reads what to_json wrote; std::invalid_argument for a record of another shape.
Carry carry_from_json(const Json& state);

struct NoteTip;

// A note path's entries in what is carried, found by one look-up per row by a caller that
// keeps them: the "chain" of its newest row in StateCarry::last_chain (null until it has
// one), and the caller's own record of its newest row.
struct NoteSlot {
  Json* chain = nullptr;
  NoteTip* tip = nullptr;
};

// One row as the passes see it: the row (not looked at for an unreadable line), whether its line
// was in the fixed text form, its chain as computed from its bytes when known, and for a
// note row, where what is carried of its path stands, when the caller has looked it up.
struct FedRow {
  std::int64_t index;
  const RowView& row;
  bool fixed = true;
  std::optional<std::string_view> chain = std::nullopt;
  NoteSlot* note = nullptr;
  bool unreadable = false;  // the line is not a row; row is then not looked at
  // The row's field types and its chain were found sound where its line was read, so the
  // rows pass need not look at them again (ViewLine::sound_alone).
  bool sound_alone = false;
};

// Each step judges one row against its carry, appends what it finds, and leaves the carry
// at this row.
void row_step(RowsCarry& carry, const FedRow& row, Problems& found);
// How far a row's seq stands from its place. Taken modulo 2^64, as a seq past the signed range
// is, so that no seq a ledger can hold makes the difference overflow.
inline std::int64_t seq_offset(std::int64_t seq, std::int64_t index) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(seq) - static_cast<std::uint64_t>(index));
}
void seq_step(SeqCarry& carry, const FedRow& row, Problems& found);
// The run still open, as its problem; the carry's run is closed.
void seq_finish(SeqCarry& carry, Problems& found);
void state_step(StateCarry& carry, const FedRow& row, Problems& found);
// A note's wait for a correction, for a note row that is not synced: an unsealed row starts
// it, unless one is open already; a sealed row ends an open one and gives the unsealed row that
// started it.
std::optional<std::int64_t> wait_step(std::map<std::string, std::int64_t>& waiting, std::string_view path,
                                      std::int64_t index, bool unsealed);
// limit: twice the judged cadence, worked out only once a heartbeat asks for it. With no
// cadence given, the cadence setting's text as it was read where the operation began decides;
// the pass itself never reads a setting.
class SilenceLimit {
 public:
  explicit SilenceLimit(std::optional<std::int64_t> cadence) : cadence_(cadence) {}
  // The setting's text read at this operation's start; used until a heartbeat fixes the limit.
  void use_setting(std::optional<std::string> text) { setting_ = std::move(text); }
  double seconds();

 private:
  std::optional<std::int64_t> cadence_;
  std::optional<std::string> setting_;
  std::optional<double> limit_;
};
void gap_step(GapCarry& carry, const FedRow& row, SilenceLimit& limit, Problems& found);
// What the silence pass reads of a row, however it was worked out.
struct GapFacts {
  RowKind kind = RowKind::write;
  bool readable = true;
  std::string_view ts;       // a valid store timestamp, where at is set
  std::optional<Moment> at;  // the moment "ts" names, when it is valid
  bool by_beats = false;     // a heartbeat whose "silence" is "heartbeats"
  bool exempting = false;    // a pause whose reason has something in it
};
void gap_step(GapCarry& carry, std::int64_t index, const GapFacts& row, SilenceLimit& limit, Problems& found);
void windows_step(WindowsCarry& carry, const FedRow& row);

// The windows in report order: the closed ones, then the open one.
std::vector<Window> windows_of(const WindowsCarry& carry);

// Passes over a whole list of rows, the first at index first; with a carry they start from
// it and leave it at the last row.
Problems row_problems(const std::vector<LedgerLine>& rows, std::int64_t first = 0, RowsCarry* carry = nullptr,
                      const std::set<std::int64_t>& odd = {});
// Without a carry the run still open at the end is reported; with one it stays in the carry.
Problems seq_problems(const std::vector<LedgerLine>& rows, std::int64_t first = 0, SeqCarry* carry = nullptr);
Problems state_problems(const std::vector<LedgerLine>& rows, std::int64_t first = 0, StateCarry* carry = nullptr);
Problems gap_problems(const std::vector<LedgerLine>& rows, std::optional<std::int64_t> cadence = std::nullopt,
                      std::int64_t first = 0, GapCarry* carry = nullptr);
std::vector<Window> windows(const std::vector<LedgerLine>& rows, std::int64_t first = 0, WindowsCarry* carry = nullptr);

// Passes 1 and 2 over every row, the open seq run last; odd holds the indexes of lines not
// in the fixed text form.
Problems chain_problems(const std::vector<LedgerLine>& rows, const std::set<std::int64_t>& odd);

}  // namespace seal
