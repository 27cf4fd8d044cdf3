#include "seal/store/store.h"

#include <cerrno>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/first_namespace.h"
#include "seal/store/note_path.h"

namespace seal {
namespace {

std::optional<std::string> chain_text(const std::optional<Row>& tip) {
  if (!tip) return std::nullopt;
  auto it = tip->find("chain");
  if (it == tip->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void refuse_unless_chain_is_text(const std::optional<Row>& tip) {
  if (tip && !(tip->contains("chain") && (*tip)["chain"].is_string()))
    throw Refused("the ledger tip is not a valid row, run verify");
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

Store::Store(std::filesystem::path root_folder, Clock store_clock)
    : root(std::move(root_folder)), clock(std::move(store_clock)) {
  if (root.empty()) throw Refused("the store root is an empty path; give a folder, or \".\" for the current one");
  if (!clock) clock = utc_now;
  notes = root / NOTES_DIR;
  ledger_ = root / LEDGER_FILE;
  old_lockfile = root / LOCK_FILE;
  folds = root / FOLDS_FILE;
  quarantine = root / QUARANTINE_DIR;
}

Moment Store::clock_now() const { return clock(); }

const StoreSettings& Store::settings_or_unset() const {
  static const StoreSettings unset;
  return settings ? *settings : unset;
}
std::string Store::now_ts() const { return format_ts(clock_now()); }

// ---- The lock ----

Store::Hold::Hold(Store& store, StoreLock lock) : store_(&store), lock_(std::move(lock)) {
  store_->first_row_ns.reset();
}
Store::Hold::Hold(Hold&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), lock_(std::move(other.lock_)) {}
Store::Hold::~Hold() {
  if (store_ != nullptr) store_->first_row_ns.reset();
}

void Store::held(const Hold& hold) const {
  if (!hold.of(*this))
    throw std::logic_error("a step of the store at " + root.string() + " ran without its lock's hold");
}

StoreLock Store::take_lock() { return hold_store_lock(root, lock_timeout); }
Store::Hold Store::locked() { return Hold(*this, take_lock()); }
std::filesystem::path Store::lockfile() const { return store_lock_path(root); }

// ---- Public operations ----

Row Store::write(std::string_view path, std::string_view text) {
  std::string clean = note_path(path);
  name_usable(clean);
  auto hold = locked();
  return write_locked(hold, clean, text);
}

Row Store::write_locked(const Hold& hold, const std::string& path, std::string_view bytes) {
  name_usable(path);
  case_usable(path);
  Row row = note_row(path, bytes);
  fits(row);
  appendable(hold);
  put(hold, path, bytes);
  append(hold, row);
  return row;
}

Row Store::pause(std::string_view reason) {
  need_reason(reason, "a pause");
  auto hold = locked();
  mend_tail(hold);
  if (paused()) throw Refused("already paused");
  Row row = {{"ts", now_ts()}, {"kind", KIND_PAUSE}, {"reason", std::string(reason)}};
  fits(row);
  append(hold, row);
  return row;
}

Row Store::resume(const std::optional<std::string>& reason) {
  auto hold = locked();
  mend_tail(hold);
  if (!paused()) throw Refused("not paused");
  Row row = {{"ts", now_ts()}, {"kind", KIND_RESUME}};
  if (reason && !reason->empty()) row["reason"] = *reason;
  fits(row);
  append(hold, row);
  return row;
}

std::optional<Row> Store::heartbeat(std::int64_t cadence) {
  auto hold = locked();
  mend_tail(hold);
  std::optional<Row> last = tip();
  if (!last || paused_at(&*last) || !valid_ts((*last)["ts"])) return std::nullopt;
  std::optional<std::string> beat;
  {
    UniqueFd fd = open_ledger_to_read(ledger_);
    beat = last_beat_of(fd.get());
  }
  Moment now = clock_now();
  if (beat && now - parse_ts(*beat) < std::chrono::seconds(cadence)) return std::nullopt;
  Row row = {{"ts", format_ts(now)}, {"kind", KIND_HEARTBEAT}, {SILENCE_KEY, SILENCE_BY_HEARTBEATS}};
  append(hold, row);
  return row;
}

Row Store::seal(std::string_view path, std::string_view data, const Json& extra) {
  std::string clean = note_path(path);
  name_usable(clean);
  auto hold = locked();
  case_usable(clean);
  Json fields = extra.is_object() ? extra : Json::object();
  std::string kind = KIND_WRITE;
  if (auto k = fields.find("kind"); k != fields.end()) {
    if (k->is_string()) kind = k->get<std::string>();
    if (kind == KIND_WRITE) fields.erase("kind");  // a write carries no kind
  }
  Row row = note_row(clean, data, kind, fields);
  fits(row);
  append(hold, row);
  return row;
}

// ---- Steps ----

Row Store::note_row(const std::string& path, std::string_view bytes, std::string_view kind, const Json& extra) {
  Row row = {{"ts", now_ts()}};
  if (kind != KIND_WRITE) row["kind"] = std::string(kind);
  row["path"] = path;
  row["sha256"] = sha256_hex(bytes);
  row["size"] = bytes.size();
  if (extra.is_object())
    for (const auto& [key, value] : extra.items()) row[key] = value;
  return row;
}

std::optional<Row> Store::tip() {
  const UniqueFd fd = open_ledger_to_read(ledger_);
  if (!fd) return std::nullopt;
  return tip_of(fd.get());
}

bool Store::paused() {
  std::optional<Row> t = tip();
  return paused_at(t ? &*t : nullptr);
}

bool Store::namespace_sealed() {
  if (ns_sealed) return true;
  // The ledger seals a namespace, or says two things about it (which every reader refuses,
  // so the append adds none either), exactly when some readable row carries "namespace".
  // The first such row settles it, so a store whose first row sealed its name reads one line.
  for_each_line(ledger_, [&](std::int64_t, std::string_view line) {
    if (line.find("\"namespace\"") == std::string_view::npos) return true;
    LineRead read = parse_line_body(line);
    if (!read.placeholder() && read.row.contains("namespace")) ns_sealed = true;
    return !ns_sealed;
  });
  return ns_sealed;
}

NamespaceChoice Store::namespace_for_first_row() {
  auto [pins, receipts] = witness_folders(*this);
  if (namespace_given_) return given_namespace(*namespace_given_, pins, receipts);
  return namespace_to_seal(*this, pins, receipts);
}

void Store::decide_first_row(const Hold& hold, const std::optional<Row>& t) {
  held(hold);
  if (namespace_sealed()) return;
  first_row_ns = FirstRowDecision{chain_text(t), namespace_for_first_row()};
}

void Store::appendable(const Hold& hold) {
  mend_tail(hold);
  std::optional<Row> t = tip();
  refuse_unless_chain_is_text(t);
  first_row_ns.reset();
  decide_first_row(hold, t);
}

Row& Store::append(const Hold& hold, Row& row) {
  held(hold);
  mend_tail(hold);
  UniqueFd fd = ledger_for_writing(hold, LedgerMode::append_read);
  std::optional<Row> t = tip_of(fd.get());
  write_line(fd.get(), stamp(row, fd.get(), t));
  return row;
}

std::string Store::stamp(Row& row, int fd, const std::optional<Row>& t) {
  if (is_note_row(row) && paused_at(t ? &*t : nullptr)) row["unsealed"] = true;
  refuse_unless_chain_is_text(t);
  const bool heartbeat = kind_of(row) == KIND_HEARTBEAT;
  if (!heartbeat && !row.contains("namespace") && !namespace_sealed()) {
    std::optional<FirstRowDecision> kept = std::exchange(first_row_ns, std::nullopt);
    NamespaceChoice choice = kept && kept->tip_chain == chain_text(t) ? kept->choice : namespace_for_first_row();
    row["namespace"] = choice.name;
    row["namespace_by"] = choice.by;
  }
  if (t && valid_ts((*t)["ts"]) && row.contains("ts") && row["ts"].is_string() &&
      row["ts"].get_ref<const std::string&>() < (*t)["ts"].get_ref<const std::string&>()) {
    if (!heartbeat) {
      row["claimed_ts"] = row["ts"];
      row["backdated"] = true;
    }
    row["ts"] = (*t)["ts"];
  }
  row["seq"] = next_seq(fd, t);
  row["prev"] = t ? (*t)["chain"] : Json(GENESIS);
  row.erase("chain");
  auto texts = row_texts(row);
  row["chain"] = chain_from(row["prev"].get_ref<const std::string&>(), texts.second);
  // A row that carries a namespace seals one (or makes the ledger say two things, which
  // every reader refuses): either way no later row adds one.
  if (row.contains("namespace")) ns_sealed = true;
  return row_texts(row).first + "\n";
}

}  // namespace seal
