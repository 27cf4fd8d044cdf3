#pragma once
// The seal library's public interface: the one seal header a program other than the seal
// command line includes. Every header it includes is in seal/public/; every other header of
// the library is internal and may change.
//
// Each function works on one store, named by a StoreRoot: a Store the caller keeps (its own
// clock, lock wait and cached tree leaves), a folder (a new Store for this one call), or
// nothing for the default store (SEAL_ROOT when set and not empty, else the current folder).
// Arguments are checked before the store is read or written. Everything the library will not
// do or could not do comes out as a seal::Error (seal/public/values/errors.h) with its
// sentence, the same sentence the command line prints after "refused: ", and its kind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "seal/public/helpers.h"
#include "seal/public/locks.h"
#include "seal/public/row_lines.h"
#include "seal/public/values/bundle_answer.h"
#include "seal/public/values/errors.h"
#include "seal/public/values/export_answers.h"
#include "seal/public/values/first_row_cut.h"
#include "seal/public/values/gate_answer.h"
#include "seal/public/values/keep_policy.h"
#include "seal/public/values/problem.h"
#include "seal/public/values/rows.h"

namespace seal {

// The library's own store, behind the handle.
class StoreCore;
class SealedNotes;
class FileLock;
struct LeafCache;

// What one store handle read of its ledger (the tree over its rows and where it ended), lent
// to another handle of the same process over the same store (StoreReads::lend_read,
// take_read). Kept only within the process, never stored.
class LentRead {
 private:
  friend class StoreReads;
  std::shared_ptr<LeafCache> leaves_;
};

// The tree head a ledger had: how many rows it covers and the tree root over them. Made only
// with both fields checked; equal heads cover the same rows.
class Head {
 public:
  // Refused: "a head's size is a whole number, 0 or more: <size>" and "a head's root is 64
  // lowercase hex characters: <root>".
  Head(std::int64_t size, std::string root);
  // From a {"size", "root"} mapping or a [size, root] pair, as a program reads one from JSON.
  static Head of(const nlohmann::json& value);

  std::int64_t size() const { return size_; }
  const std::string& root() const { return root_; }
  // {"size": n, "root": hex64}, keys in that order: the form the command line prints.
  nlohmann::ordered_json as_dict() const;
  bool operator==(const Head&) const = default;

