// The public Store: a handle over the library's own store, kept across calls.
#include <stdexcept>
#include <utility>

#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/new_row.h"
#include "seal/platform/link_safety.h"
#include "seal/public/front_door.h"
#include "seal/store/file_lock.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store_lock.h"
#include "seal/store/switch_sealing.h"
#include "seal/verify/row_passes.h"
#include "seal/verify/trim.h"
#include "seal/witness/pin_step.h"

namespace seal {
namespace {

// A store whose note rows carry the fields the caller's writer adds.
class FieldsAddingStore : public StoreCore {
 public:
  // add is called on note rows with no test for an empty function, which would throw; core_for
  // makes this class only when note_fields is set.
  FieldsAddingStore(std::filesystem::path root, Clock clock, std::function<void(Row&)> add)
      : StoreCore(std::move(root), std::move(clock)), add_(std::move(add)) {}
  // The base makes the row, add_ changes its JSON form, and a NewRow is built again from the
  // result, so added fields pass through the same from_json as a row given to Store::append. Since
  // this overrides the base, a call through a StoreCore pointer, as in Store::note_row, gets the
  // fields too.
  NewRow note_row(const std::string& path, std::string_view bytes, RowKind kind, const Json& extra) override {
    NewRow made = StoreCore::note_row(path, bytes, kind, extra);
    Row fields = made.json();
    add_(fields);
    return NewRow::from_json(fields);
  }

