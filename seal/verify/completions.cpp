/*
 * Ties pins that record a root but no fold to the fold of their day, writes the resulting
 * documents out, and checks such a document against a ledger. completions reads pins, folds and
 * ledger rows from a store and drops a pin that disagrees with the ledger without reporting it;
 * what remains is completed, failed or pending. keep writes the completed ones with
 * complete_bytes. check_complete needs no store: it works the head and the fold out again from the
 * rows it is given, so a change to what completions puts in the document must be matched there.
 */
#include "seal/verify/completions.h"

#include <system_error>

#include "seal/core/refused.h"
#include "seal/evidence/pin_checks.h"
#include "seal/evidence/pin_record.h"
#include "seal/evidence/pin_view.h"
#include "seal/evidence/pins_folder.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/ledger_row.h"
#include "seal/platform/inside.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/day_folds.h"
#include "seal/store/store.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"
#include "seal/verify/fold_checks.h"

namespace seal {
namespace {

// The ledger's rows read from its start only as far as asked, under the caller's hold.
class LazyRows : public PinView {
 public:
  explicit LazyRows(std::filesystem::path ledger) : ledger_(std::move(ledger)) {}

  // Whether row index is there, reading on to it when needed.
  bool has(std::int64_t index) {
    // Rows already held are answered from memory; only a higher index goes back to the file.
    if (index < static_cast<std::int64_t>(rows_.size())) return true;
    if (ended_) return false;
    const std::int64_t held = static_cast<std::int64_t>(rows_.size());
    bool more = false;
    for_each_line(ledger_, [&](std::int64_t i, std::string_view line) {
      if (i < held) return true;
      if (i > index) {
        more = true;
        return false;
      }
      rows_.push_back(LedgerLine::of(line));
      return true;
    });
    // Only a read that ran out before reaching index marks the end. If the file has exactly 3
    // lines, has(2) leaves ended_ false and has(3) sets it, after which no higher index reopens
    // the file.
    if (!more && index >= static_cast<std::int64_t>(rows_.size())) ended_ = true;
    return index < static_cast<std::int64_t>(rows_.size());
  }
  const std::vector<LedgerLine>& held() const { return rows_; }

  std::int64_t size() const override { return static_cast<std::int64_t>(rows_.size()); }
  // Throws for a row not loaded yet, so has must have returned true for the index first.
  LedgerLine row(std::int64_t index) const override { return rows_.at(static_cast<std::size_t>(index)); }
  // The view carries rows only; questions about trees and day digests get the same answer whatever
  // is asked.
  bool consistent_with(std::int64_t, const std::string&) const override { return false; }
  std::string day_digest(const std::string&) const override { return {}; }

