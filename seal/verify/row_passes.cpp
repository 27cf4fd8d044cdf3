/*
 * Checks ledger rows one at a time, in ledger order, and adds what it finds to a list of problems.
 * The row, seq, state, gap and window steps share no state with one another: what a step must
 * remember of earlier rows sits in its own carry, so a run can stop after a row and go on later
 * from the same carry. The list functions turn parsed lines into views and run one step over them,
 * with the caller's carry or a fresh one. The JSON pair saves and restores the five carries, and a
 * saved state that cannot be read is refused.
 */
#include "seal/verify/row_passes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/note_path.h"
#include "seal/verify/cadence.h"

namespace seal {
using namespace codes;  // HEARTBEAT_FIELDS alone is the row field list; its code is codes::HEARTBEAT_FIELDS
namespace {

std::optional<std::string> text_path(const RowView& row) {
  const FieldView& p = row[Field::path];
  if (p.is_text()) return p.text();
  return std::nullopt;
}

// A value as found in a row: text in its quoted form, anything else as JSON. A view's bytes
// are already the store text form.
std::string shown(const FieldView& value) {
  if (value.is_text()) return seal::quoted(value.text());
  if (!value.present()) return "null";
  return std::string(value.raw());
}

std::string row_word(std::int64_t i) { return "row " + std::to_string(i) + ": "; }

Problem problem(const char* code, std::string message, std::optional<std::int64_t> index,
                std::optional<std::string> path = std::nullopt) {
  return Problem{std::move(message), index, std::move(path), code};
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? between : "") + parts[i];
  return out;
}

// Sets a kept text to a new value in the room it already has.
void keep_text(std::optional<std::string>& kept, std::string_view text) {
  if (kept)
    kept->assign(text);
  else
    kept.emplace(text);
}

// A kept JSON value set to a field as found: a text in the room the value already has.
void keep_value(Json& kept, const FieldView& value) {
  // The raw bytes may be copied only when the text holds no escape; any other value goes through
  // json(), which decodes it.
  if (value.plain_text() && kept.is_string())
    kept.get_ref<std::string&>().assign(value.inner());
  else
    kept = value.json();
}

// A kept string is compared as text, without building a JSON value. A text field never equals a
// kept value that is not a string, so that case ends before the field is parsed.
bool same_value(const FieldView& value, const Json& kept) {
  if (kept.is_string()) return value.text_is(kept.get_ref<const std::string&>());
  return !value.is_text() && value.json() == kept;
}

// The fields each kind requires, as the reader names them.
const std::vector<Field>& required(RowKind kind) {
  // Built once, on the first call, by matching each required name to its Field. The kind's number
  // is the index, so the eight known kinds must be numbered 0 to 7, and RowKind::other must not be
  // passed: row_step returns before it gets here with one.
  static const std::array<std::vector<Field>, 8> table = [] {
    std::array<std::vector<Field>, 8> t;
    for (std::size_t k = 0; k < 8; ++k)
      for (const std::string& name : required_fields(kind_word(static_cast<RowKind>(k))))
        for (std::size_t f = 0; f < static_cast<std::size_t>(Field::count_); ++f)
          if (field_key(static_cast<Field>(f)) == name) t[k].push_back(static_cast<Field>(f));
    return t;
  }();
  return table[static_cast<std::size_t>(kind)];
}

Json json_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }
Json json_or_null(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }

// row_step compares how many of these a heartbeat has with its number of members, so this list and
// seal::HEARTBEAT_FIELDS must name the same fields.
constexpr std::array<Field, 6> HEARTBEAT_KNOWN = {Field::ts,    Field::kind, Field::prev,
                                                  Field::chain, Field::seq,  Field::silence};

}  // namespace

// ---- pass 1: rows and chain ----

