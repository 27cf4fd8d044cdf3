#pragma once
// One store in one folder: notes under "notes", rows in "ledger.jsonl". Every write puts the
// note's bytes in place through a fresh temporary file and appends one chained row, all under
// the store's lock, so writers in several processes take turns and a crash at any moment
// leaves a store the next write mends.
//
// The steps a write is made of are public: the notes folder adapter, the decision log, the
// witness runner and the desktop program call them directly while they hold the lock, and
// set some of the fields below. A StoreCore is used by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/new_row.h"
#include "seal/ledger/row_value.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/unique_fd.h"
#include "seal/public/values/first_row_cut.h"
#include "seal/store/leaf_cache.h"
#include "seal/store/store_lock.h"
#include "seal/store/store_settings.h"

namespace seal {

// The namespace a first row seals and the word saying how it was chosen.
struct NamespaceChoice {
  std::string name;
  std::string by;  // "given", "found" or "folder"
  bool operator==(const NamespaceChoice&) const = default;
};

// The kept first-row decision: made for the tip whose "chain" it names (none for an empty
// ledger), and the namespace chosen for it.
struct FirstRowDecision {
  std::optional<std::string> tip_chain;
  NamespaceChoice choice;
};

// How a quarantine place is made, and how its two refusals read: when the quarantine folder
// is not a plain folder, and when every name for the time is taken (the time's stamp between
// the two parts). The store's own set-asides use the defaults.
struct QuarantineWords {
  unsigned mode = 0777;
  std::string not_plain =
      "quarantine/ is not a plain folder, so what a cut off write left cannot be set aside; move it aside by hand";
  std::string taken_before = "quarantine/ already holds 1000 folders for ";
  std::string taken_after = "; move some aside by hand";
};

// How the guarded ledger handle is opened.
enum class LedgerMode {
  append_read,  // every store append and mend; made when missing
  read_write,   // cutting back a row the caller wrote itself; never made
  append_only,  // putting such a row back; made when missing
};

class StoreCore {
 public:
  // Refused for an empty root. Nothing is made on disk here. Without a clock the store
  // reads the system's UTC clock.
  explicit StoreCore(std::filesystem::path root = ".", Clock clock = {});
  virtual ~StoreCore() = default;
  StoreCore(const StoreCore&) = delete;
  StoreCore& operator=(const StoreCore&) = delete;

  // Fields, in their order of construction.
  std::filesystem::path root;
  Clock clock;
  std::filesystem::path notes, old_lockfile, folds, quarantine;
  // The ledger file, in the store's folder.
  const std::filesystem::path& ledger() const { return ledger_; }
  std::optional<std::filesystem::path> pins_dir, receipts_dir;
  std::optional<std::string> witness_key_id;
  // The settings the program's entry read for this store; none when none were handed in,
  // which reads as every setting unset.
  std::optional<StoreSettings> settings;
  const StoreSettings& settings_or_unset() const;
  // The namespace the caller names for the store's first row, if any.
  const std::optional<std::string>& namespace_given() const { return namespace_given_; }
  void set_namespace_given(std::optional<std::string> name) { namespace_given_ = std::move(name); }
  double lock_timeout = 30.0;
  // How the ledger is read: threads hashing its lines (none: as many as this process may run
  // on, one for a ledger of one piece), and the size of a piece.
  std::optional<int> read_threads;
  std::size_t read_piece_bytes = LEDGER_PIECE_BYTES;
  // Whether a read keeps the SHA-256 of the ledger bytes it read, which lets a later read of
  // this object check them and go on from where it stopped. A caller that reads once (the
  // tree head of a program that then ends) turns it off and spares one hashing pass; a later
  // read then builds everything again from the first byte.
  bool keep_ledger_digest = true;
  // Whether the notes adapter reads the ledger the way verify does (the tree, every row
  // judged), which a long-lived program keeps so a later head or verify of this object goes
  // on from it. A program that writes once and ends turns it off: the read then takes of
  // each row only what the adapter uses and builds no tree; a later read that wants the tree
  // builds everything again from the first byte.
  bool whole_notes_read = true;
  // Whether a verify that compares no pins builds the tree beside its check all the same, so
  // that a later head, proof or verify of this object goes on from it (a long-lived program
  // keeps it). A program that verifies once and ends turns it off: the check reads no leaf,
  // so each row is hashed once, for its chain, and no tree is held; a later read that wants
  // the tree builds everything again from the first byte.
  bool verify_builds_tree = true;
  // Whether a write reads the ledger before it takes the lock, and under the lock reads only
  // the lines added since (a program that writes once and ends, with keep_ledger_digest off).
  // Under the lock the read goes on from where the first one stopped only while the ledger is
  // the same file and the last line it read is still there byte for byte: only a writer
  // holding the lock changes the ledger, and it appends, or cuts back its own last row, or
  // the cut-off line after the last LF. Anything else is read again from the first byte.
  bool read_before_lock = false;
  // Kept decisions. A caller that changed the ledger behind the object resets both.
  std::optional<FirstRowDecision> first_row_ns;
  bool ns_sealed = false;
  // Drops the cached leaves and both kept decisions, for a caller that cut the ledger.
  void forget_kept() {
    leaves_.reset();
    first_row_ns.reset();
    ns_sealed = false;
    ns_looked_.reset();
  }