 private:
  std::int64_t size_;
  std::string root_;
};

// How a Store is opened. Nothing here is read from the environment: a program's entry reads
// its settings and hands them in.
struct StoreOptions {
  // The store's clock; none reads the system's UTC clock.
  std::function<Moment()> clock{};
  // Seconds the store's lock is waited for.
  double lock_timeout = 30.0;
  // The folders the store's pins and receipts are kept in when a call names none (none: its
  // own "pins" and "receipts").
  std::optional<std::filesystem::path> pins{}, receipts{};
  // The heartbeat cadence setting as it was given (text of whole seconds); none when unset.
  std::optional<std::string> cadence{};
  // The namespace the caller names for the ledger's first row, if any.
  std::optional<std::string> namespace_given{};
  // Fields the caller's writer adds to every note row the store and Sealed make (a "by" word,
  // say), given the row as made so far; none adds nothing.
  std::function<void(Row&)> note_fields{};
};

// The problems of one verify, and the options it takes.
using PinsChoice = std::variant<std::monostate, bool, std::filesystem::path>;

struct VerifyArgs {
  // The pins verify compares with: left out (the default folder, only when it holds a pin),
  // false (the ledger alone), true (the default folder), or a folder.
  PinsChoice against_pins{};
  // Seconds: also fail when the newest pin is older. Needs pins to compare with.
  std::optional<double> max_pin_age{};
  // Seconds silence is judged by, above zero; none for the setting.
  std::optional<std::int64_t> cadence{};
  // For a program that watches the notes folder between its verifies: asked for each note
  // with its newest row's index, true when the caller vouches that the note's file and every
  // folder on its path are exactly as a verify of the same row found them clean, so the
  // file's own checks are not made again; the row's checks still are. None: every file is
  // checked.
  std::function<bool(const std::string& path, std::int64_t row)> vouched{};
  // For the same program: every path under the notes folder where an entry may have been
  // made since its last verify found no file without a row. Given, the walk for files with no
  // row is made only when one of them is not a note's path and something stands there.
  std::optional<std::set<std::string>> new_entries{};
};

struct TrimArgs {
  std::optional<Moment> now{};  // default: the store's clock
  std::optional<std::filesystem::path> pins{}, receipts{};
  // Row index to reasons to keep that row's bytes.
  std::map<std::int64_t, std::vector<std::string>> marks{};
  // Leaves a row out of what pins and receipts keep.
  std::function<bool(std::int64_t)> leave_out{};
  bool pinned = false;  // the caller's record shows a pin was made
};
// What a trim did: whether it decided at all, what to tell the person (none when there is
// nothing to say), and one sentence per named folder that is not there.
struct TrimResult {
  bool done = false;
  std::optional<std::string> notice;
  std::vector<std::string> lines;
};

// A pin file the pin step wrote, and its record.
struct PinWritten {
  std::filesystem::path path;
  nlohmann::json record;
};

// The newest note row of each note path, by path: its ledger index and the row.
using LastRows = std::map<std::string, std::pair<std::int64_t, Row>>;

// One seal store over one folder: a handle kept across calls, holding the store's clock,
// lock wait, settings and the cached tree leaves, so a head or verify goes on from the last.
// Opening one reads and writes nothing. Used by one thread at a time.
class Store {
 public:
  // Refused for an empty folder: "the store root is an empty path; give a folder, or "."
  // for the current one".
  explicit Store(std::filesystem::path folder, StoreOptions options = {});
  ~Store();
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The store folder and the names in it.
  const std::filesystem::path& root() const;
  std::filesystem::path notes() const;
  std::filesystem::path ledger() const;
  std::filesystem::path folds() const;
  std::filesystem::path quarantine() const;
  // The store's lock file in the user's lock folder (nothing is made).
  std::filesystem::path lock_file() const;

  double lock_timeout() const;
  void set_lock_timeout(double seconds);
  // The namespace the caller names for the ledger's first row.
  void set_namespace_given(std::optional<std::string> name);
  // The store's clock now, and in the ledger's time form.
  Moment now() const;
  std::string now_ts() const;

  // ---- Whole operations, each under the store's lock ----
  // The note's bytes are the UTF-8 of text; a row is written even when the text equals the
  // note's newest row. While the store is paused the row is marked unsealed.
  Row write(std::string_view path, std::string_view text);
  Row correct(std::string_view path, std::string_view text, std::string_view reason);
  Row pause(std::string_view reason);
  Row resume(const std::optional<std::string>& reason = std::nullopt);
  // None when no beat is due.
  std::optional<Row> heartbeat(std::int64_t cadence_seconds);
  // Mends a cut-off ledger tail under the lock; gives the store's notices.
  std::vector<std::string> mend();
  // The history lines of one note, oldest row first.
  std::vector<std::string> history(std::string_view path);
  // The tree head over every row now in the ledger, from the kept leaves.
  Head head();
  // Every problem of the whole store, reusing the kept leaves.
  Problems verify(const VerifyArgs& args = {});
  // Whether the ledger still extends the earlier head; false when it is shorter.
  bool consistent(const Head& old);

  // ---- Reading, with no lock ----
  // Every ledger line in order; a line that is not a row is {"_unreadable": text}.
  std::vector<Row> rows();
  // The newest note row of every note path among the rows.
  static LastRows last_rows(const std::vector<Row>& rows);
  // The ledger's last row, or none for an empty or missing ledger; refused when the last
  // line is not a valid row.
  std::optional<Row> tip();
  // The rows' two passes (each row on its own, then each "seq" against its place), reading
  // no file.
  static Problems chain_problems(const std::vector<Row>& rows);

