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

const Json NULL_JSON;

const Json& field(const Row& row, const char* name) {
  auto it = row.find(name);
  return it == row.end() ? NULL_JSON : *it;
}

bool has(const Row& row, const char* name) { return row.find(name) != row.end(); }

bool unreadable(const Row& row) { return has(row, "_unreadable"); }

std::optional<std::string> text_path(const Row& row) {
  auto it = row.find("path");
  if (it != row.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// A value as found in a row: text in its quoted form, anything else as JSON.
std::string shown(const Json& value) {
  if (value.is_string()) return seal::quoted(value.get_ref<const std::string&>());
  try {
    return canonical(value);
  } catch (const std::invalid_argument&) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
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

bool kind_is(const Row& row, const char* kind) {
  auto it = row.find("kind");
  if (it == row.end()) return std::string_view(kind) == KIND_WRITE;
  return it->is_string() && it->get_ref<const std::string&>() == kind;
}

double seconds_between(const std::string& from, const std::string& to) {
  auto d = parse_ts(to) - parse_ts(from);
  return static_cast<double>(d.count()) / 1e6;
}

Json json_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }
Json json_or_null(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }

}  // namespace

// ---- pass 1: rows and chain ----

void row_step(RowsCarry& carry, const FedRow& fed, Problems& found) {
  const Row& row = fed.row;
  const std::int64_t i = fed.index;
  const std::size_t before = found.size();
  // The row's path for a problem, copied only when there is a problem to carry it.
  const auto path = [&row] { return text_path(row); };
  const bool placeholder = unreadable(row);

  if (!placeholder && has(row, "ts")) {
    const Json& ts = field(row, "ts");
    if (!valid_ts(ts)) {
      found.push_back(problem(
          BAD_TS, row_word(i) + "ts " + shown(ts) + " is not a timestamp like 2026-10-17T09:00:00.000000Z", i, path()));
    } else {
      const std::string& t = ts.get_ref<const std::string&>();
      if (carry.last_ts && t < carry.last_ts->second) {
        const auto& [j, tj] = *carry.last_ts;
        std::vector<std::string> fields;
        if (has(row, "namespace")) fields.push_back("namespace");
        if (has(row, "witnesses")) fields.push_back("witnesses");
        if (!fields.empty())
          found.push_back(problem(TS_ORDER_SWITCH,
                                  row_word(i) + "a switch row (it seals " + joined(fields, " and ") + ") dated " + t +
                                      ", earlier than row " + std::to_string(j) + " before it (" + tj +
                                      "), so it could make its rule look in force for rows sealed before it",
                                  i, path()));
        else
          found.push_back(problem(
              TS_ORDER,
              row_word(i) + "dated " + t + ", earlier than row " + std::to_string(j) + " before it (" + tj + ")", i,
              path()));
      }
      carry.last_ts = {i, t};
    }
  }
  if (placeholder) {
    found.push_back(problem(ROW_UNREADABLE, row_word(i) + "not a readable row", i));
    carry.want = nullptr;
    return;
  }
  const Json& kind_value = field(row, "kind");
  std::string kind = has(row, "kind") ? (kind_value.is_string() ? kind_value.get<std::string>() : "") : KIND_WRITE;
  if (!kind_value.is_null() && !kind_value.is_string()) kind.clear();
  if (has(row, "kind") && (!kind_value.is_string() || !is_kind(kind))) {
    found.push_back(problem(UNKNOWN_KIND, row_word(i) + "unknown kind " + shown(kind_value), i));
    carry.want = field(row, "chain");
    return;
  }
  std::vector<std::string> absent;
  for (const auto& name : required_fields(kind))
    if (!has(row, name.c_str())) absent.push_back(name);
  if (!absent.empty()) {
    found.push_back(problem(MISSING_FIELDS, row_word(i) + "missing fields " + joined(absent, ", "), i));
    carry.want = field(row, "chain");
    return;
  }
  const Json& prev = field(row, "prev");
  const Json& chain = field(row, "chain");
  if (!prev.is_string() || !chain.is_string()) {
    std::vector<std::string> names;
    if (!prev.is_string()) names.push_back("prev");
    if (!chain.is_string()) names.push_back("chain");
    found.push_back(problem(MISSING_FIELDS, row_word(i) + "missing fields " + joined(names, ", ") + " as text", i));
    carry.want = nullptr;
    return;
  }
  if (auto typed = type_problems(kind, row); !typed.empty())
    found.push_back(problem(
        MISSING_FIELDS, row_word(i) + "missing fields of the type the spec gives: " + joined(typed, "; "), i, path()));
  if (!carry.want.is_null() && prev != carry.want) {
    found.push_back(problem(CHAIN_BROKEN,
                            i == 0 ? std::string("row 0: chain broken, first row does not start from genesis")
                                   : row_word(i) + "chain broken, prev does not match row " + std::to_string(i - 1),
                            i, path()));
  }
  if (kind == KIND_HEARTBEAT) {
    std::vector<std::string> extra;
    for (auto it = row.begin(); it != row.end(); ++it)
      if (std::find_if(seal::HEARTBEAT_FIELDS.begin(), seal::HEARTBEAT_FIELDS.end(),
                       [&](const char* f) { return it.key() == f; }) == seal::HEARTBEAT_FIELDS.end())
        extra.push_back(it.key());
    std::sort(extra.begin(), extra.end());
    if (!extra.empty())
      found.push_back(problem(codes::HEARTBEAT_FIELDS,
                              row_word(i) + "heartbeat carries fields it must not: " + joined(extra, ", "), i));
    else if (has(row, SILENCE_KEY) && field(row, SILENCE_KEY) != SILENCE_BY_HEARTBEATS)
      found.push_back(
          problem(codes::HEARTBEAT_FIELDS,
                  row_word(i) + "heartbeat names a silence rule there is not: " + shown(field(row, SILENCE_KEY)), i));
  }
  const std::string& chain_text = chain.get_ref<const std::string&>();
  const std::string computed_here = fed.chain ? std::string() : chain_of(row);
  const std::string& computed = fed.chain ? *fed.chain : computed_here;
  if (computed != chain_text)
    found.push_back(problem(CHAIN_VALUE, row_word(i) + "chain value does not match its contents", i, path()));
  if (std::find_if(NOTE_KINDS.begin(), NOTE_KINDS.end(), [&](const char* k) { return kind == k; }) !=
      NOTE_KINDS.end()) {
    if (auto why = row_path_problem(field(row, "path")))
      found.push_back(problem(BAD_PATH, row_word(i) + *why + ": " + shown(field(row, "path")), i));
  }
  if (!fed.fixed && found.size() == before)
    found.push_back(problem(ROW_FORM, row_word(i) + "not written in the fixed text form the store writes", i, path()));
  carry.want = chain;
}

// ---- pass 2: seq ----

namespace {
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
  const Row& row = fed.row;
  if (unreadable(row)) {
    ++carry.unreadable;
    return;
  }
  auto it = row.find("seq");
  if (it == row.end()) return;
  if (!it->is_number_integer()) {
    found.push_back(problem(SEQ_MISMATCH, row_word(fed.index) + "seq " + shown(*it) + " is not a whole number",
                            fed.index, text_path(row)));
    return;
  }
  std::int64_t seq =
      it->is_number_unsigned() ? static_cast<std::int64_t>(it->get<std::uint64_t>()) : it->get<std::int64_t>();
  std::int64_t d = seq - fed.index;
  if (carry.unreadable > 0 && d >= carry.offset - carry.unreadable && d <= carry.offset) {
    close_run(carry, found);
    carry.offset = d;
    carry.unreadable = 0;
    return;
  }
  carry.unreadable = 0;
  if (d == carry.offset) {
    if (carry.run) ++carry.run->after;
    return;
  }
  carry.offset = d;
  close_run(carry, found);
  if (d != 0) carry.run = SeqRun{fed.index, 0, seq, text_path(row)};
}

void seq_finish(SeqCarry& carry, Problems& found) { close_run(carry, found); }

// ---- pass 3: pause and note state ----

void state_step(StateCarry& carry, const FedRow& fed, Problems& found) {
  const Row& row = fed.row;
  const std::int64_t i = fed.index;
  const bool note = !unreadable(row) && is_note_row(row);
  // The row's kind, looked up once: "write" when absent, empty when not text.
  const auto kind_field = row.find("kind");
  const std::string_view kind = kind_field == row.end()   ? std::string_view(KIND_WRITE)
                                : kind_field->is_string() ? std::string_view(kind_field->get_ref<const std::string&>())
                                                          : std::string_view();
  const bool bare = note && kind == KIND_ADOPTED && !has(row, "reason");
  if (bare) {
    carry.adopted_seen = true;
  } else if (carry.adopted_seen || note) {
    carry.adopting = false;
  }
  if (unreadable(row)) return;
  if (kind == KIND_PAUSE) {
    if (carry.paused) found.push_back(problem(PAUSE_TWICE, row_word(i) + "pause while already paused", i));
    if (!has_reason(field(row, "reason")))
      found.push_back(problem(PAUSE_NO_REASON, row_word(i) + "pause has no reason", i));
    if (!carry.paused) {
      const Json& r = field(row, "reason");
      carry.reason = r.is_string() ? std::optional<std::string>(r.get<std::string>()) : std::nullopt;
    }
    carry.paused = true;
    return;
  }
  if (kind == KIND_RESUME) {
    if (!carry.paused) found.push_back(problem(RESUME_NOT_PAUSED, row_word(i) + "resume while not paused", i));
    carry.paused = false;
    carry.reason.reset();
    return;
  }
  if (kind == KIND_HEARTBEAT) {
    if (carry.paused) found.push_back(problem(HEARTBEAT_IN_PAUSE, row_word(i) + "heartbeat while paused", i));
    return;
  }
  if (!note) return;
  const std::string& p = field(row, "path").get_ref<const std::string&>();
  // The start of every sentence below; made only when one is needed.
  const auto at = [&] { return row_word(i) + p + ": "; };
  const bool unsealed = truthy(field(row, "unsealed"));
  auto newest = carry.last_chain.find(p);
  const bool earlier = newest != carry.last_chain.end();
  const auto names_newest = [&] { return earlier && has(row, "corrects") && field(row, "corrects") == newest->second; };
  if (kind == KIND_SYNCED) {
    if (!carry.paused) {
      found.push_back(problem(SYNC_OUTSIDE_PAUSE,
                              at() + "synced row outside a pause, an edit made outside the store is sealed outside a "
                                     "pause only by a correction with a reason",
                              i, p));
    } else {
      if (!unsealed)
        found.push_back(problem(UNSEALED_MARK, at() + "unsealed mark is wrong for a row inside a pause", i, p));
      const Json& r = field(row, "reason");
      if (!has_reason(r) || !carry.reason || r.get_ref<const std::string&>() != *carry.reason)
        found.push_back(problem(SYNC_REASON, at() + "synced row does not give the reason of the pause it is in", i, p));
    }
    if (!names_newest())
      found.push_back(problem(CORRECTION_LINK, at() + "synced row does not name the note's previous row", i, p));
    carry.last_chain[p] = field(row, "chain");
    return;
  }
  if (unsealed != carry.paused)
    found.push_back(
        problem(UNSEALED_MARK,
                at() + "unsealed mark is wrong for a row " + (carry.paused ? "inside" : "outside") + " a pause", i, p));
  const bool corrects = kind == KIND_CORRECTION || kind == KIND_REMOVED;
  if (kind == KIND_ADOPTED) {
    if (earlier) {
      found.push_back(problem(ADOPT_AFTER_ROW,
                              at() + "adopted, but the note already has a row, so its history before this row is known",
                              i, p));
    } else if (!has_reason(field(row, "reason")) && !(bare && carry.adopting)) {
      found.push_back(problem(
          ADOPT_WITHOUT_REASON,
          at() + "adopted " +
              (bare ? "with no reason after the first time batch, so a file found later was sealed without saying why"
                    : "with a reason that is empty or not text"),
          i, p));
    }
  } else if (corrects) {
    const std::string w = kind == KIND_CORRECTION ? "correction" : "removed row";
    if (!has_reason(field(row, "reason")))
      found.push_back(problem(CORRECTION_NO_REASON, at() + w + " has no reason", i, p));
    if (!earlier)
      found.push_back(problem(CORRECTION_LINK,
                              at() + w + ", but the note has no earlier row, so the row it corrects does not exist", i,
                              p));
    else if (!names_newest())
      found.push_back(problem(CORRECTION_LINK, at() + w + " does not name the note's previous row", i, p));
  }
  if (unsealed) {
    carry.waiting.emplace(p, i);
  } else if (auto w = carry.waiting.find(p); w != carry.waiting.end()) {
    if (!corrects)
      found.push_back(problem(PLAIN_RESEAL,
                              at() + "sealed again by a plain write after the unsealed row " +
                                  std::to_string(w->second) +
                                  ", only a correction with a reason may seal an edit made while paused",
                              i, p));
    carry.waiting.erase(w);
  }
  carry.last_chain[p] = field(row, "chain");
}

// ---- pass 4: silence ----

double SilenceLimit::seconds() {
  if (!limit_)
    limit_ = 2.0 * static_cast<double>(cadence_ ? judged_cadence(Json(*cadence_)) : cadence_from_setting(setting_));
  return *limit_;
}

void gap_step(GapCarry& carry, const FedRow& fed, SilenceLimit& limit, Problems& found) {
  const Row& row = fed.row;
  const bool readable = !unreadable(row);
  const bool heartbeat = readable && kind_is(row, KIND_HEARTBEAT);
  if (!carry.first && heartbeat) carry.first = fed.index;
  if (carry.first) {
    const Json* ts = nullptr;
    if (readable) {
      auto it = row.find("ts");
      if (it != row.end() && valid_ts(*it)) ts = &*it;
    }
    if (ts) {
      const std::string& t = ts->get_ref<const std::string&>();
      if (!carry.beat) carry.beat = t;
      if (!carry.paused) {
        double count = seconds_between(*carry.beat, t);
        carry.longest = std::max(carry.longest, count);
        double before = carry.last ? seconds_between(*carry.beat, *carry.last) : 0.0;
        double lim = limit.seconds();
        if (count > lim && before <= lim)
          found.push_back(problem(SILENT_GAP, "sealer was silent from " + *carry.beat + " to " + t, fed.index));
      }
      carry.last = t;
    }
    if (heartbeat && field(row, SILENCE_KEY) == SILENCE_BY_HEARTBEATS) carry.by_beat = true;
    if (ts && !(carry.by_beat && !heartbeat && !kind_is(row, KIND_RESUME))) carry.beat = ts->get<std::string>();
  }
  if (readable && kind_is(row, KIND_PAUSE) && has_reason(field(row, "reason"))) carry.paused = true;
  if (readable && kind_is(row, KIND_RESUME)) carry.paused = false;
}

// ---- windows ----

void windows_step(WindowsCarry& carry, const FedRow& fed) {
  const Row& row = fed.row;
  if (unreadable(row)) return;
  if (kind_is(row, KIND_PAUSE)) {
    if (!carry.open) {
      const Json& r = field(row, "reason");
      carry.open =
          Window{fed.index, std::nullopt, 0, r.is_string() ? r.get<std::string>() : (r.is_null() ? "" : shown(r))};
    }
  } else if (kind_is(row, KIND_RESUME)) {
    if (carry.open) {
      carry.open->end = fed.index;
      carry.closed.push_back(std::move(*carry.open));
      carry.open.reset();
    }
  } else if (carry.open && is_note_row(row)) {
    ++carry.open->writes;
  }
}

std::vector<Window> windows_of(const WindowsCarry& carry) {
  std::vector<Window> out = carry.closed;
  if (carry.open) out.push_back(*carry.open);
  return out;
}

// ---- over lists of rows ----

Problems row_problems(const std::vector<Row>& rows, std::int64_t first, RowsCarry* carry,
                      const std::set<std::int64_t>& odd) {
  RowsCarry own;
  RowsCarry& c = carry ? *carry : own;
  Problems found;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::int64_t i = first + static_cast<std::int64_t>(k);
    row_step(c, FedRow{i, rows[k], !odd.count(i)}, found);
  }
  return found;
}