  // ---- Public operations ----
  Row write(std::string_view path, std::string_view text);
  Row correct(std::string_view path, std::string_view text, std::string_view reason);
  Row pause(std::string_view reason);
  Row resume(const std::optional<std::string>& reason = std::nullopt);
  // None when no beat is due.
  std::optional<Row> heartbeat(std::int64_t cadence_seconds);
  // Seals bytes the caller already put at the note's place; extra fields go into the row
  // (a "kind" among them sets its kind).
  Row seal(std::string_view path, std::string_view data, const Json& extra = Json::object());
  std::string now_ts() const;

  // One hold of the store's lock. The first-row decision is cleared when it is taken and
  // again when it is let go.
  class Hold {
   public:
    Hold(StoreCore& store, StoreLock lock);
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    ~Hold();
    // Whether this hold is of that store's lock (a hold moved from holds nothing).
    bool of(const StoreCore& store) const { return store_ == &store; }
    bool holds_lock_file() const { return lock_.holds_lock_file(); }

   private:
    StoreCore* store_;
    StoreLock lock_;
  };
  Hold locked();
  std::filesystem::path lockfile() const;

  // The name rule and the case check, as refusals.
  static void name_usable(std::string_view path);
  void case_usable(std::string_view path) const;

  // ---- Steps; all but note_row need the lock held by the caller, and take its hold to say so ----
  // case_checked: the caller has held the path to the notes folder's case guard in this hold,
  // which lists the same folders and refuses every name this case check would, so the
  // folders are not listed a second time.
  Row write_locked(const Hold& hold, const std::string& path, std::string_view bytes, bool case_checked = false);
  // last: the note's newest (index, row) when the caller has read it already.
  Row correct_locked(const Hold& hold, const std::string& path, std::string_view bytes, std::string_view reason,
                     std::optional<std::pair<std::int64_t, RowValue>> last = std::nullopt);
  void appendable(const Hold& hold);
  void decide_first_row(const Hold& hold, const std::optional<RowValue>& tip);
  void put(const Hold& hold, const std::string& path, std::string_view bytes);
  std::optional<std::string> keep_version_of(const Hold& hold, const std::string& path,
                                             std::optional<std::string_view> unless = std::nullopt);
  std::string keep_bytes(const Hold& hold, std::string_view bytes, const std::string& path = "a note");
  // A descriptor on a temporary file made new; none when something is at that name.
  std::optional<UniqueFd> open_fresh(const Hold& hold, const std::string& path, const std::filesystem::path& temporary);
  void folders_for(const Hold& hold, const std::string& path);
  virtual NewRow note_row(const std::string& path, std::string_view bytes, RowKind kind = RowKind::write,
                          const Json& extra = Json::object());
  bool paused();
  std::optional<RowValue> tip();
  bool namespace_sealed();
  NamespaceChoice namespace_for_first_row();
  // Sets the fields the append adds on the caller's own row, writes it, and returns it.
  NewRow& append(const Hold& hold, NewRow& row);
  // After this object appended line (its line feed included) where the ledger ended at
  // `before`: the leaf cache, when it was brought up to exactly those bytes under this hold,
  // takes the line too, so a head asked for next reads nothing again.
  void keep_appended(std::int64_t before, std::string_view line);
  // Appends the rows in order as one write with one sync, so they land together: a write
  // that fails part-way is cut back, and a crash leaves at most a cut-off last line, which
  // the tail mend takes away. Returns the caller's rows, filled in as by append.
  std::vector<NewRow>& append_all(const Hold& hold, std::vector<NewRow>& rows);

  // ---- Tail mend, guarded ledger handle and quarantine ----
  std::optional<std::string> ledger_link_problem() const;
  std::optional<std::string> handle_problem(int fd) const;
  UniqueFd ledger_for_writing(const Hold& hold, LedgerMode mode = LedgerMode::append_read);
  void mend_tail(const Hold& hold);
  std::optional<std::string> cut_line() const;
  std::vector<std::string> mend();
  std::vector<std::string> notices() const;
  std::vector<std::string> quarantined() const;
  void set_aside(const Hold& hold, const std::string& note_path, const std::filesystem::path& temporary);
  std::filesystem::path quarantine_place(const Hold& hold, const std::string& name, const QuarantineWords& words = {});

  // ---- A first row set aside, and a cut-off seal's leftover (first_row_aside.cpp) ----
  // Sets the ledger's one whole row aside with the note copy the cut names, as
  // "ledger.jsonl.unheaded-first-row" and "notes/<path>" in a new quarantine folder, and gives
  // that folder's name; every refusal is a Refused with its sentence, the ledger as it was
  // unless the sentence says otherwise. What the object kept of the ledger is dropped.
  std::string set_aside_first_row(const Hold& hold, const FirstRowCut& cut);
  // Moves a plain file left at notes/<path>.sealtmp (never a link or anything else) into a new
  // quarantine folder as "notes/<path>.sealtmp".
  void set_aside_leftover(const Hold& hold, const std::string& path);
  static bool whole_row(std::string_view line, const std::optional<std::string>& previous_chain);
  static bool no_line_ending(const std::filesystem::path& path);