  // ---- One hold of the store's lock, and the write steps inside it ----
  class Hold {
   public:
    Hold(Hold&&) noexcept;
    Hold& operator=(Hold&&) = delete;
    ~Hold();
    // Whether the store's lock file is held: a hold from locked_if_present holds none where
    // the file is not there.
    bool holds_lock_file() const;

   private:
    friend class Store;
    struct Inner;
    explicit Hold(std::unique_ptr<Inner> inner);
    std::unique_ptr<Inner> inner_;
  };
  // Waits up to the lock wait; a wait that runs out is a LockTimeout naming the holder.
  Hold locked();
  void mend_tail(const Hold& hold);
  // Puts the bytes at the note's place through a fresh temporary file, keeping what was there
  // in versions/ unless it equals the bytes.
  void put(const Hold& hold, const std::string& path, std::string_view bytes);
  // Keeps the note's current bytes in versions/ and gives their digest; none when no plain
  // file is there or its bytes are `unless`.
  std::optional<std::string> keep_version_of(const Hold& hold, const std::string& path,
                                             std::optional<std::string_view> unless = std::nullopt);
  // A note row {ts, kind (unless a write), path, sha256, size, extra fields..., the writer's
  // fields}, not yet appended.
  Row note_row(const std::string& path, std::string_view bytes, std::string_view kind = "write",
               const nlohmann::json& extra = nlohmann::json::object());
  // Appends the row (adding seq, prev, chain and what the ledger's state asks) and gives it
  // as written.
  Row append(const Hold& hold, const Row& row);
  // The rows as one write with one sync: all land, or none.
  std::vector<Row> append_all(const Hold& hold, const std::vector<Row>& rows);
  // Seals the namespace: a pause row and its resume. move allows leaving a name sealed or
  // witnessed before, with proof in the pins or receipts folders.
  std::pair<Row, Row> seal_namespace_held(const Hold& hold, const std::string& name, bool move = false,
                                          const std::optional<std::filesystem::path>& pins = std::nullopt,
                                          const std::optional<std::filesystem::path>& receipts = std::nullopt);
  // Sets the ledger's one whole row aside into a new folder of the store's quarantine, named
  // for the store clock's UTC second (%Y-%m-%dT%H%M%SZ, ".1" to ".999" added when taken), as
  // "ledger.jsonl.unheaded-first-row", with the note copy the cut names moved beside it as
  // "notes/<path>": the two go together or neither does (a row cut whose copy cannot follow is
  // put back). Gives the folder's name. Refused, with the store folder named by its own name
  // ("sealed/ledger.jsonl"), when the ledger is not a plain file or not one whole row, grew
  // meanwhile, or the system fails a step; what this handle kept of the ledger is dropped.
  std::string set_aside_first_row(const Hold& hold, const FirstRowCut& cut);
  // Moves a plain file left at notes/<path>.sealtmp by a seal cut off partway (never a link or
  // anything else) into a new quarantine folder, as "notes/<path>.sealtmp"; refused, "<path>:
  // <path>.sealtmp is in the way in notes/, run verify and move it aside by hand (<error>)",
  // when the system fails the move.
  void set_aside_leftover(const Hold& hold, const std::string& path);
  // Drops what was kept of the ledger: the cached leaves, the sealed-namespace flag and the
  // first-row decision. A caller that cut the ledger calls it.
  void forget_kept();
  // Drops only the kept sealed-namespace flag and first-row decision, for a caller that may
  // have changed the ledger behind this handle: the kept leaves need no dropping, since each
  // read checks them against the ledger's bytes and builds them again when it was cut.
  void forget_decisions();

