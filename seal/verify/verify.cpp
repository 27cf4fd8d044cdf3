#include "seal/verify/verify.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/evidence/pin_checks.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/usable_cores.h"
#include "seal/store/read_plan.h"
#include "seal/store/row_reader.h"
#include "seal/verify/cadence.h"
#include "seal/verify/fold_checks.h"
#include "seal/verify/note_checks.h"
#include "seal/verify/removed_root.h"

namespace seal {
namespace {

bool backdated(const Row& row) {
  auto flag = row.find("backdated");
  if (flag == row.end() || *flag != true) return false;
  auto claimed = row.find("claimed_ts");
  auto ts = row.find("ts");
  return claimed != row.end() && valid_ts(*claimed) && ts != row.end() && valid_ts(*ts) &&
         claimed->get_ref<const std::string&>() < ts->get_ref<const std::string&>();
}

bool backdated(const RowView& row) {
  if (!row[Field::backdated].is_true()) return false;
  const FieldView& claimed = row[Field::claimed_ts];
  const FieldView& ts = row[Field::ts];
  return claimed.plain_text() && valid_ts(claimed.inner()) && row.ts_moment() && claimed.inner() < ts.inner();
}

// The verifier as it rides along in the store's leaf cache, counting backdated rows beside it.
class CachedVerifier : public LineVerifier {
 public:
  explicit CachedVerifier(std::optional<std::int64_t> cadence) : verifier(cadence) {}
  std::int64_t count() const override { return verifier.count(); }
  void feed(std::vector<FedLine>& batch, std::int64_t start) override {
    if (start != verifier.count())
      throw std::logic_error("rows fed out of turn: " + std::to_string(start) + " after " +
                             std::to_string(verifier.count()));
    for (const FedLine& line : batch) {
      if (backdated(line.row)) ++backdated_rows;
      verifier.feed_one(line.row, !line.odd, line.chain ? &*line.chain : nullptr, line.unreadable);
    }
  }

  bool takes_views() const override { return true; }
  void feed_views(std::span<const ViewLine> batch, std::int64_t start) override {
    if (start != verifier.count())
      throw std::logic_error("rows fed out of turn: " + std::to_string(start) + " after " +
                             std::to_string(verifier.count()));
    for (const ViewLine& line : batch) {
      if (line.plain == nullptr && backdated(*line.row)) ++backdated_rows;
      verifier.feed_view(*line.row, !line.odd, line.chain, line.unreadable, line.sound_alone, line.plain);
    }
  }

  int parts() const override { return Verifier::HALVES; }
  void feed_part(int part, std::span<const ViewLine> batch, std::int64_t start) override {
    // Each part reads the count, which only parts_fed changes, after every part is done.
    if (start < verifier.count())
      throw std::logic_error("rows fed out of turn: " + std::to_string(start) + " after " +
                             std::to_string(verifier.count()));
    std::int64_t index = start;
    for (const ViewLine& line : batch) {
      // A plain row is never backdated.
      if (part == 0 && line.plain == nullptr && backdated(*line.row)) ++backdated_rows;
      verifier.feed_half(part, index++, *line.row, !line.odd, line.chain, line.unreadable, line.sound_alone,
                         line.plain);
    }
  }
  void parts_fed(std::int64_t rows) override { verifier.counted(rows); }

