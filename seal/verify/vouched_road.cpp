// The vouched road of verify since a checkpoint: the rows before the checkpoint are read once
// in pieces, hashed, scanned for switch rows by byte search and dropped; only the newest day's
// bytes stay, and only the tip is parsed. The rows after it are parsed once, for the verifier
// and the tree together, and the answer is built from the same checks a full verify runs.
#include <algorithm>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/evidence/pin_checks.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/carried_days.h"
#include "seal/store/leaf_cache.h"
#include "seal/tree/frontier.h"
#include "seal/tree/proofs.h"
#include "seal/verify/cadence.h"
#include "seal/verify/fold_checks.h"
#include "seal/verify/key_lines.h"
#include "seal/verify/note_checks.h"
#include "seal/verify/row_facts.h"
#include "seal/verify/since_parts.h"

namespace seal::since {
namespace {

// Feeds the rows after the checkpoint to the carried verifier and the carried days at once.
class ResumedFeed : public LineVerifier {
 public:
  ResumedFeed(Verifier& verifier, CarriedDays& days) : verifier_(verifier), days_(days) {}
  std::int64_t count() const override { return verifier_.count(); }
  void feed(std::vector<FedLine>& batch, std::int64_t start) override {
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const FedLine& line = batch[k];
      days_.add(start + static_cast<std::int64_t>(k), line.row);
      verifier_.feed_one(line.row, !line.odd, line.chain ? &*line.chain : nullptr, line.unreadable);
    }
  }

 private:
  Verifier& verifier_;
  CarriedDays& days_;
};

// The ledger as the checkpoint and the bytes after it show it: the tip from the kept bytes,
// every row after the checkpoint, and the cut-off last line; nothing else before it.
struct LedgerAfter {
  std::int64_t size = 0;             // the checkpoint's rows
  std::string tip;                   // the tip's line
  std::string fresh;                 // the complete lines after the checkpoint
  std::vector<std::int64_t> starts;  // where each of them starts within fresh
  std::string tail;                  // a last line without a line ending
  bool partial = false;

  std::int64_t complete() const { return size + static_cast<std::int64_t>(starts.size()); }
  std::int64_t total() const { return complete() + (partial ? 1 : 0); }

  LedgerLine row(std::int64_t i) const {
    if (i < 0 || i >= total()) throw std::out_of_range("there is no row " + std::to_string(i));
    if (i == complete()) return row_of_line(tail);
    if (i >= size) {
      const auto k = static_cast<std::size_t>(i - size);
      const std::size_t from = static_cast<std::size_t>(starts[k]);
      const std::size_t to = k + 1 < starts.size() ? static_cast<std::size_t>(starts[k + 1]) : fresh.size();
      return row_of_line(std::string_view(fresh).substr(from, to - from));
    }
    if (i == size - 1) return row_of_line(tip);
    throw NeedRows("row " + std::to_string(i) + " lies before the checkpoint");
  }
};

// Finds the switch rows among the bytes before the checkpoint by a byte search for their keys,
// so only those lines are parsed; every other line is only counted.
class SwitchScan {
 public:
  explicit SwitchScan(SwitchPass& pass) : pass_(pass) {}

  // The ledger's bytes in order, cut anywhere.
  void read(std::string_view piece) {
    if (!unfinished_.empty()) {
      const std::size_t lf = piece.find('\n');
      if (lf == std::string_view::npos) {
        unfinished_.append(piece);
        return;
      }
      unfinished_.append(piece.substr(0, lf + 1));
      lines(unfinished_);
      unfinished_.clear();
      piece.remove_prefix(lf + 1);
    }
    const std::size_t end = piece.rfind('\n');
    if (end == std::string_view::npos) {
      unfinished_.assign(piece);
      return;
    }
    lines(piece.substr(0, end + 1));
    unfinished_.assign(piece.substr(end + 1));
  }

 private:
  // Complete lines: each holding a quoted switch key is handed to the pass.
  void lines(std::string_view bytes) {
    std::int64_t count = 0;
    for (const KeyLine& line : switch_key_lines(bytes, count))
      pass_.row(index_ + line.index, row_of_line(bytes.substr(line.start, line.end - line.start)).json());
    index_ += count;
  }

  SwitchPass& pass_;
  std::string unfinished_;
  std::int64_t index_ = 0;
};

// Up to size bytes from the ledger into buffer, reused from piece to piece; fewer only at the
// file's end. No file reads as no bytes.
std::string_view read_piece(const UniqueFd& fd, std::string& buffer, std::size_t size) {
  if (!fd) return {};
  if (buffer.size() < size) buffer.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const IoResult r = read_some(fd.get(), buffer.data() + got, size - got);
    if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "cannot read the ledger");
    if (r.bytes == 0) break;
    got += r.bytes;
  }
  return std::string_view(buffer.data(), got);
}