  // ---- For a program that keeps one handle across many calls ----
  // Holds the store's lock files only where they are there already (never making one, so a
  // store no one ever wrote stays untouched), each waited for up to the lock wait: a reader
  // that must not see a write half done.
  Hold locked_if_present();
  // The tree head over the ledger now, read from the kept leaves while the caller holds the
  // lock through hold.
  Head head(const Hold& hold);
  // verify(args) under the caller's hold of this store's lock instead of a hold of its own, so
  // no writer that takes the lock comes between what the caller read under the hold and the
  // verify. A hold that holds no lock file, or one of another store, is a bug:
  // std::logic_error.
  Problems verify(const Hold& hold, const VerifyArgs& args);
  // Takes away the old-version copies the rule lets go, each logged in versions_trimmed.jsonl.
  TrimResult trim(const Policy& policy, const TrimArgs& args = {});
  // The witness runner's pin step: seals the namespace first when the ledger has rows and
  // none, then writes one unsigned pin file of the ledger's head in the pins folder (default:
  // the store's pins folder) and the newest-pin pointer beside it.
  PinWritten pin(const std::optional<std::filesystem::path>& pins = std::nullopt,
                 const std::optional<std::string>& ns = std::nullopt);

  // The library's own store; for the library's own programs, which include its headers.
  StoreCore& core();

 private:
  friend class Sealed;
  // A handle over a store another handle owns (the notes adapter's).
  explicit Store(StoreCore& borrowed);
  std::unique_ptr<StoreCore> owned_;
  StoreCore* core_ = nullptr;
};

// What a Store handle read of its ledger, for a program that keeps handles across many calls
// and must not read the ledger twice: the read brought up before the store's lock, lent from
// one handle to another, and what it found given again under the lock without reading the
// ledger a second time. Nothing here decides what the ledger holds; each answer is bound to
// the bytes the handle read. A view over the handle, used while it lives.
class StoreReads {
 public:
  explicit StoreReads(Store& store) : store_(store) {}

  // The tree head over the ledger as the handle last read it (a verify's read, say), without
  // reading it again, while the caller holds the lock through hold; none unless that read
  // ended in a whole line and the ledger is still a plain file of exactly the length read.
  // Only a writer holding the lock changes the ledger, and it appends or cuts back its own last
  // row, so a ledger of that length still holds the bytes read; any other length is for a full
  // read to judge.
  std::optional<Head> head_as_read(const Store::Hold& hold);
  // The SHA-256 (lower-case hex) of the ledger's bytes as the handle last read them, under
  // the same terms as head_as_read, so a caller holding its own copy of those bytes can show
  // them to be the very bytes read (and verified) without reading the ledger again; none also
  // when that read kept no digest.
  std::optional<std::string> digest_as_read(const Store::Hold& hold);
  // A copy of what the handle's last read found, taken under the caller's hold of the lock,
  // for another handle over the same store to go on from (take_read); none unless that read
  // built the tree, ended in a whole line and the ledger is still a plain file of exactly the
  // length read.
  std::optional<LentRead> lend_read(const Store::Hold& hold);
  // Goes on from a read another handle lent, as a writer that read the ledger before it takes
  // the lock (the command line's write reads so): under the lock it reads only the lines added
  // since, while the ledger is the same file and its lent last line still stands where it
  // stood; anything else is read again from the first byte. This handle's reads keep no
  // digest of the ledger's bytes from then on.
  void take_read(LentRead read);
  // Brings the kept leaves up to the ledger as it is now, without the lock, so a later hold
  // of the lock reads only the rows added since. Nothing is decided from what this reads:
  // under the lock every byte read here is hashed again first. A failure drops the kept
  // leaves and is not raised.
  void warm();
  // How often the kept leaves were built from the first row, and how many ledger lines were
  // fed them: a program's test reads it to show a second read parsed only what was added.
  struct ReadCounts {
    std::int64_t rebuilds = 0;
    std::int64_t lines = 0;
  };
  ReadCounts read_counts() const;

 private:
  Store& store_;
};

// A notes folder under the seal: the store folder ROOT and its ROOT/notes, which must be that
// very folder and no link. Each operation runs whole under the store's lock; a refusal leaves
// everything as it was.
class Sealed {
 public:
  Sealed(const std::filesystem::path& root, const std::filesystem::path& notes, StoreOptions options = {});
  ~Sealed();
  Sealed(Sealed&&) noexcept;
  Sealed& operator=(Sealed&&) noexcept;

