#include "seal/runner/day_fold_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_view.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/append_open.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/link_test.h"
#include "seal/store/day_folds.h"
#include "seal/verify/fold_checks.h"

namespace seal {
namespace {

using Json = nlohmann::json;

constexpr std::size_t PIECE = 1048576;

std::chrono::sys_days days_of(std::string_view day) {
  const int y = std::stoi(std::string(day.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(day.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(day.substr(8, 2))));
  return std::chrono::sys_days(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

std::string day_text(std::chrono::sys_days days) {
  const std::chrono::year_month_day ymd(days);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return out;
}

std::string next_day(std::string_view day) { return day_text(days_of(day) + std::chrono::days{1}); }

std::string today_of(const StoreCore& store) { return store.now_ts().substr(0, 10); }

// The folds to append to, read as records; refused through a link or with an unreadable line.
std::vector<Json> folds_to_append_to(const StoreCore& store) {
  if (is_link(store.folds)) throw Refused("folds.jsonl is a link; the witness never folds through one");
  std::vector<Json> folds;
  for (FoldLine& line : read_folds(store.folds)) {
    if (!line) throw Refused("folds.jsonl cannot be read as folds; run verify");
    folds.push_back(std::move(*line));
  }
  return folds;
}

// The day a line of folds.jsonl names, when it names one as text.
std::optional<std::string> named_day(const Json& fold) {
  auto it = fold.find("day");
  if (it == fold.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Appends the fold of the day under one hold of the store's lock, chained to the last line;
// the body is made under that hold, so no append slips between reading and writing.
Json append_fold(StoreCore& store, const std::string& day, const std::function<FoldBody()>& make_body) {
  const StoreCore::Hold hold = store.locked();
  const std::vector<Json> folds = folds_to_append_to(store);
  for (const Json& f : folds)
    if (named_day(f) == day) throw Refused(day + " is already folded");
  const FoldBody body = make_body();
  std::string prev = GENESIS;
  if (!folds.empty()) {
    auto chain = folds.back().find("chain");
    if (chain != folds.back().end() && chain->is_string()) prev = chain->get<std::string>();
  }
  Json row = fold_row(body, prev);
  UniqueFd fd = open_to_append(store.folds);
  // A pipe, device or folder put at the name is never written to.
  if (status_of(fd.get()).type != EntryType::regular)
    throw Refused("folds.jsonl is not a plain file, so no day is folded into it");
  write_all_and_sync(fd.get(), fold_line(row));
  return row;
}

// The value a row's "ts" holds, as a sentence shows it.
std::string ts_shown(const Json& row) {
  auto it = row.find("ts");
  if (it == row.end()) return "none";
  if (it->is_string()) return it->get<std::string>();
  return canonical(*it);
}

// Refuses a readable row without a valid timestamp or dated before the readable row above it.
class OrderCheck {
 public:
  // unreadable: the line is not a row (row holds nothing), which verify reports.
  void check(std::int64_t index, const Json& row, bool unreadable) {
    if (unreadable) return;
    auto it = row.find("ts");
    if (it == row.end() || !valid_ts(*it))
      throw Refused("row " + std::to_string(index) + " has no real timestamp (" + ts_shown(row) + "), run verify");
    check_valid(index, it->get_ref<const std::string&>());
  }
  // The same of a row held as a value: its text is in the store text form, where a valid
  // timestamp is always plain text, read once with the row.
  void check(std::int64_t index, const RowValue& row) {
    if (!row.view().ts_moment())
      throw Refused("row " + std::to_string(index) + " has no real timestamp (" + ts_shown(row.json()) +
                    "), run verify");
    check_valid(index, row[Field::ts].inner());
  }
  // A row whose "ts" is already known to be a valid store timestamp.
  void check_valid(std::int64_t index, std::string_view ts) {
    if (!last_.empty() && ts < last_)
      throw Refused("row " + std::to_string(index) + " is dated before the row above it, run verify");
    last_.assign(ts);  // the same length every time, so the buffer is reused
  }

 private:
  std::string last_;
};

void refuse_unended(const std::vector<Json>& folds, const std::string& today) {
  std::optional<std::string> earliest;
  for (const Json& f : folds) {
    std::optional<std::string> day = named_day(f);
    if (day && *day >= today && (!earliest || *day < *earliest)) earliest = day;
  }
  if (earliest) throw Refused("folds.jsonl holds a fold for " + *earliest + ", a day that has not ended, run verify");
}

std::vector<std::string> missing_days(const std::string& first_day, const std::string& today,
                                      const std::vector<Json>& folds) {
  std::set<std::string, std::less<>> named;
  for (const Json& f : folds)
    if (auto day = named_day(f)) named.insert(*day);
  std::vector<std::string> out;
  for (std::string day = first_day; day < today; day = next_day(day))
    if (!named.contains(day)) out.push_back(day);
  return out;
}

// The first line of the ledger, without its line ending; none when there is none.
std::optional<std::string> first_line(const std::filesystem::path& ledger) {
  std::ifstream in(ledger, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

// The byte where the line after `lines` LF bytes begins; none for a ledger with fewer lines.
std::optional<std::int64_t> offset_after_lines(const std::filesystem::path& ledger, std::int64_t lines) {
  if (lines == 0) return 0;
  std::ifstream in(ledger, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> piece(PIECE);
  std::int64_t passed = 0, offset = 0;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const char* at = piece.data();
    const char* end = piece.data() + got;
    while (at < end) {
      const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      if (!lf) break;
      at = static_cast<const char*>(lf) + 1;
      if (++passed == lines) return offset + (at - piece.data());
    }
    offset += static_cast<std::int64_t>(got);
  }
  return std::nullopt;
}

// What the fold read takes of a row in the fixed form whose "ts" is a valid store timestamp
// and whose "chain" is absent or text without escapes; views into the line.
struct FixedDayRow {
  std::string_view ts;
  std::string_view day;
  std::string_view chain;  // empty when the row has none, as its day's digest takes it
};

std::optional<FixedDayRow> fixed_day_row(std::string_view line) {
  const std::optional<RowView> view = read_fixed_row(line);
  if (!view || !view->ts_moment()) return std::nullopt;
  const FieldView& chain = (*view)[Field::chain];
  if (chain.present() && !chain.plain_text()) return std::nullopt;
  const std::string_view ts = (*view)[Field::ts].inner();
  return FixedDayRow{ts, ts.substr(0, 10), chain.present() ? chain.inner() : std::string_view()};
}

// The folds of the missing days from the rows after the newest fold; none when this way
// cannot be taken (nothing written then).
std::optional<std::vector<Json>> fold_after_newest(StoreCore& store, const std::vector<Json>& folds,
                                                   const std::string& today) {
  const Json* newest = nullptr;
  for (const Json& f : folds) {
    if (!real_day(f.value("day", Json()))) continue;
    auto last = f.find("last");
    auto count = f.find("count");
    if (last == f.end() || !last->is_number_integer() || last->get<std::int64_t>() < 0) continue;
    if (count == f.end() || !count->is_number_integer() || count->get<std::int64_t>() <= 0) continue;
    if (!newest || f["day"].get<std::string>() > (*newest)["day"].get<std::string>()) newest = &f;
  }
  if (!newest) return std::nullopt;
  const std::string newest_day = (*newest)["day"].get<std::string>();
  const std::int64_t last = (*newest)["last"].get<std::int64_t>();

  const std::optional<std::string> head = first_line(store.ledger());
  if (!head) return std::nullopt;
  const std::optional<std::string> first_day = day_of(LedgerLine::of(*head));
  if (!first_day) return std::nullopt;

  const std::vector<std::string> missing = missing_days(*first_day, today, folds);
  for (const std::string& day : missing)
    if (day <= newest_day) return std::nullopt;

  const std::optional<std::int64_t> from = offset_after_lines(store.ledger(), last);
  if (!from) return std::nullopt;
  std::ifstream in(store.ledger(), std::ios::binary);
  if (!in) return std::nullopt;
  // The rest of the file in one read, sized first, rather than a character at a time.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < *from) return std::nullopt;
  std::string tail(static_cast<std::size_t>(size - *from), '\0');
  in.seekg(*from);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  // One row parsed at a time; only the rows of a missing day are kept, as (index, chain).
  std::map<std::string, std::vector<DayRow>, std::less<>> picked;
  for (const std::string& day : missing) picked[day];
  OrderCheck order;
  std::int64_t k = 0;
  for (std::size_t at = 0; at < tail.size(); ++k) {
    std::size_t lf = tail.find('\n', at);
    if (lf == std::string::npos) lf = tail.size();
    const std::string_view line = std::string_view(tail).substr(at, lf - at);
    at = lf + 1;
    // The common row: in the fixed form, a valid timestamp and a plain chain, read in place.
    // Any other line is read by the general reader below, so every answer stays as it was.
    if (const std::optional<FixedDayRow> fixed = fixed_day_row(line)) {
      if (k == 0 && fixed->day != newest_day) return std::nullopt;
      order.check_valid(last + k, fixed->ts);
      auto wanted = picked.find(fixed->day);
      if (wanted != picked.end()) wanted->second.push_back(DayRow{last + k, std::string(fixed->chain)});
      continue;
    }
    const LineRead read = parse_line_body(line);
    const Json& row = read.row;
    const bool unreadable = read.placeholder();
    // The newest fold's last row must be there as folded; else every row is read instead.
    if (k == 0 && (unreadable || day_of(row) != newest_day)) return std::nullopt;
    order.check(last + k, row, unreadable);
    if (unreadable) continue;
    const std::optional<std::string> day = day_of(row);
    if (!day) continue;
    auto wanted = picked.find(*day);
    if (wanted != picked.end()) wanted->second.push_back(DayRow{last + k, chain_in_digest(row)});
  }
  if (k == 0) return std::nullopt;
  refuse_unended(folds, today);

  std::vector<Json> out;
  for (const std::string& day : missing)
    out.push_back(append_fold(store, day, [&] { return body_of(day, picked[day]); }));
  return out;
}

}  // namespace

std::string day_from_text(std::string_view text) {
  std::string day(text);
  if (day.size() == 8 && std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; }))
    day = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
  if (!real_day(std::string_view(day))) throw Refused("day must look like 2026-10-17: " + std::string(text));
  return day;
}

std::string yesterday_of(const StoreCore& store) { return day_text(days_of(today_of(store)) - std::chrono::days{1}); }

Json fold(StoreCore& store, std::string_view given) {
  const std::string day = day_from_text(given);
  if (day >= today_of(store)) throw Refused(day + " has not ended yet, fold it tomorrow");
  return append_fold(store, day, [&] { return fold_body(store.rows(), day); });
}

std::vector<Json> fold_missing(StoreCore& store) {
  const std::string today = today_of(store);
  const std::vector<Json> folds = folds_to_append_to(store);
  if (std::optional<std::vector<Json>> fast = fold_after_newest(store, folds, today)) return *fast;

  const std::vector<LedgerLine> rows = store.rows();
  OrderCheck order;
  std::optional<std::string> first_day;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<RowValue>& row = rows[i].row;  // none for an unreadable line, which verify reports
    if (!row) continue;
    order.check(static_cast<std::int64_t>(i), *row);
    if (!first_day) first_day = day_of(*row);
  }
  if (!first_day) return {};
  refuse_unended(folds, today);
  std::vector<Json> out;
  for (const std::string& day : missing_days(*first_day, today, folds)) out.push_back(fold(store, day));
  return out;
}

}  // namespace seal