  // ---- Reading (store_reading.cpp) ----
  // The leaf cache: none until the first read, and none again after a read that failed while
  // bringing it up to date.
  const std::shared_ptr<LeafCache>& leaves() const { return leaves_; }
  // A copy of the leaf cache as a read made before the lock that kept no digest (its end mark
  // taken now), for another object over the same store; none unless the cache has a tree,
  // ends in a whole line and the ledger is a plain file of exactly its length. The caller
  // holds the lock.
  std::shared_ptr<LeafCache> leaves_to_lend();
  // Takes a cache another object lent as this object's own, reading before the lock from now
  // on with no digest kept (read_before_lock on, keep_ledger_digest off).
  void go_on_from(std::shared_ptr<LeafCache> lent);
  // How often the leaves and the kept verifier were built from row 0, and what was fed them.
  const HeadStats& head_stats() const { return head_stats_; }
  const VerifyStats& verify_stats() const { return verify_stats_; }
  // Every line in ledger order, each the row it reads as or the unreadable line it is; no lock.
  std::vector<LedgerLine> rows();
  // The lines and the indexes of those not in the fixed text form; no lock.
  std::pair<std::vector<LedgerLine>, std::set<std::int64_t>> read_rows();
  // The history lines of one note, oldest first; no lock.
  std::vector<std::string> history(std::string_view path);
  // The tree head, and the two proofs under it, over the ledger now; each takes the lock.
  nlohmann::ordered_json head();
  nlohmann::ordered_json inclusion_proof(std::int64_t index);
  nlohmann::ordered_json consistency_proof(std::int64_t old_size);
  // The empty tree when the store folder is not there (nothing made, no lock), else the
  // cache brought up to date under the lock.
  const Tree& current_tree();
  // The cache brought up to the ledger's end; the caller holds the lock.
  const Tree& refresh_leaves();
  // The same, with the verifier wanted riding along when one is given.
  LeafCache& refresh_cache(const VerifierWanted* wanted = nullptr);
  // The same, also giving the hex SHA-256 of the ledger's first mark bytes from that one
  // read (none when the file is shorter).
  std::pair<LeafCache*, std::optional<std::string>> refresh_marked(const VerifierWanted* wanted,
                                                                   std::optional<std::int64_t> mark);
  // The same over a ledger open at fd (-1: no bytes), feeding the verifier wanted; gives
  // the cache and the hex SHA-256 of the file's first mark bytes (none when it is shorter).
  std::pair<LeafCache*, std::optional<std::string>> refresh_core(int fd, const VerifierWanted* wanted = nullptr,
                                                                 std::optional<std::int64_t> mark = std::nullopt);

 protected:
  // Every hold of the store's lock goes through here; a read-only kind of store replaces
  // it with locks that never make a lock file.
  virtual StoreLock take_lock();

 private:
  std::filesystem::path ledger_;
  std::shared_ptr<LeafCache> leaves_;
  std::optional<std::string> namespace_given_;
  HeadStats head_stats_;
  VerifyStats verify_stats_;
  // Within one hold of the lock only this object appends, so what a look at the ledger found
  // stays true of the bytes it read until the hold ends. hold_serial_ changes whenever a hold
  // begins or ends; cache_hold_ is the serial the leaf cache was last brought up to date under,
  // and ns_looked_ how far a look for a namespace row read without finding one.
  std::uint64_t hold_serial_ = 1;
  bool holding_ = false;
  bool holding_lock_file_ = false;  // the hold holds the lock file, not only where it is there
  std::uint64_t cache_hold_ = 0;
  std::optional<std::pair<std::uint64_t, std::int64_t>> ns_looked_;

  Moment clock_now() const;
  // A step given the hold of another store, or of none, is a bug: std::logic_error.
  void held(const Hold& hold) const;
  // Sets the fields the append adds on a row that follows tip in the ledger open at fd;
  // the row's line, with its line ending.
  std::string stamp(NewRow& row, int fd, const std::optional<RowValue>& tip);
  // The newest note row for a path, read from the whole ledger. It and the correction live in
  // seal/verify/store_correct.cpp: only the verifier's reading of the ledger knows that row.
  std::optional<std::pair<std::int64_t, RowValue>> newest_note_row(const std::string& path);
};

// The reason, or std::invalid_argument "<what> needs a reason" unless it holds something
// besides white space.
std::string need_reason(std::string_view reason, std::string_view what);

// The "ts" of the newest heartbeat or resume row of the ledger open at fd, or none; read
// backwards in 64 KiB blocks.
std::optional<std::string> last_beat_of(int fd);

// None for a plain folder, else why not ("cannot be read (<error>)", "is a link",
// "is in the way and is not a folder").
std::optional<std::string> not_a_folder(const std::filesystem::path& path);

}  // namespace seal