void row_step(RowsCarry& carry, const FedRow& fed, Problems& found) {
  // carry.want is the chain value this row's prev must repeat; null means there is nothing to
  // compare with, and the link check is skipped. Each way out of this function sets it for the
  // next row.
  const RowView& row = fed.row;
  const std::int64_t i = fed.index;
  // found may already hold problems of earlier rows, so the form check at the end compares sizes
  // to learn whether this row added one.
  const std::size_t before = found.size();
  // The row's path for a problem, copied only when there is a problem to carry it.
  const auto path = [&row] { return text_path(row); };
  const bool unreadable = fed.unreadable;

  // The timestamp comes before the kind and field checks, which can return early, so a row of
  // unknown kind or with missing fields still has its time judged and still becomes the one the
  // next row is compared with.
  if (!unreadable && row.has(Field::ts)) {
    const FieldView& ts = row[Field::ts];
    if (!row.ts_moment()) {
      found.push_back(problem(
          BAD_TS, row_word(i) + "ts " + shown(ts) + " is not a timestamp like 2026-10-17T09:00:00.000000Z", i, path()));
    } else {
      const std::string_view t = ts.inner();
      // Compared as text, which gives time order because the form has a fixed width and runs from
      // year to microsecond: 09:00:00.000000Z sorts before 09:00:00.000001Z. Equal times pass.
      if (carry.last_ts && t < carry.last_ts->second) {
        const auto& [j, tj] = *carry.last_ts;
        std::vector<std::string> fields;
        if (row.has(Field::name_space)) fields.push_back("namespace");
        if (row.has(Field::witnesses)) fields.push_back("witnesses");
        if (!fields.empty())
          found.push_back(problem(TS_ORDER_SWITCH,
                                  row_word(i) + "a switch row (it seals " + joined(fields, " and ") + ") dated " +
                                      std::string(t) + ", earlier than row " + std::to_string(j) + " before it (" + tj +
                                      "), so it could make its rule look in force for rows sealed before it",
                                  i, path()));
        else
          found.push_back(problem(TS_ORDER,
                                  row_word(i) + "dated " + std::string(t) + ", earlier than row " + std::to_string(j) +
                                      " before it (" + tj + ")",
                                  i, path()));
      }
      // Moves on even when this row was dated too early, so a row is measured against the last
      // valid timestamp before it, not the latest one seen: of 10:00, 09:00, 09:30 only the second
      // is reported. This must follow the messages above, since tj refers to the text overwritten
      // here.
      if (carry.last_ts) {
        carry.last_ts->first = i;
        carry.last_ts->second.assign(t);
      } else {
        carry.last_ts.emplace(i, std::string(t));
      }
    }
  }
  if (unreadable) {
    found.push_back(problem(ROW_UNREADABLE, row_word(i) + "not a readable row", i));
    // The chain value of this line is unknown, so the next row's prev cannot be held against it.
    carry.want = nullptr;
    return;
  }
  const RowKind kind = row.kind();
  if (kind == RowKind::other) {
    found.push_back(problem(UNKNOWN_KIND, row_word(i) + "unknown kind " + shown(row[Field::kind]), i));
    // The chain is kept although the row is not checked further, so the next row's link to it is
    // still tested. An absent chain is kept as null, which skips that test.
    keep_value(carry.want, row[Field::chain]);
    return;
  }
  const std::vector<Field>& needed = required(kind);
  bool all = true;
  // The first look only tests presence; the list of absent names is built when there is something
  // to report.
  for (Field f : needed) all = all && row.has(f);
  if (!all) {
    std::vector<std::string> absent;
    for (Field f : needed)
      if (!row.has(f)) absent.emplace_back(field_key(f));
    found.push_back(problem(MISSING_FIELDS, row_word(i) + "missing fields " + joined(absent, ", "), i));
    keep_value(carry.want, row[Field::chain]);
    return;
  }
  const FieldView& prev = row[Field::prev];
  const FieldView& chain = row[Field::chain];
  // Without both as text there is no link to compare and no chain value to compute, so the checks
  // stop here and the next row's link goes untested.
  if (!prev.is_text() || !chain.is_text()) {
    std::vector<std::string> names;
    if (!prev.is_text()) names.push_back("prev");
    if (!chain.is_text()) names.push_back("chain");
    found.push_back(problem(MISSING_FIELDS, row_word(i) + "missing fields " + joined(names, ", ") + " as text", i));
    carry.want = nullptr;
    return;
  }
  // A row marked sound_alone skips this type check and the chain value check further down. Its
  // link to the row before is still tested, as that depends on the carry and not on the row by
  // itself.
  if (auto typed = fed.sound_alone ? std::vector<std::string>() : type_problems(kind, row); !typed.empty())
    found.push_back(problem(
        MISSING_FIELDS, row_word(i) + "missing fields of the type the spec gives: " + joined(typed, "; "), i, path()));
  if (!carry.want.is_null() && !same_value(prev, carry.want)) {
    found.push_back(problem(CHAIN_BROKEN,
                            i == 0 ? std::string("row 0: chain broken, first row does not start from genesis")
                                   : row_word(i) + "chain broken, prev does not match row " + std::to_string(i - 1),
                            i, path()));
  }
  if (kind == RowKind::heartbeat) {
    std::size_t known = 0;
    for (Field f : HEARTBEAT_KNOWN) known += row.has(f) ? 1 : 0;
    // Equal counts mean there is no field beyond the known ones, without parsing the row whole. A
    // heartbeat with ts, kind, prev, chain, seq and one foreign field has 6 members but 5 known,
    // and only then is the JSON built to name the extra.
    if (row.members() != known) {
      std::vector<std::string> extra;
      const Json whole = row.json();
      for (auto it = whole.begin(); it != whole.end(); ++it)
        if (std::find_if(seal::HEARTBEAT_FIELDS.begin(), seal::HEARTBEAT_FIELDS.end(),
                         [&](const char* f) { return it.key() == f; }) == seal::HEARTBEAT_FIELDS.end())
          extra.push_back(it.key());
      std::sort(extra.begin(), extra.end());
      found.push_back(problem(codes::HEARTBEAT_FIELDS,
                              row_word(i) + "heartbeat carries fields it must not: " + joined(extra, ", "), i));
    } else if (row.has(Field::silence) && !row[Field::silence].text_is(SILENCE_BY_HEARTBEATS)) {
      found.push_back(
          problem(codes::HEARTBEAT_FIELDS,
                  row_word(i) + "heartbeat names a silence rule there is not: " + shown(row[Field::silence]), i));
    }
  }
  // A chain value handed in with the row is used as it is; otherwise it is computed from prev and
  // the row's text without its chain. The string is a named local because computed below is a view
  // that may point into it.
  const std::string computed_here =
      fed.chain || fed.sound_alone ? std::string() : chain_from(prev.text(), row.text_without_chain());
  const std::string_view computed = fed.chain ? *fed.chain : std::string_view(computed_here);
  if (!fed.sound_alone && !chain.text_is(computed))
    found.push_back(problem(CHAIN_VALUE, row_word(i) + "chain value does not match its contents", i, path()));
  // A path without escapes first gets the quick test; failing that is not yet a problem, as
  // path_text_problem then decides and gives the reason. Any other value goes through its JSON
  // form.
  if (is_note_kind(kind)) {
    const FieldView& p = row[Field::path];
    std::optional<std::string> why = p.plain_text()
                                         ? plainly_clean_path(p.inner()) ? std::nullopt : path_text_problem(p.inner())
                                         : row_path_problem(p.json());
    if (why) found.push_back(problem(BAD_PATH, row_word(i) + *why + ": " + shown(p), i));
  }
  // Reported only when nothing else is wrong with the row, so a row with a more telling problem
  // does not get this one on top.
  if (!fed.fixed && found.size() == before)
    found.push_back(problem(ROW_FORM, row_word(i) + "not written in the fixed text form the store writes", i, path()));
  // The chain as the row states it, not the computed one: a row whose contents do not match is
  // reported once, for itself, and the rows after it that link to its stated value are not
  // reported too.
  keep_value(carry.want, chain);
}