bool vouching_fails(const Problems& found) {
  for (const Problem& p : found)
    if (p.code == codes::PIN_UNREADABLE || p.code == codes::PIN_DISAGREES || p.code == codes::PIN_MISDATED ||
        p.code == codes::NO_PINS)
      return true;
  return false;
}

}  // namespace

Outcome vouched_road(Run& run, const PinsRead& pins, const PinEntry& vouching) {
  StoreCore& store = run.store;
  const Json& cp = run.loaded->object;
  const Numbers num = numbers_of(cp);
  const std::filesystem::path& folder = *run.options.against_pins;
  auto hold = store.locked();

  // 1. The pins it compared are still there.
  check_pins_seen(cp, folder, pins.files);
  // 2. A checkpoint of rows keeps its newest day.
  const Json& open = cp["days"]["open"];
  if (num.size > 0 && open.is_null())
    throw CheckpointMismatch("row count", "the checkpoint keeps no newest day for its rows");
  const std::int64_t open_offset = open.is_null() ? 0 : open["offset"].get<std::int64_t>();
  const std::int64_t keep_from = open_offset == 0 ? 0 : open_offset - 1;

  // 3. The prefix, in pieces: hashed, scanned for switch rows, the newest day's bytes kept.
  UniqueFd fd = open_ledger_to_read(store.ledger());
  Sha256 prefix;
  SwitchPass switches;
  SwitchScan scan(switches);
  std::string kept;
  std::string buffer;
  std::int64_t read = 0;
  while (read < num.bytes) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(num.bytes - read, LEDGER_PIECE_BYTES));
    const std::string_view piece = read_piece(fd, buffer, want);
    if (piece.empty())
      throw CheckpointMismatch("prefix bytes", "the ledger is shorter than the " + std::to_string(num.bytes) +
                                                   " bytes the checkpoint covered");
    prefix.update(piece);
    scan.read(piece);
    const std::int64_t end = read + static_cast<std::int64_t>(piece.size());
    if (end > keep_from) kept.append(piece, static_cast<std::size_t>(std::max<std::int64_t>(0, keep_from - read)));
    read = end;
  }
  if (to_hex(Sha256(prefix).finish()) != num.sha256)
    throw CheckpointMismatch("prefix bytes", "the first " + std::to_string(num.bytes) +
                                                 " bytes of the ledger no longer hash to the value the checkpoint "
                                                 "recorded, so a row before row " +
                                                 std::to_string(num.size) + " changed");
  std::string rest;
  while (fd) {
    const std::string_view piece = read_piece(fd, buffer, LEDGER_PIECE_BYTES);
    if (piece.empty()) break;
    rest += piece;
  }

  // 4. The kept bytes start and end where rows do, and the tip is the row described.
  LedgerAfter after;
  after.size = num.size;
  if (num.size > 0) {
    if (open_offset != 0) {
      if (kept.empty() || kept.front() != '\n')
        throw CheckpointMismatch("row count", "the newest day the checkpoint kept does not start where a row starts");
      kept.erase(0, 1);
    }
    if (kept.empty() || kept.back() != '\n')
      throw CheckpointMismatch(
          "row count", "the first " + std::to_string(num.bytes) + " bytes of the ledger do not end where a row ends");
    const std::size_t tip_start = kept.rfind('\n', kept.size() - 2);
    after.tip = kept.substr(tip_start == std::string::npos ? 0 : tip_start + 1);
    const TipFacts tip = tip_facts(after.tip);
    const Json& rows_state = cp["state"]["rows"];
    if (tip.chain != rows_state["want"] || rows_state["last_ts"] != Json::array({num.size - 1, tip.ts}))
      throw CheckpointMismatch(
          "last row", "row " + std::to_string(num.size - 1) + " in the ledger is not the row the checkpoint describes");
  }

  // 5. A tighter cadence than the silence the checkpoint carries may find what it did not.
  const std::optional<std::string> setting = run.options.cadence ? std::nullopt : run.store.settings_or_unset().cadence;
  const std::int64_t judged =
      run.options.cadence ? std::min(*run.options.cadence, DEFAULT_CADENCE_SECONDS) : cadence_from_setting(setting);
  const Json& gap = cp["state"]["gap"];
  if (!gap["first"].is_null() && gap["longest"].get<double>() > 2.0 * static_cast<double>(judged)) throw Fallback();

  // 6. The carried days, verifier and tree.
  CarriedDays days(cp["days"], kept);
  Verifier verifier =
      Verifier::carried(run.options.cadence, num.size, cp["state"], tips_of(cp["last"]), Days{}, std::move(switches));
  if (!run.options.cadence) verifier.use_cadence_setting(setting);
  std::vector<std::string> edge;
  for (const Json& node : cp["frontier"]) edge.push_back(node.get<std::string>());
  FrontierTree tree(num.size, edge);
  if (tree.root() != num.head_root)
    throw CheckpointMismatch("head and consistency proof",
                             "the checkpoint's tree edge does not give its head of " + plural(num.size, "row"));

  // 7. The new lines, once each, for the verifier and the tree.
  const std::size_t last_lf = rest.rfind('\n');
  const std::size_t whole = last_lf == std::string::npos ? 0 : last_lf + 1;
  after.fresh = rest.substr(0, whole);
  ResumedFeed feed(verifier, days);
  std::vector<std::int64_t> offsets;
  feed_lines(&feed, after.fresh, num.bytes, &offsets, &tree);
  for (std::int64_t o : offsets) after.starts.push_back(o - num.bytes);
  std::optional<Row> tail;
  bool tail_unreadable = false;
  CarriedDays judged_days = days.copy();
  if (whole < rest.size()) {
    after.tail = rest.substr(whole);
    after.partial = true;
    const LineRead line = parse_line_body(after.tail);
    tree.append(leaf_of(line));
    tail = line.row;
    tail_unreadable = line.placeholder();
    judged_days.add(after.complete(), line.row);
  }

  // 8. The new head extends the checkpoint's.
  const std::int64_t total = after.total();
  if (!verify_consistency(num.size, num.head_root, total, tree.root(), tree.consistency_proof(num.size)))
    throw CheckpointMismatch("head and consistency proof",
                             "the current head of " + plural(total, "row") +
                                 " cannot be proven consistent with the checkpoint's head "
                                 "of " +
                                 plural(num.size, "row"));

  // 9. The vouching pin alone, in full, then everything a full verify reports.
  VerifierResult result = verifier.result(tail, tail_unreadable);
  PartsView view(
      total, [&after](std::int64_t i) { return after.row(i); }, tree, judged_days);
  const std::vector<FoldLine> folds = read_folds(store.folds);
  PinsRead alone;
  alone.entries.push_back(vouching);
  alone.files = {vouching.name};
  if (vouching_fails(pin_problems(view, folds, folder, PinCheckOptions{.pins = alone}))) throw Unvouched();
  if (!vouching.record || !vouching.record->root) throw Unvouched();
  if (store.leaves()) {
    // A store that keeps its tree across verifies compares the pin with its own tree too.
    const Tree& own = store.refresh_leaves();
    if (vouching.record->n > own.size() || own.root(vouching.record->n) != *vouching.record->root) throw Unvouched();
  }

  Outcome out;
  out.problems = std::move(result.rows);
  auto append = [&out](Problems more) { out.problems.insert(out.problems.end(), more.begin(), more.end()); };
  append(fold_problems(folds, judged_days));
  append(fold_odd_lines(store.folds));
  append(notes_folder_problems(store.notes));
  append(note_file_problems(store.notes, result));

  // 10. Pins this checkpoint settled count as compared where their files are unchanged.
  const Json& record = cp["pins"];
  const bool same_dir = record["dir"].is_string() && record["dir"] == real_path(folder).string();
  const std::string vouching_name = vouching.name;
  SettledAnswer settled = [&record, same_dir, vouching_name](const PinEntry& entry) {
    if (!same_dir || entry.name == vouching_name) return Settled{};
    const auto it = record["settled"].find(entry.name);
    if (it == record["settled"].end() || (*it)["sha256"] != entry.sha256) return Settled{};
    return Settled{.tip = true, .dated = (*it)["dated"].get<bool>()};
  };
  const Moment now = store.clock ? store.clock() : utc_now();
  append(
      pin_problems(view, folds, folder,
                   PinCheckOptions{.now = now, .max_age = run.options.max_pin_age, .pins = pins, .settled = settled}));

  // 11. The outcome.
  out.windows = result.windows;
  out.size = result.size;
  out.incremental = true;
  out.trusted = vouching.name;
  out.read_all = false;
  out.parsed = static_cast<std::int64_t>(after.starts.size()) + (after.partial ? 1 : 0) + (num.size > 0 ? 1 : 0);
  const std::string wording = "pin " + vouching.name + " records this checkpoint, so only the rows after it were read";
  if (!out.problems.empty()) {
    out.lines.push_back("checkpoint: " + wording + "; not advanced, verify found " +
                        plural(static_cast<std::int64_t>(out.problems.size()), "problem") + "; it stays at " +
                        plural(num.size, "row"));
    return out;
  }
  NewCheckpoint made;
  made.size = after.complete();
  made.bytes = num.bytes + static_cast<std::int64_t>(after.fresh.size());
  Sha256 carried_on = prefix;
  carried_on.update(after.fresh);
  made.sha256 = to_hex(carried_on.finish());
  made.root = tree.root(made.size);
  made.frontier = tree.frontier(made.size);
  made.state = verifier.state();
  made.last = last_json(result.last);
  made.days =
      days.keep([&offsets, &num](std::int64_t i) { return offsets.at(static_cast<std::size_t>(i - num.size)); });
  made.pins = next_pins_record(run, pins, made.size);
  decide_and_write(run, out, made, wording, run.options.replace, run.options.advance);
  return out;
}

}  // namespace seal::since