  Verifier verifier;
  std::int64_t backdated_rows = 0;
};

// What a kept verifier was built for: a cadence given by the caller, or the setting as it
// read at this operation's start, so a changed setting builds the verifier again.
std::string cadence_key(const std::optional<std::int64_t>& cadence, const std::optional<std::string>& setting_text) {
  if (cadence) return "given " + std::to_string(*cadence);
  return setting_text ? "setting " + *setting_text : std::string("setting");
}

Problems pins_over_no_rows(const StoreCore& store, const VerifyOptions& options, Moment now) {
  Tree empty;
  Days none;
  PartsView view(
      0, [](std::int64_t i) -> LedgerLine { throw std::out_of_range("there is no row " + std::to_string(i)); }, empty,
      none);
  return pin_problems(view, read_folds(store.folds), *options.against_pins,
                      PinCheckOptions{.now = now, .max_age = options.max_pin_age});
}

// setting_text: the cadence setting read once at this operation's start, handed to the kept
// verifier so its silence pass judges by it without reading anything itself.
// with_tips false: the result's last is left empty unless there is a cut-off last line to
// judge (the caller then reads the newest rows through the kept verifier's tips()).
CheckedLedger checked_with(StoreCore& store, const VerifierWanted& wanted,
                           const std::optional<std::string>& setting_text,
                           std::optional<std::int64_t> mark = std::nullopt, bool with_tips = true) {
  if (store.leaves() && store.leaves()->checked)
    if (auto* kept = dynamic_cast<CachedVerifier*>(store.leaves()->checked.get()))
      kept->verifier.use_cadence_setting(setting_text);
  std::optional<std::string> prefix_digest = store.refresh_marked(&wanted, mark).second;
  std::shared_ptr<LeafCache> cache = store.leaves();
  const auto& kept = dynamic_cast<const CachedVerifier&>(*cache->checked);
  VerifierResult result =
      with_tips || cache->partial ? result_with_tail(kept.verifier, *cache) : kept.verifier.result_without_tips();
  return CheckedLedger{std::move(result), kept.backdated_rows, std::move(cache), std::move(prefix_digest)};
}

// tree: whether the read builds the tree beside the check (see VerifierWanted::tree).
VerifierWanted wanted_for(const std::optional<std::int64_t>& cadence, std::string key,
                          const std::optional<std::string>& setting_text, bool tree = true) {
  return VerifierWanted{std::move(key),
                        [cadence, setting_text] {
                          auto made = std::make_unique<CachedVerifier>(cadence);
                          made->verifier.use_cadence_setting(setting_text);
                          return made;
                        },
                        tree};
}

CheckedLedger checked_ledger_read(StoreCore& store, std::optional<std::int64_t> cadence,
                                  const std::optional<std::string>& setting_text,
                                  std::optional<std::int64_t> mark = std::nullopt, bool tree = true,
                                  bool with_tips = true) {
  return checked_with(store, wanted_for(cadence, cadence_key(cadence, setting_text), setting_text, tree), setting_text,
                      mark, with_tips);
}

}  // namespace

CheckedLedger checked_ledger(StoreCore& store, std::optional<std::int64_t> cadence, std::optional<std::int64_t> mark) {
  return checked_ledger_read(store, cadence, cadence ? std::nullopt : store.settings_or_unset().cadence, mark);
}

CheckedLedger checked_ledger_any(StoreCore& store) {
  const std::optional<std::string> setting_text = store.settings_or_unset().cadence;
  try {
    // The verifier kept goes on under the key it was built for, even when the setting has
    // changed since: nothing the notes need depends on the cadence.
    if (store.leaves() && store.leaves()->checked)
      if (const auto* kept = dynamic_cast<const CachedVerifier*>(store.leaves()->checked.get()))
        return checked_with(store, wanted_for(kept->verifier.cadence(), store.leaves()->checked_key, setting_text),
                            setting_text);
    return checked_ledger_read(store, std::nullopt, setting_text);
  } catch (const std::invalid_argument&) {
    // A setting that does not read refuses a verify, never a write.
    return checked_ledger_read(store, DEFAULT_CADENCE_SECONDS, std::nullopt);
  }
}

namespace {

// Whether the ledger's read will run on this thread alone, from the ledger's size now, with a
// core free beside it. A verify's read judges every chain, so it is cut up as such whether or
// not it builds the tree.
bool read_alone_beside_a_free_core(const StoreCore& store) {
  std::optional<FileStatus> ledger;
  try {
    ledger = look(store.ledger());
  } catch (const std::system_error&) {
    return false;  // the read itself says what is wrong
  }
  if (ledger && plan_read(static_cast<std::int64_t>(ledger->size), READ_PIECE_FLOOR_BYTES, store.read_threads,
                          usable_cores(), /*light=*/false)
                        .cores > 1)
    return false;
  return cores_free() > 1;
}

// The verify; with_tips: the outcome carries its own copy of the notes' newest rows. Without
// it the file checks read them where the kept verifier holds them, with no copy, and the
// outcome's last is left empty.
VerifyOutcome verified(StoreCore& store, const VerifyOptions& options, bool with_tips) {
  if (options.against_pins && options.against_pins->empty())
    throw Refused("the pins folder given as against_pins is an empty path; name the folder");
  VerifyOutcome outcome;
  const Moment now = store.clock ? store.clock() : utc_now();
  std::error_code ec;
  if (!std::filesystem::is_directory(store.root, ec)) {
    // A store removed whole and one never made look the same, and neither is a pass.
    outcome.problems.push_back(*removed_root_problem(store.root));
    if (options.against_pins) {
      Problems pins = pins_over_no_rows(store, options, now);
      outcome.problems.insert(outcome.problems.end(), pins.begin(), pins.end());
    }
    return outcome;
  }
  std::optional<StoreCore::Hold> own;
  if (options.held == nullptr) {
    own.emplace(store.locked());
  } else if (!options.held->of(store) || !options.held->holds_lock_file()) {
    throw std::logic_error("a verify of the store at " + store.root.string() +
                           " was handed a hold that is not of its lock file");
  }
  // The check reads no leaf: only the pins check below reads the tree, and a caller that
  // keeps the store for later reads.
  const bool tree = options.against_pins || store.verify_builds_tree;
  // The walk for files with no row needs nothing of the ledger: while a ledger read on one
  // thread goes on, it goes on beside it on a free core. A ledger read on several threads has
  // the cores already, and the walk waits for the file checks, beside them. A caller that
  // says where entries may have been made may need no walk at all.
  std::optional<NotesWalkAhead> walk;
  if (!options.new_entries && read_alone_beside_a_free_core(store)) walk.emplace(store.notes);
  CheckedLedger checked =
      checked_ledger_read(store, options.cadence, options.cadence ? std::nullopt : store.settings_or_unset().cadence,
                          options.prefix_mark, tree, with_tips);
  VerifierResult& result = checked.result;
  // The notes' newest rows: the result's own copy, or (when none was made) the kept verifier's.
  const NoteTips& tips = with_tips || checked.cache->partial
                             ? result.last
                             : dynamic_cast<const CachedVerifier&>(*checked.cache->checked).verifier.tips();
  outcome.size = result.size;
  outcome.backdated = checked.backdated;
  outcome.windows = result.windows;
  Problems& found = outcome.problems;
  found = std::move(result.rows);
  auto append = [&found](Problems more) { found.insert(found.end(), more.begin(), more.end()); };
  const std::vector<FoldLine> folds = read_folds(store.folds);
  append(fold_problems(folds, result.days));
  append(fold_odd_lines(store.folds));
  append(notes_folder_problems(store.notes));
  append(note_file_problems(store.notes, tips, result, options.vouched, options.new_entries, options.note_threads,
                            walk ? &*walk : nullptr));
  if (options.against_pins) {
    RowReader reader(store.ledger(), checked.cache);
    PartsView view(
        result.size, [&reader](std::int64_t i) { return reader(i); }, checked.cache->tree, result.days);
    append(pin_problems(view, folds, *options.against_pins,
                        PinCheckOptions{.now = now, .max_age = options.max_pin_age, .pins = options.pins_read}));
  }
  outcome.cache = std::move(checked.cache);
  outcome.last = std::move(result.last);
  outcome.days = std::move(result.days);
  outcome.prefix_digest = std::move(checked.prefix_digest);
  return outcome;
}

}  // namespace

VerifyOutcome verify_outcome(StoreCore& store, const VerifyOptions& options) { return verified(store, options, true); }

std::optional<Json> kept_verifier_state(const LeafCache& cache) {
  if (const auto* kept = dynamic_cast<const CachedVerifier*>(cache.checked.get())) return kept->verifier.state();
  return std::nullopt;
}

Problems verify(StoreCore& store, const VerifyOptions& options) { return verified(store, options, false).problems; }

VerifierResult result_with_tail(const Verifier& verifier, const LeafCache& cache) {
  if (!cache.partial) return verifier.result();
  LineRead read = parse_line_body(cache.tail);
  const bool unreadable = read.placeholder();
  return verifier.result(std::move(read.row), unreadable);
}

}  // namespace seal