// ---- pass 2: seq ----

namespace {
// Reports a stretch of rows that are off by the same amount as one problem, placed at its first
// row. With first 5, seq 7 and after 2 it says that row 5 has seq 7 at position 5 and that 2 rows
// after it are off by the same amount. Does nothing when no run is open.
void close_run(SeqCarry& carry, Problems& found) {
  if (!carry.run) return;
  const SeqRun& run = *carry.run;
  std::string message = row_word(run.first) + "seq is " + std::to_string(run.seq) + ", but the row is at position " +
                        std::to_string(run.first);
  if (run.after == 1) message += ", and 1 row after it is off by the same amount";
  if (run.after > 1) message += ", and " + std::to_string(run.after) + " rows after it are off by the same amount";
  found.push_back(problem(SEQ_MISMATCH, std::move(message), run.first, run.path));
  carry.run.reset();
}
}  // namespace

void seq_step(SeqCarry& carry, const FedRow& fed, Problems& found) {
  const RowView& row = fed.row;
  if (fed.unreadable) {
    // Counted until the next row with a whole seq, which uses the count and then clears it.
    ++carry.unreadable;
    return;
  }
  const FieldView& field = row[Field::seq];
  // A row without a seq leaves the carry as it was: it neither ends a run nor clears the count of
  // unreadable lines.
  if (!field.present()) return;
  if (!field.whole()) {
    found.push_back(problem(SEQ_MISMATCH, row_word(fed.index) + "seq " + shown(field) + " is not a whole number",
                            fed.index, text_path(row)));
    return;
  }
  // A whole number past the signed range wraps, as the JSON library's reading of it did.
  std::int64_t seq;
  if (auto small = field.as_int64())
    seq = *small;
  else
    seq = static_cast<std::int64_t>(field.json().get<std::uint64_t>());
  // The subtraction below is done unsigned so that it cannot overflow, and so that a larger offset
  // wraps to a huge number and fails the test. With a carried offset of 0 and 2 unreadable lines,
  // offsets 0, -1 and -2 are accepted; -3 gives 3, which is too many, and 1 wraps.
  const std::int64_t d = seq_offset(seq, fed.index);
  // The unreadable lines just before may have held the rows that are missing: an offset
  // smaller by at most their count is the same run going on.
  if (carry.unreadable > 0 && static_cast<std::uint64_t>(carry.offset) - static_cast<std::uint64_t>(d) <=
                                  static_cast<std::uint64_t>(carry.unreadable)) {
    close_run(carry, found);
    // The new offset becomes the expected one with no run opened, so later rows with the same
    // offset are quiet as well.
    carry.offset = d;
    carry.unreadable = 0;
    return;
  }
  carry.unreadable = 0;
  if (d == carry.offset) {
    if (carry.run) ++carry.run->after;
    return;
  }
  // The offset changed, so the run so far is reported and a new one starts at this row. An offset
  // of 0 means the rows are back in place: the old run ends and none is opened.
  carry.offset = d;
  close_run(carry, found);
  if (d != 0) carry.run = SeqRun{fed.index, 0, seq, text_path(row)};
}

