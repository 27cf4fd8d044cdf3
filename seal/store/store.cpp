#include "seal/store/store.h"

#include <cerrno>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/first_namespace.h"
#include "seal/store/namespace_look.h"
#include "seal/store/note_path.h"
#include "seal/store/store_layout.h"

namespace seal {
namespace {

std::optional<std::string> chain_text(const std::optional<RowValue>& tip) {
  if (!tip || !(*tip)[Field::chain].is_text()) return std::nullopt;
  return (*tip)[Field::chain].text();
}

void refuse_unless_chain_is_text(const std::optional<RowValue>& tip) {
  if (tip && !(*tip)[Field::chain].is_text()) throw Refused("the ledger tip is not a valid row, run verify");
}

void write_line(int fd, const std::string& line) {
  const IoResult wrote = write_every_byte(fd, line.data(), line.size());
  if (wrote.error != 0) throw std::system_error(wrote.error, std::generic_category(), "cannot append to the ledger");
  if (const int e = sync_data(fd); e != 0)
    throw std::system_error(e, std::generic_category(), "cannot sync the ledger");
}

}  // namespace

std::string need_reason(std::string_view reason, std::string_view what) {
  if (!has_reason(Json(std::string(reason)))) throw Refused(std::string(what) + " needs a reason");
  return std::string(reason);
}

StoreCore::StoreCore(std::filesystem::path root_folder, Clock store_clock)
    : root(std::move(root_folder)), clock(std::move(store_clock)) {
  if (root.empty()) throw Refused("the store root is an empty path; give a folder, or \".\" for the current one");
  if (!clock) clock = utc_now;
  const StoreLayout layout{root};
  notes = layout.notes();
  ledger_ = layout.ledger();
  old_lockfile = layout.old_lock();
  folds = layout.folds();
  quarantine = layout.quarantine();
}

Moment StoreCore::clock_now() const { return clock(); }

const StoreSettings& StoreCore::settings_or_unset() const {
  static const StoreSettings unset;
  return settings ? *settings : unset;
}
std::string StoreCore::now_ts() const { return format_ts(clock_now()); }

// ---- The lock ----

StoreCore::Hold::Hold(StoreCore& store, StoreLock lock) : store_(&store), lock_(std::move(lock)) {
  store_->first_row_ns.reset();
  ++store_->hold_serial_;
  store_->holding_ = true;
  store_->holding_lock_file_ = lock_.holds_lock_file();
}
StoreCore::Hold::Hold(Hold&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), lock_(std::move(other.lock_)) {}
StoreCore::Hold::~Hold() {
  if (store_ == nullptr) return;
  store_->first_row_ns.reset();
  ++store_->hold_serial_;
  store_->holding_ = false;
  store_->holding_lock_file_ = false;
}

void StoreCore::held(const Hold& hold) const {
  if (!hold.of(*this))
    throw std::logic_error("a step of the store at " + root.string() + " ran without its lock's hold");
}

StoreLock StoreCore::take_lock() { return hold_store_lock(root, lock_timeout); }
StoreCore::Hold StoreCore::locked() { return Hold(*this, take_lock()); }
std::filesystem::path StoreCore::lockfile() const { return store_lock_path(root); }

// ---- Public operations ----

Row StoreCore::write(std::string_view path, std::string_view text) {
  std::string clean = note_path(path);
  name_usable(clean);
  auto hold = locked();
  return write_locked(hold, clean, text);
}

Row StoreCore::write_locked(const Hold& hold, const std::string& path, std::string_view bytes, bool case_checked) {
  name_usable(path);
  if (!case_checked) case_usable(path);
  NewRow row = note_row(path, bytes);
  fits(row);
  appendable(hold);
  put(hold, path, bytes);
  append(hold, row);
  return row.json();
}

Row StoreCore::pause(std::string_view reason) {
  need_reason(reason, "a pause");
  auto hold = locked();
  mend_tail(hold);
  if (paused()) throw Refused("already paused");
  NewRow row(RowKind::pause, now_ts());
  row.set("reason", std::string(reason));
  fits(row);
  append(hold, row);
  return row.json();
}

Row StoreCore::resume(const std::optional<std::string>& reason) {
  auto hold = locked();
  mend_tail(hold);
  if (!paused()) throw Refused("not paused");
  NewRow row(RowKind::resume, now_ts());
  if (reason && !reason->empty()) row.set("reason", *reason);
  fits(row);
  append(hold, row);
  return row.json();
}

std::optional<Row> StoreCore::heartbeat(std::int64_t cadence) {
  auto hold = locked();
  mend_tail(hold);
  const std::optional<RowValue> last = tip();
  if (!last || paused_at(last->view()) || !last->view().ts_moment()) return std::nullopt;
  std::optional<std::string> beat;
  {
    UniqueFd fd = open_ledger_to_read(ledger_);
    beat = last_beat_of(fd.get());
  }
  Moment now = clock_now();
  if (beat && now - parse_ts(*beat) < std::chrono::seconds(cadence)) return std::nullopt;
  NewRow row(RowKind::heartbeat, format_ts(now));
  row.set(SILENCE_KEY, SILENCE_BY_HEARTBEATS);
  append(hold, row);
  return row.json();
}

Row StoreCore::seal(std::string_view path, std::string_view data, const Json& extra) {
  std::string clean = note_path(path);
  name_usable(clean);
  auto hold = locked();
  case_usable(clean);
  Json fields = extra.is_object() ? extra : Json::object();
  if (auto k = fields.find("kind");
      k != fields.end() && k->is_string() && k->get_ref<const std::string&>() == KIND_WRITE)
    fields.erase("kind");  // a write carries no kind
  NewRow row = note_row(clean, data, RowKind::write, fields);
  fits(row);
  append(hold, row);
  return row.json();
}

// ---- Steps ----

NewRow StoreCore::note_row(const std::string& path, std::string_view bytes, RowKind kind, const Json& extra) {
  NewRow row(kind, now_ts());
  row.set("path", path);
  row.set("sha256", sha256_hex(bytes));
  row.set("size", static_cast<std::int64_t>(bytes.size()));
  if (extra.is_object())
    for (const auto& [key, value] : extra.items()) row.set(key, value);
  return row;
}

std::optional<RowValue> StoreCore::tip() {
  const UniqueFd fd = open_ledger_to_read(ledger_);
  if (!fd) return std::nullopt;
  return tip_of(fd.get());
}

bool StoreCore::paused() {
  const std::optional<RowValue> t = tip();
  return t && paused_at(t->view());
}

bool StoreCore::namespace_sealed() {
  if (ns_sealed) return true;
  // The ledger seals a namespace, or says two things about it (which every reader refuses,
  // so the append adds none either), exactly when some readable row carries "namespace".
  // Under a hold, what was read before in the same hold is not read again: the leaf cache
  // knows it of every complete line it has read, and a look that found none knows it of the
  // lines it passed.
  std::int64_t from = 0;
  if (holding_) {
    if (ns_looked_ && ns_looked_->first == hold_serial_) {
      from = ns_looked_->second;
    } else if (leaves_ && cache_hold_ == hold_serial_) {
      if (leaves_->sealed || leaves_->sealed_conflict) return ns_sealed = true;
      from = leaves_->end;
    }
  }
  NamespaceLook look = look_for_namespace_row(ledger_, from);
  if (look.short_file) look = look_for_namespace_row(ledger_, 0);  // cut back: read it all again
  if (look.found) return ns_sealed = true;
  if (holding_) ns_looked_ = std::make_pair(hold_serial_, look.lines_end);
  return false;
}

NamespaceChoice StoreCore::namespace_for_first_row() {
  auto [pins, receipts] = witness_folders(*this);
  if (namespace_given_) return given_namespace(*namespace_given_, pins, receipts);
  return namespace_to_seal(*this, pins, receipts);
}

void StoreCore::decide_first_row(const Hold& hold, const std::optional<RowValue>& t) {
  held(hold);
  if (namespace_sealed()) return;
  first_row_ns = FirstRowDecision{chain_text(t), namespace_for_first_row()};
}

void StoreCore::appendable(const Hold& hold) {
  mend_tail(hold);
  const std::optional<RowValue> t = tip();
  refuse_unless_chain_is_text(t);
  first_row_ns.reset();
  decide_first_row(hold, t);
}

NewRow& StoreCore::append(const Hold& hold, NewRow& row) {
  held(hold);
  // The handle's own checks are every refusal the tail mend makes, and a ledger that ends in
  // a line feed (or is empty) leaves the mend nothing to do: one open serves both then.
  UniqueFd fd = ledger_for_writing(hold, LedgerMode::append_read);
  std::int64_t before = 0;
  if (int e = size_of_open_file(fd.get(), before); e != 0)
    throw std::system_error(e, std::generic_category(), "cannot read the ledger");
  if (before > 0 && read_exactly(fd.get(), before - 1, 1)[0] != '\n') {
    fd.reset();
    mend_tail(hold);
    fd = ledger_for_writing(hold, LedgerMode::append_read);
    if (int e = size_of_open_file(fd.get(), before); e != 0)
      throw std::system_error(e, std::generic_category(), "cannot read the ledger");
  }
  const std::optional<RowValue> t = tip_of(fd.get());
  const std::string line = stamp(row, fd.get(), t);
  write_line(fd.get(), line);
  if (!row.has("namespace")) keep_appended(before, line);
  return row;
}

void StoreCore::keep_appended(std::int64_t before, std::string_view line) {
  LeafCache* cache = leaves_.get();
  // Only a cache of exactly the bytes before the line, read under this hold (so they are
  // still those bytes: only the holder appends), with its running digest and a tree, and no
  // verifier riding along; a namespace row goes to a full read, which keeps what the rows say
  // of the namespace. Anything else is left for the next read to bring up to date.
  if (cache == nullptr || !holding_ || cache_hold_ != hold_serial_ || cache->partial || cache->treeless ||
      !cache->digest_known || cache->checked || cache->end_mark || cache->end != before)
    return;
  std::vector<std::int64_t> offsets;
  if (feed_lines(nullptr, line, before, &offsets, &cache->tree) != 1 || offsets.size() != 1) {
    leaves_.reset();  // never a half-kept cache
    return;
  }
  cache->offsets.push_back(offsets.front());
  cache->end = before + static_cast<std::int64_t>(line.size());
  cache->hashed.update(line);
  cache->digest = Sha256(cache->hashed).finish();
  ++head_stats_.leaves;
}

std::string StoreCore::stamp(NewRow& row, int fd, const std::optional<RowValue>& t) {
  if (row.note() && t && paused_at(t->view())) row.set("unsealed", true);
  refuse_unless_chain_is_text(t);
  const bool heartbeat = row.kind() == RowKind::heartbeat;
  if (!heartbeat && !row.has("namespace") && !namespace_sealed()) {
    std::optional<FirstRowDecision> kept = std::exchange(first_row_ns, std::nullopt);
    NamespaceChoice choice = kept && kept->tip_chain == chain_text(t) ? kept->choice : namespace_for_first_row();
    row.set("namespace", choice.name);
    row.set("namespace_by", choice.by);
  }
  // A tip without a valid "ts" (none at all included) gives no time to keep going forward
  // from: the row keeps its own.
  // A valid store time holds nothing the text form escapes: its bytes are the time.
  if (t && t->view().ts_moment() && row.ts()) {
    const std::string_view tip_ts = (*t)[Field::ts].inner();
    if (*row.ts() < tip_ts) {
      if (!heartbeat) {
        row.set("claimed_ts", *row.ts());
        row.set("backdated", true);
      }
      row.set_ts(std::string(tip_ts));
    }
  }
  row.set("seq", next_seq(fd, t));
  const std::string prev = t ? (*t)[Field::chain].text() : GENESIS;
  row.set("prev", prev);
  std::string text = row.chained_text();
  // A row that carries a namespace seals one (or makes the ledger say two things, which
  // every reader refuses): either way no later row adds one.
  if (row.has("namespace")) ns_sealed = true;
  text.push_back('\n');
  return text;
}

}  // namespace seal