 private:
  std::function<void(Row&)> add_;
};

// The one-key object made for an unreadable line is the very shape Store::chain_problems looks
// for, so rows read here can be handed to it and become the same text again.
Row line_as_row(const LedgerLine& line) {
  if (line.unreadable) return Row{{"_unreadable", line.unreadable->text}};
  return line.json();
}

}  // namespace

// The clock, lock wait, namespace and note fields are not among these settings; core_for puts
// those on the store itself.
StoreSettings settings_of(const StoreOptions& options) {
  return StoreSettings{.pins = options.pins, .receipts = options.receipts, .cadence = options.cadence};
}

// Both public handles get their store here, Store for itself and Sealed for its adapter, so an
// option added to StoreOptions has to be carried over in this function to reach either.
std::unique_ptr<StoreCore> core_for(std::filesystem::path folder, const StoreOptions& options) {
  std::unique_ptr<StoreCore> core;
  if (options.note_fields)
    core = std::make_unique<FieldsAddingStore>(std::move(folder), options.clock, options.note_fields);
  else
    core = std::make_unique<StoreCore>(std::move(folder), options.clock);
  core->settings = settings_of(options);
  core->lock_timeout = options.lock_timeout;
  core->set_namespace_given(options.namespace_given);
  return core;
}

// owned_ is declared before core_ and so is set first, which lets core_ be taken from it. The
// store is built inside guarded even though this is an initializer, so a refused folder comes out
// like any other refusal.
Store::Store(std::filesystem::path folder, StoreOptions options)
    : owned_(guarded([&] { return core_for(std::move(folder), options); })), core_(owned_.get()) {}
// owned_ stays empty, so destroying this handle leaves the borrowed store alone; the lender must
// outlive the handle.
Store::Store(StoreCore& borrowed) : core_(&borrowed) {}
Store::~Store() = default;
// A move hands over ownership while the store stays at its address, so core_ is still right in the
// new handle. The old handle keeps a plain copy of that pointer and is only to be assigned to or
// destroyed.
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

StoreCore& Store::core() { return *core_; }
const std::filesystem::path& Store::root() const { return core_->root; }
std::filesystem::path Store::notes() const { return core_->notes; }
std::filesystem::path Store::ledger() const { return core_->ledger(); }
std::filesystem::path Store::folds() const { return core_->folds; }
std::filesystem::path Store::quarantine() const { return core_->quarantine; }
std::filesystem::path Store::lock_file() const {
  return guarded([&] { return core_->lockfile(); });
}
double Store::lock_timeout() const { return core_->lock_timeout; }
void Store::set_lock_timeout(double seconds) { core_->lock_timeout = seconds; }
void Store::set_namespace_given(std::optional<std::string> name) { core_->set_namespace_given(std::move(name)); }
// Reads the time back from its ledger text instead of asking the clock directly, so the Moment is
// no finer than a timestamp in the ledger and compares evenly with one.
Moment Store::now() const { return parse_ts(core_->now_ts()); }
std::string Store::now_ts() const { return core_->now_ts(); }

Row Store::write(std::string_view path, std::string_view text) {
  return guarded([&] { return core_->write(path, text); });
}
Row Store::correct(std::string_view path, std::string_view text, std::string_view reason) {
  return guarded([&] { return core_->correct(path, text, reason); });
}
Row Store::pause(std::string_view reason) {
  return guarded([&] { return core_->pause(reason); });
}
Row Store::resume(const std::optional<std::string>& reason) {
  return guarded([&] { return core_->resume(reason); });
}
std::optional<Row> Store::heartbeat(std::int64_t cadence_seconds) {
  return guarded([&] { return core_->heartbeat(cadence_seconds); });
}
std::vector<std::string> Store::mend() {
  return guarded([&] { return core_->mend(); });
}
// This and the next three hand the handle itself to the free function of the same name, which then
// works on this store and its kept leaves. The seal:: is needed because the bare name would find
// the member.
std::vector<std::string> Store::history(std::string_view path) { return seal::history(path, *this); }
Head Store::head() { return seal::head(*this); }
Problems Store::verify(const VerifyArgs& args) { return seal::verify(args, *this); }
bool Store::consistent(const Head& old) { return seal::consistent(old, *this); }

std::vector<Row> Store::rows() {
  return guarded([&] {
    std::vector<Row> out;
    for (const LedgerLine& line : core_->rows()) out.push_back(line_as_row(line));
    return out;
  });
}

LastRows Store::last_rows(const std::vector<Row>& rows) {
  LastRows out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (is_note_row(rows[i]))
      out.insert_or_assign(rows[i]["path"].get<std::string>(), std::pair{static_cast<std::int64_t>(i), rows[i]});
  return out;
}

std::optional<Row> Store::tip() {
  // The return type is written out because a row and nullopt would not deduce to one type.
  return guarded([&]() -> std::optional<Row> {
    if (auto tip = core_->tip()) return tip->json();
    return std::nullopt;
  });
}

Problems Store::chain_problems(const std::vector<Row>& rows) {
  return guarded([&] {
    std::vector<LedgerLine> lines;
    lines.reserve(rows.size());
    // Each row gives exactly one line at the same place, which must hold because a row's seq is
    // judged against its place.
    for (const Row& row : rows) {
      // Only an object whose single key is _unreadable, with a string as its value, is turned back
      // into raw text. With a second key beside it, or a number as the value, it is judged as an
      // ordinary row. row.end() stands for not found in both cases.
      auto unreadable = row.is_object() && row.size() == 1 ? row.find("_unreadable") : row.end();
      if (unreadable != row.end() && unreadable->is_string())
        lines.push_back(LedgerLine::of(unreadable->get_ref<const std::string&>()));
      else
        lines.push_back(LedgerLine::of(row.is_object() ? canonical(row) : row.dump()));
    }
    return seal::chain_problems(lines, {});
  });
}

// Keeps the library's own hold type out of the public header, which only declares this struct. The
// lock lasts as long as the Inner that carries it.
struct Store::Hold::Inner {
  StoreCore::Hold hold;
};
Store::Hold::Hold(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
Store::Hold::Hold(Hold&&) noexcept = default;
Store::Hold::~Hold() = default;
// A hold that was moved from has no Inner and answers false. The write steps below use inner_
// without asking, so they must be given the hold that now owns it.
bool Store::Hold::holds_lock_file() const { return inner_ && inner_->hold.holds_lock_file(); }

Store::Hold Store::locked() {
  return guarded([&] { return Hold(std::make_unique<Hold::Inner>(Hold::Inner{core_->locked()})); });
}

void Store::mend_tail(const Hold& hold) {
  guarded([&] { core_->mend_tail(hold.inner_->hold); });
}
void Store::put(const Hold& hold, const std::string& path, std::string_view bytes) {
  guarded([&] { core_->put(hold.inner_->hold, path, bytes); });
}
std::optional<std::string> Store::keep_version_of(const Hold& hold, const std::string& path,
                                                  std::optional<std::string_view> unless) {
  return guarded([&] { return core_->keep_version_of(hold.inner_->hold, path, unless); });
}
Row Store::note_row(const std::string& path, std::string_view bytes, std::string_view kind,
                    const nlohmann::json& extra) {
  return guarded([&] {
    // The word is compared with each kind's own word, so the spelling lives in kind_word alone. A
    // word such as pause matches none of the five and is refused before a row is made.
    for (auto known : {RowKind::write, RowKind::correction, RowKind::adopted, RowKind::synced, RowKind::removed})
      if (kind_word(known) == kind) return core_->note_row(path, bytes, known, extra).json();
    throw Refused("a note row's kind is write, correction, adopted, synced or removed, not " + quoted(kind));
  });
}
Row Store::append(const Hold& hold, const Row& row) {
  return guarded([&] {
    // Going through from_json lets a caller add fields to a row from note_row before appending it.
    // The caller's row is left as it was; the answer is the store's.
    NewRow made = NewRow::from_json(row);
    return core_->append(hold.inner_->hold, made).json();
  });
}
std::vector<Row> Store::append_all(const Hold& hold, const std::vector<Row>& rows) {
  return guarded([&] {
    std::vector<NewRow> made;
    made.reserve(rows.size());
    // Every row is converted before the append starts, so a row that from_json will not take stops
    // the batch with nothing written.
    for (const Row& row : rows) made.push_back(NewRow::from_json(row));
    core_->append_all(hold.inner_->hold, made);
    std::vector<Row> out;
    out.reserve(made.size());
    // Read from made after the append, not from rows, which are still as the caller gave them.
    for (const NewRow& row : made) out.push_back(row.json());
    return out;
  });
}
std::pair<Row, Row> Store::seal_namespace_held(const Hold& hold, const std::string& name, bool move,
                                               const std::optional<std::filesystem::path>& pins,
                                               const std::optional<std::filesystem::path>& receipts) {
  return guarded([&] {
    SealNamespaceOptions options{.move = move, .folders = std::nullopt};
    // Naming one folder keeps the default for the other: with pins given and receipts left out,
    // the pair is the given pins and defaults.second. With neither named, folders stays unset and
    // the choice is left to the function called below.
    if (pins || receipts) {
      WitnessFolders defaults = witness_folders(*core_);
      options.folders = WitnessFolders{pins ? pins : defaults.first, receipts ? receipts : defaults.second};
    }
    return seal::seal_namespace_held(*core_, hold.inner_->hold, name, options);
  });
}
std::string Store::set_aside_first_row(const Hold& hold, const FirstRowCut& cut) {
  return guarded([&] { return core_->set_aside_first_row(hold.inner_->hold, cut); });
}
void Store::set_aside_leftover(const Hold& hold, const std::string& path) {
  guarded([&] { core_->set_aside_leftover(hold.inner_->hold, path); });
}
void Store::forget_kept() { core_->forget_kept(); }
void Store::forget_decisions() {
  core_->first_row_ns.reset();
  core_->ns_sealed = false;
}

Store::Hold Store::locked_if_present() {
  return guarded([&] {
    const LockOptions options{.timeout = core_->lock_timeout};
    // Each of the two lock files has a wait of its own, so with the default of 30 seconds this can
    // take up to 60 when both are held elsewhere.
    StoreLock lock(if_present(core_->lockfile(), options), if_present(core_->old_lockfile, options));
    // The hold is built by hand around this lock because it has to exist even when neither file
    // was there; holds_lock_file then tells the caller which case it got.
    return Hold(std::make_unique<Hold::Inner>(Hold::Inner{StoreCore::Hold(*core_, std::move(lock))}));
  });
}
Problems Store::verify(const Hold& hold, const VerifyArgs& args) {
  // The test for an empty inner_ comes first because the other two read through it. The throw is
  // outside guarded, so a caller's mistake stays a std::logic_error and is not taken for a refusal
  // of the store.
  if (!hold.inner_ || !hold.inner_->hold.of(*core_) || !hold.inner_->hold.holds_lock_file())
    throw std::logic_error("a verify of the store at " + core_->root.string() +
                           " was handed a hold that is not of its lock file");
  return verify_under(*core_, args, &hold.inner_->hold);
}
Head Store::head(const Hold& hold) {
  return guarded([&] {
    (void)hold;
    // Brings the leaves up to the ledger's present end before taking the head, where head_as_read
    // answers from the last read alone. That the caller holds the lock is a precondition, not
    // something tested here.
    return Head::of(core_->refresh_leaves().head());
  });
}
std::optional<Head> StoreReads::head_as_read(const Store::Hold& hold) {
  StoreCore& core = store_.core();
  return guarded([&]() -> std::optional<Head> {
    (void)hold;
    const std::shared_ptr<LeafCache>& cache = core.leaves();
    // A partial read did not end in a whole line, and a treeless one built no tree to take a head
    // from.
    if (!cache || cache->partial || cache->treeless) return std::nullopt;
    const UniqueFd fd = open_ledger_to_read(core.ledger());
    // No open file counts as length 0, so it agrees only with a read that ended at byte 0. If the
    // read ended at byte 500, a ledger of 499 or 620 bytes gives none.
    const std::uint64_t size = fd ? status_of(fd.get()).size : 0;
    if (size != static_cast<std::uint64_t>(cache->end)) return std::nullopt;
    return Head::of(cache->tree.head());
  });
}
std::optional<std::string> StoreReads::digest_as_read(const Store::Hold& hold) {
  StoreCore& core = store_.core();
  return guarded([&]() -> std::optional<std::string> {
    (void)hold;
    const std::shared_ptr<LeafCache>& cache = core.leaves();
    // treeless is not asked about, unlike in head_as_read: the digest covers the bytes and needs
    // no tree, so digest_known decides instead.
    if (!cache || cache->partial || !cache->digest_known) return std::nullopt;
    const UniqueFd fd = open_ledger_to_read(core.ledger());
    const std::uint64_t size = fd ? status_of(fd.get()).size : 0;
    if (size != static_cast<std::uint64_t>(cache->end)) return std::nullopt;
    return to_hex(cache->digest);
  });
}
std::optional<LentRead> StoreReads::lend_read(const Store::Hold& hold) {
  StoreCore& core = store_.core();
  return guarded([&]() -> std::optional<LentRead> {
    (void)hold;
    std::shared_ptr<LeafCache> leaves = core.leaves_to_lend();
    if (!leaves) return std::nullopt;
    // The field is private and open to StoreReads alone, so a program can carry a lent read
    // between handles but not look into it or change it.
    LentRead read;
    read.leaves_ = std::move(leaves);
    return read;
  });
}
void StoreReads::take_read(LentRead read) {
  StoreCore& core = store_.core();
  // A LentRead made empty or already moved from is passed over, and the handle keeps the leaves it
  // had.
  if (read.leaves_) core.go_on_from(std::move(read.leaves_));
}
void StoreReads::warm() {
  StoreCore& core = store_.core();
  try {
    // Kept leaves that already end where the ledger ends leave nothing to bring up; the read
    // under the lock hashes every byte again either way, and builds anew what changed.
    const std::shared_ptr<LeafCache>& cache = core.leaves();
    // Leaves that lack the digest, the tree or a whole last line are read again even when the
    // length agrees, since a fresh read can supply what they lack.
    if (cache && cache->digest_known && !cache->partial && !cache->treeless) {
      // Only the entry's status is asked for, so the early return reads no ledger bytes. Anything
      // but a regular file goes on to the full refresh, whatever its size.
      const std::optional<FileStatus> now = look(core.ledger());
      if (now && now->type == EntryType::regular && now->size == static_cast<std::uint64_t>(cache->end)) return;
    }
    core.refresh_cache();
  } catch (...) {
    // Only a warm-up: the read under the lock starts from the first row instead.
  }
}
StoreReads::ReadCounts StoreReads::read_counts() const {
  const StoreCore& core = store_.core();
  // Filled by position, so the order of the fields in ReadCounts matters; what head_stats counts
  // as leaves is given out as lines.
  return {core.head_stats().rebuilds, core.head_stats().leaves};
}

TrimResult Store::trim(const Policy& policy, const TrimArgs& args) {
  return guarded([&] {
    // leave_out goes in as not_kept with its sense unchanged: true still means that pins and
    // receipts do not keep the row. An unset now or folder is passed on unset, so its default is
    // chosen further down.
    Trim done = seal::trim(*core_, policy,
                           TrimOptions{.now = args.now,
                                       .pins_dir = args.pins,
                                       .receipts_dir = args.receipts,
                                       .marks = args.marks,
                                       .not_kept = args.leave_out,
                                       .pinned = args.pinned});
    return TrimResult{.done = done.done, .notice = done.notice, .lines = done.lines};
  });
}

PinWritten Store::pin(const std::optional<std::filesystem::path>& pins, const std::optional<std::string>& ns) {
  return guarded([&] {
    // Both choices go on as given, so an unnamed folder is settled by the pin step, and the path
    // in the answer shows where the pin landed.
    PinKept kept = seal::pin(*core_, PinOptions{.pins_folder = pins, .ns = ns});
    return PinWritten{.path = kept.path, .record = kept.record};
  });
}

}  // namespace seal