// A run is reported when it ends, so one that lasts to the final row is reported only by this
// call, made once after the last row.
void seq_finish(SeqCarry& carry, Problems& found) { close_run(carry, found); }

// ---- pass 3: pause and note state ----

void state_step(StateCarry& carry, const FedRow& fed, Problems& found) {
  const RowView& row = fed.row;
  const std::int64_t i = fed.index;
  const bool unreadable = fed.unreadable;
  const bool note = !unreadable && row.note();
  const RowKind kind = row.kind();
  // The first time batch is a stretch of adopted rows without a reason field. Until the first of
  // them, rows that are not of a note do not end it; after that, whatever else comes does, an
  // unreadable line included. In heartbeat, adopted, adopted, heartbeat, adopted, the last one is
  // outside the batch and needs a reason.
  const bool bare = note && kind == RowKind::adopted && !row.has(Field::reason);
  if (bare) {
    carry.adopted_seen = true;
  } else if (carry.adopted_seen || note) {
    carry.adopting = false;
  }
  // Comes after the batch step because an unreadable line can end the batch; it changes nothing
  // else here.
  if (unreadable) return;
  if (kind == RowKind::pause) {
    if (carry.paused) found.push_back(problem(PAUSE_TWICE, row_word(i) + "pause while already paused", i));
    if (!has_reason(row[Field::reason]))
      found.push_back(problem(PAUSE_NO_REASON, row_word(i) + "pause has no reason", i));
    // A second pause is reported but does not replace the reason, so synced rows are held against
    // the reason of the pause that began the stretch.
    if (!carry.paused) {
      const FieldView& r = row[Field::reason];
      carry.reason = r.is_text() ? std::optional<std::string>(r.text()) : std::nullopt;
    }
    carry.paused = true;
    return;
  }
  if (kind == RowKind::resume) {
    if (!carry.paused) found.push_back(problem(RESUME_NOT_PAUSED, row_word(i) + "resume while not paused", i));
    carry.paused = false;
    carry.reason.reset();
    return;
  }
  if (kind == RowKind::heartbeat) {
    if (carry.paused) found.push_back(problem(HEARTBEAT_IN_PAUSE, row_word(i) + "heartbeat while paused", i));
    return;
  }
  if (!note) return;
  const FieldView& path_field = row[Field::path];
  // The path itself; decoded into a string only when it holds an escape.
  const std::string decoded = path_field.plain_text() ? std::string() : path_field.text();
  // p may point into decoded or into the row, so both must outlive its use.
  const std::string_view p = path_field.plain_text() ? path_field.inner() : std::string_view(decoded);
  // The start of every sentence below; made only when one is needed.
  const auto at = [&] { return row_word(i) + std::string(p) + ": "; };
  const auto owned = [&] { return std::string(p); };
  const bool unsealed = row[Field::unsealed].truthy();
  // The place where the note's latest chain value is kept, or null when it has no earlier row. The
  // feeder's note entry saves the lookup when there is one. keep_chain overwrites this value, so
  // names_newest must be asked before it.
  Json* newest = fed.note != nullptr ? fed.note->chain : carry.chain_index.find(carry.last_chain, p);
  const bool earlier = newest != nullptr;
  const auto names_newest = [&] {
    return earlier && row.has(Field::corrects) && same_value(row[Field::corrects], *newest);
  };
  const auto keep_chain = [&] {
    if (earlier) {
      keep_value(*newest, row[Field::chain]);
    } else {
      Json& added = carry.chain_index.add(carry.last_chain, p, row[Field::chain].json());
      // The note entry remembers the place, so the note's next row finds its chain without a
      // lookup; the added value must therefore stay where it is.
      if (fed.note != nullptr) fed.note->chain = &added;
    }
  };
  // A synced row returns before wait_step: it neither starts nor ends a wait, so the note still
  // needs a correction after the pause. Its link to the previous row is checked inside and outside
  // a pause alike.
  if (kind == RowKind::synced) {
    if (!carry.paused) {
      found.push_back(problem(SYNC_OUTSIDE_PAUSE,
                              at() + "synced row outside a pause, an edit made outside the store is sealed outside a "
                                     "pause only by a correction with a reason",
                              i, owned()));
    } else {
      if (!unsealed)
        found.push_back(problem(UNSEALED_MARK, at() + "unsealed mark is wrong for a row inside a pause", i, owned()));
      const FieldView& r = row[Field::reason];
      // When the pause gave no reason as text, there is nothing to match, and each synced row in
      // it is reported.
      if (!has_reason(r) || !carry.reason || !r.text_is(*carry.reason))
        found.push_back(
            problem(SYNC_REASON, at() + "synced row does not give the reason of the pause it is in", i, owned()));
    }
    if (!names_newest())
      found.push_back(problem(CORRECTION_LINK, at() + "synced row does not name the note's previous row", i, owned()));
    keep_chain();
    return;
  }
  if (unsealed != carry.paused)
    found.push_back(problem(
        UNSEALED_MARK, at() + "unsealed mark is wrong for a row " + (carry.paused ? "inside" : "outside") + " a pause",
        i, owned()));
  const bool corrects = kind == RowKind::correction || kind == RowKind::removed;
  if (kind == RowKind::adopted) {
    if (earlier) {
      // A reason field that is there but empty or not text does not make the row bare, so it is
      // reported even within the first time batch.
      found.push_back(problem(ADOPT_AFTER_ROW,
                              at() + "adopted, but the note already has a row, so its history before this row is known",
                              i, owned()));
    } else if (!has_reason(row[Field::reason]) && !(bare && carry.adopting)) {
      found.push_back(problem(
          ADOPT_WITHOUT_REASON,
          at() + "adopted " +
              (bare ? "with no reason after the first time batch, so a file found later was sealed without saying why"
                    : "with a reason that is empty or not text"),
          i, owned()));
    }
  } else if (corrects) {
    const std::string w = kind == RowKind::correction ? "correction" : "removed row";
    if (!has_reason(row[Field::reason]))
      found.push_back(problem(CORRECTION_NO_REASON, at() + w + " has no reason", i, owned()));
    if (!earlier)
      found.push_back(problem(CORRECTION_LINK,
                              at() + w + ", but the note has no earlier row, so the row it corrects does not exist", i,
                              owned()));
    else if (!names_newest())
      found.push_back(problem(CORRECTION_LINK, at() + w + " does not name the note's previous row", i, owned()));
  }
  // wait_step must run for corrections too, since it clears the wait, so it comes first in the
  // condition. With an unsealed row 12 and a resume at 13, a plain write at 14 is reported and
  // names row 12; a write at 15 is not, because the wait ended at 14. A correction at 14 ends it
  // with no problem.
  if (const std::optional<std::int64_t> started = wait_step(carry.waiting, p, i, unsealed); started && !corrects)
    found.push_back(problem(PLAIN_RESEAL,
                            at() + "sealed again by a plain write after the unsealed row " + std::to_string(*started) +
                                ", only a correction with a reason may seal an edit made while paused",
                            i, owned()));
  // Last, so that the link checks above saw the previous row's chain and not this row's own.
  keep_chain();
}