 private:
  std::filesystem::path ledger_;
  std::vector<LedgerLine> rows_;
  bool ended_ = false;
};

// whole is tested first, so the conversion runs only on a value it accepted.
bool whole_from_zero(const Json& v) { return whole(v) && v.get<std::int64_t>() >= 0; }

}  // namespace

// A Completion with neither a document nor the failed mark is the pending case.
std::string Completion::line() const {
  if (doc) return "pin " + name + " completed by fold " + day;
  if (failed) return "pin " + name + " failed: the fold of " + day + " does not match the ledger";
  return "pin " + name + " pending: no fold yet covers " + day;
}

std::string Completion::file_name() const {
  std::string_view n = name;
  // At most one suffix comes off, the send suffix being tried first: p.json becomes p followed by
  // COMPLETE_SUFFIX, and a name with neither suffix is kept whole.
  if (n.size() >= SEND_SUFFIX.size() && n.substr(n.size() - SEND_SUFFIX.size()) == SEND_SUFFIX)
    n.remove_suffix(SEND_SUFFIX.size());
  else if (n.size() >= 5 && n.substr(n.size() - 5) == ".json")
    n.remove_suffix(5);
  return std::string(n) + std::string(COMPLETE_SUFFIX);
}

std::vector<Completion> completions(StoreCore& store, const std::filesystem::path& pins) {
  std::vector<Completion> out;
  std::vector<std::pair<std::string, PinRecord>> kept;
  for (const PinEntry& e : read_pins_hashed(pins).entries)
    if (e.record && !e.record->fold && e.record->root) kept.emplace_back(e.name, *e.record);
  if (kept.empty()) return out;
  const std::vector<FoldLine> folds = read_folds(store.folds);

  // Taken after the folds are read and kept until return, so the rows for all the pins are read
  // under one hold.
  auto hold = store.locked();
  LazyRows rows(store.ledger());
  for (const auto& [name, pin] : kept) {
    // pin.n counts rows, so the pin's tip is row n - 1. This call also loads the rows that
    // tip_problem and day_of go on to use.
    if (pin.n > 0 && !rows.has(pin.n - 1)) continue;
    if (pin.n == 0 ? !(pin.chain == GENESIS || pin.chain == ZERO_CHAIN)
                   : tip_problem(rows, pin.n, pin.chain).has_value())
      continue;
    std::optional<std::string> day;
    // A pin over an empty ledger has no tip row to take a day from, so the date part of its own
    // time stands in.
    if (pin.n == 0)
      day = pin.at.substr(0, 10);
    else
      day = day_of(rows.held()[static_cast<std::size_t>(pin.n - 1)]);
    if (!day || day->size() != 10) continue;
    // The day's end: rows up to the first dated after the day.
    std::int64_t end = 0;
    // A row with no day does not end the search. For a pin of 5 rows, with rows 5 and 6 on the
    // same day and row 7 on the next, end becomes 7: a count of rows, not an index.
    while (rows.has(end)) {
      const auto d = day_of(rows.held()[static_cast<std::size_t>(end)]);
      if (d && *d > *day) break;
      ++end;
    }
    // A later-dated row among the pin's own rows would put the day's end before the pin's head,
    // and no proof could lead from one to the other.
    if (end < pin.n) continue;
    const std::vector<LedgerLine> upto(rows.held().begin(), rows.held().begin() + end);
    const Tree tree = tree_of(upto);
    if (!tree_extends(tree, pin.n, *pin.root)) continue;
    Completion c{name, *day, std::nullopt, false};
    const Json* fold = nullptr;
    // The first fold naming the day decides; a second one for the same day is not looked at.
    for (const FoldLine& f : folds)
      if (f && f->is_object() && f->contains("day") && (*f)["day"] == *day) {
        fold = &*f;
        break;
      }
    if (fold) {
      // A fold with no digest counts as failed too, not as pending.
      if (!fold->contains("digest") || (*fold)["digest"] != fold_body(upto, *day).digest) {
        c.failed = true;
      } else {
        std::optional<Json> record;
        try {
          // The document carries the pin file's JSON, while the listing above kept only its
          // PinRecord, so the file is read again.
          record = parse_pin_bytes(read_plain_file(pins / name, MAX_PIN_FILE_BYTES + 1));
        } catch (const std::exception&) {
        }
        if (!record) continue;  // the pin changed under the listing; it is not completed from a guess
        c.doc = Json{{"spec", SPEC_VERSION},
                     {"name", name},
                     {"pin", *record},
                     {"fold", *fold},
                     {"head", Json{{"root", tree.root()}, {"size", end}}},
                     {"proof", tree.consistency_proof(pin.n, end)}};
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> refuse_place(const std::filesystem::path& to_dir, const std::filesystem::path& root,
                                        const std::filesystem::path& pins, const std::filesystem::path& notes) {
  const auto refuse = [&](const char* what, const std::filesystem::path& folder) {
    return to_dir.string() + " is inside " + what + " " + folder.string() + "; complete files go elsewhere";
  };
  // The order picks the sentence: a target in a pins folder that itself lies under the store root
  // is reported as inside the pins folder.
  if (inside(to_dir, pins)) return refuse("the pins folder", pins);
  if (inside(to_dir, root)) return refuse("the store root", root);
  if (inside(to_dir, notes)) return refuse("the notes folder", notes);
  return std::nullopt;
}

Kept keep(const std::vector<Completion>& found, const std::filesystem::path& to_dir, const std::filesystem::path& root,
          const std::filesystem::path& pins, const std::filesystem::path& notes) {
  if (auto reason = refuse_place(to_dir, root, pins, notes)) throw Refused(*reason);
  Kept kept;
  std::optional<std::string> clash;
  for (const Completion& c : found) {
    if (!c.doc) continue;
    // Made only when there is a document to write, so a run with nothing completed leaves no empty
    // folder behind.
    std::filesystem::create_directories(to_dir);
    const std::string name = c.file_name();
    const std::filesystem::path file = to_dir / name;
    const std::string bytes = complete_bytes(*c.doc);
    // An existing file that cannot be read leaves there empty, which differs from bytes and so
    // counts as a clash. Equal bytes make a repeated run harmless.
    if (look(file)) {
      std::optional<std::string> there;
      try {
        there = read_plain_file(file);
      } catch (const std::exception&) {
      }
      if (there == bytes) {
        kept.lines.push_back("complete: " + name + " is already there with the same bytes, left as it is");
      } else if (!clash) {
        clash = name;
      }
      continue;
    }
    UniqueFd fd = open_new(file, 0644);
    write_all_and_sync(fd.get(), bytes);
    fd.close_checked();
    sync_folder(to_dir);
    // Reached only when the write, the close and the folder sync have all returned without
    // throwing, so the line never reports a file that failed halfway.
    kept.lines.push_back("complete: wrote " + name);
  }
  // Returned rather than thrown, so the caller still gets the lines for the files that were
  // written.
  if (clash)
    kept.refusal = *clash + " is already in " + to_dir.string() +
                   " with other bytes, and is never replaced; move it away to write it again";
  return kept;
}

// keep compares these bytes with the file already there, so changing the indent or the escaping
// would turn files written earlier into clashes.
std::string complete_bytes(const Json& doc) { return doc.dump(2, ' ', true) + "\n"; }

std::optional<std::string> check_complete(const Json& doc, const std::vector<Json>& rows) {
  static const char* KEYS[] = {"fold", "head", "name", "pin", "proof", "spec"};
  // Six members together with all six names present means that no other key can be there.
  bool exact = doc.is_object() && doc.size() == 6;
  for (const char* k : KEYS) exact = exact && doc.contains(k);
  if (!exact) return "it is not a complete file";
  const Json& name = doc["name"];
  std::optional<PinRecord> pin;
  if (name.is_string()) {
    const std::string& n = name.get_ref<const std::string&>();
    const bool send = n.size() >= SEND_SUFFIX.size() && n.substr(n.size() - SEND_SUFFIX.size()) == SEND_SUFFIX;
    // The name inside the document, not the name of any file on disk, decides which reader judges
    // the pin.
    pin = send ? normal_send(doc["pin"], n) : normal(doc["pin"]);
  }
  if (!pin || !pin->root) return "its pin is not a readable pin with a root";
  const Json& head = doc["head"];
  if (!head.is_object() || !head.contains("size") || !head.contains("root") || !whole_from_zero(head["size"]) ||
      !is_hex64(head["root"]))
    return "its head is not a size and a root";
  const Json& fold = doc["fold"];
  bool fold_ok = fold.is_object();
  for (std::string_view f : FOLD_FIELDS) fold_ok = fold_ok && fold.contains(std::string(f));
  if (fold_ok) {
    const auto whole_or_null = [](const Json& v) { return v.is_null() || whole_from_zero(v); };
    fold_ok = real_day(fold["day"]) && whole_or_null(fold["first"]) && whole_or_null(fold["last"]) &&
              whole_from_zero(fold["count"]) && is_hex64(fold["digest"]) && fold["prev"].is_string() &&
              fold["chain"].is_string();
  }
  if (!fold_ok) return "its fold is not a fold row";
  const std::int64_t n = pin->n, size = head["size"].get<std::int64_t>(),
                     count = static_cast<std::int64_t>(rows.size());
  // The order n <= size <= count must hold before the rows are sliced below; a pin of 5, a head of
  // 7 and a ledger of 9 fit.
  if (n < 0 || n > size || size > count)
    return "its head of " + std::to_string(size) + " rows does not fit the pin's " + std::to_string(n) +
           " or the ledger's " + std::to_string(count);
  RowsView view(rows);
  // A pin of 0 rows has no tip row to compare, so only the root and proof checks bind it.
  if (n > 0 && tip_problem(view, n, pin->chain))
    return "row " + std::to_string(n - 1) + " of the ledger is not the pin's tip";
  const std::vector<Json> first(rows.begin(), rows.begin() + size);
  const Tree tree = tree_of(first);
  if (tree.root() != head["root"]) return "its head is not the head over the ledger's first rows";
  std::vector<std::string> proof;
  bool proof_ok = doc["proof"].is_array();
  if (proof_ok)
    for (const Json& p : doc["proof"]) {
      if (!is_hex64(p))
        proof_ok = false;
      else
        proof.push_back(p.get<std::string>());
    }
  if (!proof_ok || !verify_consistency(n, *pin->root, size, head["root"].get<std::string>(), proof))
    return "its proof does not lead from the pin's head to the fold's head";
  if (n > 0) {
    // first and last may be null, so they are tested before conversion. With n = 5 and size = 7, a
    // fold from 3 to 6 passes: row 4 lies within it and 6 + 1 is the head's size.
    if (!whole(fold["first"]) || !whole(fold["last"]) || fold["first"].get<std::int64_t>() > n - 1 ||
        fold["last"].get<std::int64_t>() < n - 1 || fold["last"].get<std::int64_t>() + 1 != size)
      return "its fold does not run through the pin's last row to its head";
  }
  const std::string day = fold["day"].get<std::string>();
  // Worked out over all the rows, not just those under the head, so a row of that day beyond the
  // head moves body.last and the document is turned down.
  const FoldBody body = fold_body(rows, day);
  if (body.digest != fold["digest"] || (body.count > 0 && (!body.last || *body.last + 1 != size)))
    return "its fold is not the ledger's fold of " + day + " ending at its head";
  return std::nullopt;
}

}  // namespace seal