Problems seq_problems(const std::vector<Row>& rows, std::int64_t first, SeqCarry* carry) {
  SeqCarry own;
  SeqCarry& c = carry ? *carry : own;
  Problems found;
  for (std::size_t k = 0; k < rows.size(); ++k)
    seq_step(c, FedRow{first + static_cast<std::int64_t>(k), rows[k]}, found);
  if (!carry) seq_finish(c, found);
  std::stable_sort(found.begin(), found.end(), [](const Problem& a, const Problem& b) { return a.index < b.index; });
  return found;
}

Problems state_problems(const std::vector<Row>& rows, std::int64_t first, StateCarry* carry) {
  StateCarry own;
  StateCarry& c = carry ? *carry : own;
  Problems found;
  for (std::size_t k = 0; k < rows.size(); ++k)
    state_step(c, FedRow{first + static_cast<std::int64_t>(k), rows[k]}, found);
  return found;
}

Problems gap_problems(const std::vector<Row>& rows, std::optional<std::int64_t> cadence, std::int64_t first,
                      GapCarry* carry) {
  GapCarry own;
  GapCarry& c = carry ? *carry : own;
  SilenceLimit limit(cadence);
  Problems found;
  for (std::size_t k = 0; k < rows.size(); ++k)
    gap_step(c, FedRow{first + static_cast<std::int64_t>(k), rows[k]}, limit, found);
  return found;
}