  // None when the text equals the note's newest row. new_only refuses a path with any row.
  std::optional<Row> write(std::string_view path, std::string_view text, bool new_only = false);
  // None when nothing would change. put_back off refuses to restore a file deleted outside.
  std::optional<Row> correct(std::string_view path, std::string_view text, std::string_view reason,
                             bool put_back = true);
  Row remove(std::string_view path, std::string_view reason);
  // The adopted rows, in order; on a store with no sealed namespace the first carries ns.
  std::vector<Row> adopt(const std::optional<std::string>& ns = std::nullopt,
                         const std::optional<std::string>& reason = std::nullopt);
  // Without a reason: lists every change made outside the store and writes nothing. With one:
  // seals them all (or the paths named), or none.
  struct SyncResult {
    Problems changes;
    std::vector<Row> rows;
  };
  SyncResult sync(const std::optional<std::string>& reason = std::nullopt,
                  const std::optional<std::vector<std::string>>& paths = std::nullopt);

  // The store the adapter writes through: its lock wait, clock and kept leaves are the ones
  // set on it.
  Store& store();

 private:
  std::unique_ptr<SealedNotes> inner_;
  std::unique_ptr<Store> store_;
};

// An exclusive lock on a file of its own, for any lock of the system: tried at once and then
// again at each close of the file where the system reports closes (at least every 10
// milliseconds), else every 1 to 2 milliseconds, until the wait runs out (a LockTimeout "could not lock <path>
// within <seconds> seconds", with "; <holder words> held it" when a record was found). Let go
// when the handle ends. A lock file in the user's lock folder gets this process's holder
// record while held; any other only when noting_holder asks.
class Lock {
 public:
  // Made when missing (mode 0644), never through a link.
  static Lock exclusive(const std::filesystem::path& path, double timeout = 30.0);
  // Never makes the file: with none the handle holds no lock.
  static Lock if_present(const std::filesystem::path& path, double timeout = 30.0);
  ~Lock();
  Lock(Lock&&) noexcept;
  Lock& operator=(Lock&&) noexcept;

  bool held() const;
  const std::filesystem::path& path() const;
  // Writes this process's holder record (at holder_file) while this handle lives, when its
  // folder exists; never fails the lock.
  void noting_holder();
  void release();

 private:
  Lock();
  std::unique_ptr<FileLock> lock_;
  std::shared_ptr<void> note_;
  std::filesystem::path path_;
};

// The store a function works on.
class StoreRoot {
 public:
  // The default store.
  StoreRoot() = default;
  // This Store, used directly.
  StoreRoot(Store& store) : store_(&store) {}  // NOLINT: a Store stands for itself
  // A folder; an empty path is refused, never read as the current folder.
  StoreRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}           // NOLINT
  StoreRoot(const char* folder) : folder_(std::filesystem::path(folder)) {}         // NOLINT
  StoreRoot(const std::string& folder) : folder_(std::filesystem::path(folder)) {}  // NOLINT

