#pragma once
// The store's verifier: runs every row pass once per row as the ledger is read, keeps what
// each pass carries from row to row, the newest row of every note and the rows grouped by
// day, and hands out what it found. Its carried state is plain JSON (state()), which a
// checkpoint keeps and a later verifier goes on from (carried()).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/store/day_folds.h"
#include "seal/verify/row_passes.h"
#include "seal/verify/switch_pass.h"

namespace seal {

// A note's newest row, as the file checks need it.
struct NoteTip {
  std::int64_t index = 0;
  Json sha256;  // as found
  Json size;    // as found
  bool unsealed = false;
  bool synced = false;
  bool removed = false;
  bool operator==(const NoteTip&) const = default;
};
using NoteTips = std::map<std::string, NoteTip, std::less<>>;

// What the verifier hands to the rest of verify.
struct VerifierResult {
  Problems rows;  // passes 1 to 4 and the switch pass, in report order
  std::vector<Window> windows;
  NoteTips last;
  Days days;
  std::int64_t size = 0;
  std::map<std::string, std::int64_t> waiting;
};

class Verifier {
 public:
  // cadence: the one silence is judged by, or none for the setting.
  explicit Verifier(std::optional<std::int64_t> cadence = std::nullopt);
  Verifier(const Verifier& other);
  Verifier& operator=(const Verifier&) = delete;

  // Goes on after count rows from a carried state (as state() gave it), the notes' newest
  // rows and the days; nothing found before counts.
  static Verifier carried(std::optional<std::int64_t> cadence, std::int64_t count, const Json& state, NoteTips last,
                          Days days, std::optional<SwitchPass> switch_pass = std::nullopt);

  // Feeds rows from index start, which must equal count() ("rows fed out of turn: <start>
  // after <count>"). odd: indexes of lines not in the fixed text form; chains: each row's
  // chain as computed from its bytes, where known.
  void feed(std::span<const LedgerLine> rows, const std::set<std::int64_t>& odd, std::int64_t start,
            std::span<const std::optional<std::string>> chains = {});
  // One row, the next in turn; unreadable: the line is not a row and row is not looked at.
  void feed_one(const Row& row, bool fixed, const std::string* chain = nullptr, bool unreadable = false);
  // The same for a row read as a view; chain as worked out from its bytes, where known;
  // sound_alone as FedRow has it.
  void feed_view(const RowView& row, bool fixed, std::optional<std::string_view> chain = std::nullopt,
                 bool unreadable = false, bool sound_alone = false, const PlainRow* plain = nullptr);

  // The same row's work in two halves that share nothing, so two threads may each take one
  // half of the same rows at once, each half in row order: the rows, seq and silence passes,
  // the switch rows and the days (half 0); the note state, windows and the notes' newest rows
  // (half 1), whose look-up of each note path is the heavier work. index is the row's place;
  // neither half counts it: after both halves of a
  // run of rows, counted(n) does. feed_view is both halves and the count, on one thread.
  static constexpr int HALVES = 2;
  // sound_alone: as FedRow has it.
  // plain: the row's facts where it is plain (PlainRow), which spare reading it again.
  void feed_half(int half, std::int64_t index, const RowView& row, bool fixed, std::optional<std::string_view> chain,
                 bool unreadable, bool sound_alone = false, const PlainRow* plain = nullptr);
  void counted(std::int64_t rows) { count_ += rows; }

  std::int64_t count() const { return count_; }
  const std::optional<std::int64_t>& cadence() const { return cadence_; }
  // With no cadence given: the cadence setting's text, read where this operation began.
  void use_cadence_setting(std::optional<std::string> text) { limit_.use_setting(std::move(text)); }
  // The carried state after the last row.
  Json state() const;
  // What was found; a last line without a line ending, when given, is judged on a copy as
  // one more row not in the fixed form, and changes nothing carried.
  // tail_unreadable: that last line is not a row and tail is not looked at.
  VerifierResult result(const std::optional<Row>& tail = std::nullopt, bool tail_unreadable = false) const;
  // The notes' newest rows as fed so far, without a copy.
  const NoteTips& tips() const { return last_; }
  // result() with no last line to judge, but without its copy of the notes' newest rows
  // (last is left empty), for a caller that reads them through tips().
  VerifierResult result_without_tips() const;

 private:
  VerifierResult gathered(bool with_tips) const;
  // Each half's work on a plain row from its facts alone, when what is carried lets it find
  // nothing there; false (and nothing changed) leaves the row to the full passes.
  bool plain_first(std::int64_t index, const PlainRow& row);
  bool plain_second(std::int64_t index, const PlainRow& row);
  // The row into its day's digest, where it has a day.
  void add_to_day(std::int64_t index, const RowView& row);

  std::optional<std::int64_t> cadence_;
  std::int64_t count_ = 0;
  Carry carry_;
  SilenceLimit limit_;
  Problems rows_found_, seq_found_, state_found_, gap_found_;
  SwitchPass switch_;
  NoteTips last_;
  PathIndex<NoteTip> tip_index_;  // over last_
  // Each note path's entries in carry_ and last_, so a row looks its path up once. Never
  // copied: a copy's maps are its own, and it fills this again as it is fed.
  std::map<std::string, NoteSlot, std::less<>> slots_;
  PathIndex<NoteSlot> slot_index_;  // over slots_
  Days days_;
};

}  // namespace seal