// Starts a wait on an unsealed row, and on a sealed one ends it and returns the index where it
// began, or none if the note was not waiting.
std::optional<std::int64_t> wait_step(std::map<std::string, std::int64_t>& waiting, std::string_view path,
                                      std::int64_t index, bool unsealed) {
  if (unsealed) {
    // emplace leaves an existing entry alone, so the index stays that of the first unsealed row
    // when several follow one another.
    waiting.emplace(std::string(path), index);
    return std::nullopt;
  }
  // Spares making a string for the lookup in the common case that no note waits.
  if (waiting.empty()) return std::nullopt;
  const auto w = waiting.find(std::string(path));
  if (w == waiting.end()) return std::nullopt;
  const std::int64_t started = w->second;
  waiting.erase(w);
  return started;
}

// ---- pass 4: silence ----

double SilenceLimit::seconds() {
  // Worked out on first use and then kept, so a run with nothing to judge does not look up a
  // cadence. A given cadence goes before the setting. The limit is twice the cadence: 3600 gives
  // 7200 seconds.
  if (!limit_)
    limit_ = 2.0 * static_cast<double>(cadence_ ? judged_cadence(Json(*cadence_)) : cadence_from_setting(setting_));
  return *limit_;
}

namespace {
// The moment a kept timestamp names, read once.
Moment moment_of(const std::optional<std::string>& text, std::optional<Moment>& cached) {
  // The text must be set when the cache is empty. That happens after carry_from_json, which
  // restores the texts but not their moments.
  if (!cached) cached = parse_ts(*text);
  return *cached;
}
// Moments count in microseconds: a difference of 90000000 is 90 seconds.
double seconds_from(Moment from, Moment to) { return static_cast<double>((to - from).count()) / 1e6; }
}  // namespace