  Store* store() const { return store_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  Store* store_ = nullptr;
  std::optional<std::filesystem::path> folder_;
};

Row write(std::string_view path, std::string_view text, const StoreRoot& root = {});
Row correct(std::string_view path, std::string_view text, std::string_view reason, const StoreRoot& root = {});
Row pause(std::string_view reason, const StoreRoot& root = {});
Row resume(const std::optional<std::string>& reason = std::nullopt, const StoreRoot& root = {});
// Every problem of the whole store; empty means it passed. A store folder that is not there
// is one EMPTY_STORE problem, never a pass.
Problems verify(const VerifyArgs& args = {}, const StoreRoot& root = {});
// One note against its newest row, with the whole chain under it.
Problems check(std::string_view path, const StoreRoot& root = {});
// The plain history lines of one note, oldest row first.
std::vector<std::string> history(std::string_view path, const StoreRoot& root = {});
// The tree head over every row now in the ledger.
Head head(const StoreRoot& root = {});
// The inclusion proof of one row {"index", "leaf", "size", "root", "proof"}, checked before
// it is given.
nlohmann::ordered_json prove(std::int64_t index, const StoreRoot& root = {});
// Whether the ledger still extends the earlier head; false when it is shorter.
bool consistent(const Head& old, const StoreRoot& root = {});

// Writes the whole store into one new bundle file at out (which must not exist yet), with the
// pins folder named, or the default pins folder when pins is left out, true or false. The
// summary {"rows", "notes", "pins", "head", "manifest"}. ("export" itself is a word C++ keeps.)
nlohmann::ordered_json export_store(const std::filesystem::path& out, const PinsChoice& pins = {},
                                    const StoreRoot& root = {});

// The bundle with everything the exporter takes: the pins folder (none: no pins), the witness's
// receipts folder, the namespace, its signed statement file and key id. The same summary as
// export_store.
nlohmann::ordered_json export_bundle(const std::filesystem::path& out, const ExportOptions& options,
                                     const StoreRoot& root = {});

// The one-record packet of a note's newest row, written at out (which must not exist yet), with
// the two texts it carries for people.
struct PacketWritten {
  PacketSummary summary;
  std::string exhibit;
  std::string certification;
};
PacketWritten write_packet(std::string_view note, const std::filesystem::path& out, const PacketOptions& options = {},
                           const StoreRoot& root = {});
// A packet file checked with no store at all; a file that is not there is an OsError.
PacketChecked check_packet_file(const std::filesystem::path& packet);
// Whether the file opens as a one-record packet (a zip with row.json and proof.json, no ledger).
bool is_packet_file(const std::filesystem::path& path);

// The receipt stamp of a note's newest row; writes nothing.
Stamp make_stamp(std::string_view note, const StampOptions& options = {}, const StoreRoot& root = {});

struct VerifyBundleArgs {
  std::optional<std::filesystem::path> pins{};
  std::optional<std::int64_t> cadence{};
  std::optional<double> max_pin_age{};
  // The witness the caller trusts: the check is refused unless something in the bundle is
  // signed by it.
  std::optional<std::string> witness_key_id{};
  std::optional<std::filesystem::path> witness_export{};
  // Stands in, with a witness export, for a bundle that names none.
  std::optional<std::string> ns{};
};

// Checks a bundle away from any store, in a fresh temporary folder; it passed when
// manifest_ok is true and problems is empty. "<bundle> is not a file" for anything else.
Checked verify_bundle(const std::filesystem::path& bundle, const VerifyBundleArgs& args);

// One file of a pins folder as the library reads it: its name and, when it is a readable pin
// in any of its shapes, when it was made (a store time) and how many rows it saw.
struct PinFileRead {
  std::string name;
  struct Pin {
    std::string at;
    std::int64_t n = 0;
  };
  std::optional<Pin> pin;
};
// Every pin file of the folder (each ".json" file but the completion files, with send files
// read as their pins), unreadable ones first, then oldest first; none when the folder cannot
// be listed. Each file is read within the pin's size bound, never through a link.
std::vector<PinFileRead> pin_files(const std::filesystem::path& folder);

// The store the gate answers for: a Store (its folder) or a folder. Unlike StoreRoot it has
// no default, since the gate never reads SEAL_ROOT.
class GateRoot {
 public:
  GateRoot(const Store& store) : folder_(store.root()) {}                          // NOLINT
  GateRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}           // NOLINT
  GateRoot(const char* folder) : folder_(std::filesystem::path(folder)) {}         // NOLINT
  GateRoot(const std::string& folder) : folder_(std::filesystem::path(folder)) {}  // NOLINT
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// One answer before acting on the store, over the store root names; every other setting is
// taken from request as it stands (its own root is replaced) and pins get no default. With no
// root the gate is refused (Unusable): "the gate needs root named; it never reads SEAL_ROOT".
Verdict gate(const std::optional<GateRoot>& root, GateRequest request);

}  // namespace seal