std::vector<Window> windows(const std::vector<Row>& rows, std::int64_t first, WindowsCarry* carry) {
  WindowsCarry own;
  WindowsCarry& c = carry ? *carry : own;
  for (std::size_t k = 0; k < rows.size(); ++k) windows_step(c, FedRow{first + static_cast<std::int64_t>(k), rows[k]});
  return windows_of(c);
}

Problems chain_problems(const std::vector<Row>& rows, const std::set<std::int64_t>& odd) {
  Problems out = row_problems(rows, 0, nullptr, odd);
  Problems seq = seq_problems(rows);
  out.insert(out.end(), seq.begin(), seq.end());
  return out;
}

// ---- the carried state as JSON ----

Json to_json(const Carry& c) {
  Json last_ts = c.rows.last_ts ? Json::array({c.rows.last_ts->first, c.rows.last_ts->second}) : Json();
  Json run = c.seq.run
                 ? Json::array({c.seq.run->first, c.seq.run->after, c.seq.run->seq, json_or_null(c.seq.run->path)})
                 : Json();
  Json last_chain = Json::object();
  for (const auto& [p, chain] : c.state.last_chain) last_chain[p] = chain;
  Json waiting = Json::object();
  for (const auto& [p, i] : c.state.waiting) waiting[p] = i;
  Json longest = c.gap.longest == std::floor(c.gap.longest) && std::abs(c.gap.longest) < 9e15
                     ? Json(static_cast<std::int64_t>(c.gap.longest))
                     : Json(c.gap.longest);
  Json closed = Json::array();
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
    throw Refused(std::string("the carried verify state cannot be read: ") + e.what());
  }
}

}  // namespace seal