// Reduces the row to the few facts the timing needs and hands them to the other gap_step. A row
// without a valid timestamp leaves at empty and so takes no part in the timing. facts.ts is a view
// into the row, good for this call.
void gap_step(GapCarry& carry, const FedRow& fed, SilenceLimit& limit, Problems& found) {
  const RowView& row = fed.row;
  const bool readable = !fed.unreadable;
  GapFacts facts;
  facts.kind = row.kind();
  facts.readable = readable;
  if (readable && row.ts_moment()) {
    facts.ts = row[Field::ts].inner();
    facts.at = *row.ts_moment();
  }
  facts.by_beats = readable && facts.kind == RowKind::heartbeat && row[Field::silence].text_is(SILENCE_BY_HEARTBEATS);
  facts.exempting = readable && facts.kind == RowKind::pause && has_reason(row[Field::reason]);
  gap_step(carry, fed.index, facts, limit, found);
}

void gap_step(GapCarry& carry, std::int64_t index, const GapFacts& row, SilenceLimit& limit, Problems& found) {
  const bool readable = row.readable;
  const RowKind kind = row.kind;
  const bool heartbeat = readable && kind == RowKind::heartbeat;
  // Nothing is timed before the first heartbeat; from that row on, silence is measured from beat,
  // the last row that counted as a sign of life.
  if (!carry.first && heartbeat) carry.first = index;
  if (carry.first) {
    const bool has_ts = row.at.has_value();
    if (has_ts) {
      const std::string_view t = row.ts;
      const Moment at = *row.at;
      if (!carry.beat) {
        carry.beat.emplace(t);
        carry.beat_at = at;
      }
      if (!carry.paused) {
        const Moment beat = moment_of(carry.beat, carry.beat_at);
        double count = seconds_from(beat, at);
        carry.longest = std::max(carry.longest, count);
        double before = carry.last ? seconds_from(beat, moment_of(carry.last, carry.last_at)) : 0.0;
        // One silence is reported once, at the row that first crosses the limit. With a limit of
        // 7200 seconds and rows 5000, 8000 and 9000 seconds after a beat that none of them moves,
        // the row at 8000 is reported as the one before was within the limit, and the row at 9000
        // is not.
        double lim = limit.seconds();
        if (count > lim && before <= lim)
          found.push_back(
              problem(SILENT_GAP, "sealer was silent from " + *carry.beat + " to " + std::string(t), index));
      }
      keep_text(carry.last, t);
      carry.last_at = at;
    }
    if (heartbeat && row.by_beats) carry.by_beat = true;
    // Until a heartbeat names the silence rule, a timed row of whatever kind moves the beat.
    // Afterwards just heartbeats and resumes do, so other rows no longer hide that heartbeats
    // stopped. A resume still counts, or the time spent paused would be charged to the rows after
    // it.
    if (has_ts && !(carry.by_beat && !heartbeat && kind != RowKind::resume)) {
      keep_text(carry.beat, row.ts);
      carry.beat_at = *row.at;
    }
  }
  // Changed after the timing, so silence leading up to the pause row is still judged and the
  // stretch that ends at the resume row is not. A pause without a reason exempts nothing.
  if (readable && kind == RowKind::pause && row.exempting) carry.paused = true;
  if (readable && kind == RowKind::resume) carry.paused = false;
}

// ---- windows ----

void windows_step(WindowsCarry& carry, const FedRow& fed) {
  const RowView& row = fed.row;
  if (fed.unreadable) return;
  const RowKind kind = row.kind();
  if (kind == RowKind::pause) {
    // A pause inside an open window is ignored, and the window keeps its first start and reason.
    // Pause at 10, note rows at 11 and 12 and resume at 13 give start 10, end 13 and 2 writes.
    if (!carry.open) {
      const FieldView& r = row[Field::reason];
      carry.open = Window{fed.index, std::nullopt, 0,
                          r.is_text() ? r.text() : (r.type() == ValueType::null || !r.present() ? "" : shown(r))};
    }
  } else if (kind == RowKind::resume) {
    if (carry.open) {
      carry.open->end = fed.index;
      carry.closed.push_back(std::move(*carry.open));
      carry.open.reset();
    }
  } else if (carry.open && row.note()) {
    ++carry.open->writes;
  }
}

// Works on a copy, so it can be asked in mid-run; a window still open comes last and has no end.
std::vector<Window> windows_of(const WindowsCarry& carry) {
  std::vector<Window> out = carry.closed;
  if (carry.open) out.push_back(*carry.open);
  return out;
}

// ---- over lists of rows ----

namespace {
// The rows' own views; an unreadable line's is an empty row.
std::vector<RowView> views_of(const std::vector<LedgerLine>& rows) {
  // Static because the returned views point into it after this function has returned. The other
  // views point into rows, which must outlive them.
  static const OwnedRow empty{Json()};
  std::vector<RowView> out;
  out.reserve(rows.size());
  for (const LedgerLine& line : rows) out.push_back(line.row ? line.row->view() : empty.view());
  return out;
}

FedRow fed_row(std::int64_t index, const std::vector<LedgerLine>& rows, const std::vector<RowView>& views,
               std::size_t k, bool fixed = true) {
  FedRow fed{index, views[k], fixed};
  fed.unreadable = !rows[k].readable();
  return fed;
}
}  // namespace

// A given carry is continued and updated in place, and first is the ledger index of rows[0]. The
// indexes in odd are ledger indexes too, not places in this list; they mark the rows not in the
// fixed text form.
Problems row_problems(const std::vector<LedgerLine>& rows, std::int64_t first, RowsCarry* carry,
                      const std::set<std::int64_t>& odd) {
  RowsCarry own;
  RowsCarry& c = carry ? *carry : own;
  Problems found;
  const std::vector<RowView> views = views_of(rows);
  for (std::size_t k = 0; k < views.size(); ++k) {
    std::int64_t i = first + static_cast<std::int64_t>(k);
    row_step(c, fed_row(i, rows, views, k, !odd.count(i)), found);
  }
  return found;
}

Problems seq_problems(const std::vector<LedgerLine>& rows, std::int64_t first, SeqCarry* carry) {
  SeqCarry own;
  SeqCarry& c = carry ? *carry : own;
  Problems found;
  const std::vector<RowView> views = views_of(rows);
  for (std::size_t k = 0; k < views.size(); ++k)
    seq_step(c, fed_row(first + static_cast<std::int64_t>(k), rows, views, k), found);
  // With a caller's carry the run may go on in the next list, so it stays open, and the caller
  // must call seq_finish after the last one.
  if (!carry) seq_finish(c, found);
  // A run is reported when it ends, after problems of rows inside it: a run from row 3 with a seq
  // that is not a number at row 5 is found as 5, 3 and sorted to 3, 5.
  std::stable_sort(found.begin(), found.end(), [](const Problem& a, const Problem& b) { return a.index < b.index; });
  return found;
}

Problems state_problems(const std::vector<LedgerLine>& rows, std::int64_t first, StateCarry* carry) {
  StateCarry own;
  StateCarry& c = carry ? *carry : own;
  Problems found;
  const std::vector<RowView> views = views_of(rows);
  for (std::size_t k = 0; k < views.size(); ++k)
    state_step(c, fed_row(first + static_cast<std::int64_t>(k), rows, views, k), found);
  return found;
}

Problems gap_problems(const std::vector<LedgerLine>& rows, std::optional<std::int64_t> cadence, std::int64_t first,
                      GapCarry* carry) {
  GapCarry own;
  GapCarry& c = carry ? *carry : own;
  SilenceLimit limit(cadence);
  Problems found;
  const std::vector<RowView> views = views_of(rows);
  for (std::size_t k = 0; k < views.size(); ++k)
    gap_step(c, fed_row(first + static_cast<std::int64_t>(k), rows, views, k), limit, found);
  return found;
}

std::vector<Window> windows(const std::vector<LedgerLine>& rows, std::int64_t first, WindowsCarry* carry) {
  WindowsCarry own;
  WindowsCarry& c = carry ? *carry : own;
  const std::vector<RowView> views = views_of(rows);
  for (std::size_t k = 0; k < views.size(); ++k)
    windows_step(c, fed_row(first + static_cast<std::int64_t>(k), rows, views, k));
  // With a caller's carry this includes the windows closed in earlier lists, not just those of
  // these rows.
  return windows_of(c);
}

// Starts at row 0 with fresh carries. The seq problems follow the row problems as a block; the two
// are not merged by index.
Problems chain_problems(const std::vector<LedgerLine>& rows, const std::set<std::int64_t>& odd) {
  Problems out = row_problems(rows, 0, nullptr, odd);
  Problems seq = seq_problems(rows);
  out.insert(out.end(), seq.begin(), seq.end());
  return out;
}

// ---- the carried state as JSON ----

Json to_json(const Carry& c) {
  // The arrays have no names for their members, so their order here must match the positions
  // carry_from_json reads.
  Json last_ts = c.rows.last_ts ? Json::array({c.rows.last_ts->first, c.rows.last_ts->second}) : Json();
  Json run = c.seq.run
                 ? Json::array({c.seq.run->first, c.seq.run->after, c.seq.run->seq, json_or_null(c.seq.run->path)})
                 : Json();
  Json last_chain = Json::object();
  for (const auto& [p, chain] : c.state.last_chain) last_chain[p] = chain;
  Json waiting = Json::object();
  for (const auto& [p, i] : c.state.waiting) waiting[p] = i;
  // A whole number of seconds is written as an integer, 7200 and not 7200.0, while 90.5 stays a
  // fraction. The bound keeps to the range where a double holds whole numbers exactly.
  Json longest = c.gap.longest == std::floor(c.gap.longest) && std::abs(c.gap.longest) < 9e15
                     ? Json(static_cast<std::int64_t>(c.gap.longest))
                     : Json(c.gap.longest);
  Json closed = Json::array();
  // A closed window has its end set before windows_step stores it, so it can be read here
  // unchecked. An open one has none and is written with three members instead of four.
  for (const Window& w : c.windows.closed) closed.push_back(Json::array({w.start, *w.end, w.writes, w.reason}));
  Json open =
      c.windows.open ? Json::array({c.windows.open->start, c.windows.open->writes, c.windows.open->reason}) : Json();
  return Json{
      {"rows", {{"want", c.rows.want}, {"last_ts", last_ts}}},
      {"seq", {{"offset", c.seq.offset}, {"unreadable", c.seq.unreadable}, {"run", run}}},
      {"state",
       {{"paused", c.state.paused},
        {"reason", json_or_null(c.state.reason)},
        {"last_chain", last_chain},
        {"waiting", waiting},
        {"adopting", c.state.adopting},
        {"adopted_seen", c.state.adopted_seen}}},
      {"gap",
       {{"first", json_or_null(c.gap.first)},
        {"last", json_or_null(c.gap.last)},
        {"beat", json_or_null(c.gap.beat)},
        {"by_beat", c.gap.by_beat},
        {"paused", c.gap.paused},
        {"longest", longest}}},
      {"windows", {{"closed", closed}, {"open", open}}},
  };
}

Carry carry_from_json(const Json& s) {
  try {
    Carry c;
    const Json& rows = s.at("rows");
    c.rows.want = rows.at("want");
    // at() goes first because it throws on a missing key, while [] on a const value needs the key
    // to be there.
    if (!rows.at("last_ts").is_null())
      c.rows.last_ts = {rows["last_ts"].at(0).get<std::int64_t>(), rows["last_ts"].at(1).get<std::string>()};
    const Json& seq = s.at("seq");
    c.seq.offset = seq.at("offset").get<std::int64_t>();
    c.seq.unreadable = seq.at("unreadable").get<std::int64_t>();
    if (!seq.at("run").is_null()) {
      const Json& r = seq["run"];
      c.seq.run = SeqRun{r.at(0).get<std::int64_t>(), r.at(1).get<std::int64_t>(), r.at(2).get<std::int64_t>(),
                         r.at(3).is_null() ? std::nullopt : std::optional<std::string>(r[3].get<std::string>())};
    }
    const Json& st = s.at("state");
    c.state.paused = st.at("paused").get<bool>();
    if (!st.at("reason").is_null()) c.state.reason = st["reason"].get<std::string>();
    for (const auto& [p, chain] : st.at("last_chain").items()) c.state.last_chain[p] = chain;
    for (const auto& [p, i] : st.at("waiting").items()) c.state.waiting[p] = i.get<std::int64_t>();
    c.state.adopting = st.at("adopting").get<bool>();
    c.state.adopted_seen = st.at("adopted_seen").get<bool>();
    const Json& g = s.at("gap");
    if (!g.at("first").is_null()) c.gap.first = g["first"].get<std::int64_t>();
    if (!g.at("last").is_null()) c.gap.last = g["last"].get<std::string>();
    if (!g.at("beat").is_null()) c.gap.beat = g["beat"].get<std::string>();
    c.gap.by_beat = g.at("by_beat").get<bool>();
    c.gap.paused = g.at("paused").get<bool>();
    // The one member that may be absent; it then counts as 0.
    c.gap.longest = g.contains("longest") ? g["longest"].get<double>() : 0.0;
    const Json& w = s.at("windows");
    for (const Json& x : w.at("closed"))
      c.windows.closed.push_back(Window{x.at(0).get<std::int64_t>(), x.at(1).get<std::int64_t>(),
                                        x.at(2).get<std::int64_t>(), x.at(3).get<std::string>()});
    if (!w.at("open").is_null()) {
      const Json& o = w["open"];
      c.windows.open =
          Window{o.at(0).get<std::int64_t>(), std::nullopt, o.at(1).get<std::int64_t>(), o.at(2).get<std::string>()};
    }
    return c;
  } catch (const Json::exception& e) {
    // A missing key or a value of the wrong type ends here as one refusal, so the caller never
    // gets a half-filled carry.
    throw Refused(std::string("the carried verify state cannot be read: ") + e.what());
  }
}

}  // namespace seal
