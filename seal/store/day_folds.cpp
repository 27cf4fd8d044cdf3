#include "seal/store/day_folds.h"

#include <charconv>
#include <cstring>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"

namespace seal {
namespace {

std::string fold_opening(std::string_view day) { return "fold " + std::string(day) + "\n"; }

void feed(Sha256& running, std::int64_t index, std::string_view chain) {
  // Fed once per row of the ledger: the index written out here, so nothing is allocated.
  char line[96];
  char* at = std::to_chars(line, line + 24, index).ptr;
  *at++ = ' ';
  if (chain.size() + 1 <= static_cast<std::size_t>(line + sizeof line - at)) {
    // The usual chain of 32 characters: the whole line in one update.
    std::memcpy(at, chain.data(), chain.size());
    at += chain.size();
    *at++ = '\n';
    running.update(line, static_cast<std::size_t>(at - line));
    return;
  }
  running.update(line, static_cast<std::size_t>(at - line));
  running.update(chain);
  running.update("\n", 1);
}

}  // namespace

bool real_day(std::string_view text) {
  // A real day is exactly the date part of a valid store timestamp.
  return text.size() == 10 && valid_ts(std::string_view(std::string(text) + "T00:00:00.000000Z"));
}

bool real_day(const nlohmann::json& value) {
  return value.is_string() && real_day(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<std::string> day_of(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto ts = row.find("ts");
  if (ts == row.end() || !ts->is_string()) return std::nullopt;
  const std::string& text = ts->get_ref<const std::string&>();
  if (!valid_ts(std::string_view(text))) return std::nullopt;
  return text.substr(0, 10);
}

std::string chain_in_digest(const nlohmann::json& row) {
  if (!row.is_object()) return "";
  const auto chain = row.find("chain");
  if (chain == row.end()) return "";
  if (chain->is_string()) return chain->get<std::string>();
  try {
    return canonical(*chain);
  } catch (const std::invalid_argument&) {
    return chain->dump();  // not reachable for a value read from a line
  }
}

// A valid store timestamp holds no character the text form escapes, so its text is always
// plain and read once with the row.
std::optional<std::string> day_of(const RowValue& row) {
  if (!row.view().ts_moment()) return std::nullopt;
  return std::string(row[Field::ts].inner().substr(0, 10));
}

// The row's text is in the store text form, so a "chain" that is not text stands in it as
// its own text form.
std::string chain_in_digest(const RowValue& row) {
  const FieldView& chain = row[Field::chain];
  if (!chain.present()) return "";
  if (chain.is_text()) return chain.text();
  return std::string(chain.raw());
}

FoldBody body_of(std::string_view day, std::span<const DayRow> picked) {
  Sha256 running;
  running.update(fold_opening(day));
  FoldBody body;
  body.day = std::string(day);
  for (const DayRow& row : picked) {
    if (!body.first) body.first = row.index;
    body.last = row.index;
    ++body.count;
    feed(running, row.index, row.chain);
  }
  body.digest = to_hex(running.finish());
  return body;
}

FoldBody fold_body(std::span<const nlohmann::json> rows, std::string_view day) {
  std::vector<DayRow> picked;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto d = day_of(rows[i]);
    if (d && *d == day) picked.push_back({static_cast<std::int64_t>(i), chain_in_digest(rows[i])});
  }
  return body_of(day, picked);
}

FoldBody fold_body(std::span<const LedgerLine> lines, std::string_view day) {
  std::vector<DayRow> picked;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].readable()) continue;
    const auto d = day_of(*lines[i].row);
    if (d && *d == day) picked.push_back({static_cast<std::int64_t>(i), chain_in_digest(*lines[i].row)});
  }
  return body_of(day, picked);
}

// --- Days ---

Days::Days(const Days& other) : days_(other.days_) {}

Days& Days::operator=(const Days& other) {
  days_ = other.days_;
  last_day_.clear();
  last_ = nullptr;
  return *this;
}

Days Days::of(std::span<const nlohmann::json> rows) {
  Days days;
  for (std::size_t i = 0; i < rows.size(); ++i) days.add(static_cast<std::int64_t>(i), rows[i]);
  return days;
}

Days Days::of(std::span<const LedgerLine> lines) {
  Days days;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].readable()) days.add(static_cast<std::int64_t>(i), *lines[i].row);
  return days;
}

void Days::add(std::int64_t index, const nlohmann::json& row) {
  const auto day = day_of(row);
  if (day) add(index, *day, chain_in_digest(row));
}

void Days::add(std::int64_t index, const RowValue& row) {
  if (!row.view().ts_moment()) return;
  const FieldView& chain = row[Field::chain];
  const std::string_view day = row[Field::ts].inner().substr(0, 10);
  if (chain.plain_text())
    add(index, day, chain.inner());
  else
    add(index, day, chain_in_digest(row));
}

void Days::add(std::int64_t index, std::string_view day, std::string_view chain) {
  if (last_ == nullptr || last_day_ != day) {
    auto it = days_.find(day);
    if (it == days_.end()) {
      it = days_.emplace(std::string(day), Day{}).first;
      it->second.first = index;
      it->second.running.update(fold_opening(day));
    }
    last_day_ = std::string(day);
    last_ = &it->second;
  }
  last_->last = index;
  ++last_->count;
  feed(last_->running, index, chain);
}

std::int64_t Days::count(std::string_view day) const {
  const auto it = days_.find(day);
  return it == days_.end() ? 0 : it->second.count;
}

std::vector<std::string> Days::days() const {
  std::vector<std::string> out;
  out.reserve(days_.size());
  for (const auto& [day, _] : days_) out.push_back(day);
  return out;
}

FoldBody Days::body(std::string_view day) const {
  const auto it = days_.find(day);
  if (it == days_.end()) return body_of(day, {});
  Sha256 finished(it->second.running);  // the day may keep growing
  return FoldBody{std::string(day), it->second.first, it->second.last, it->second.count, to_hex(finished.finish())};
}

nlohmann::json Days::keep(const std::function<std::int64_t(std::int64_t)>& offset_of) const {
  nlohmann::json kept = {{"open", nullptr}, {"table", nlohmann::json::object()}};
  for (auto it = days_.begin(); it != days_.end(); ++it) {
    const Day& d = it->second;
    const bool newest = std::next(it) == days_.end();
    nlohmann::json digest = nullptr;
    if (!newest) digest = body(it->first).digest;
    kept["table"][it->first] = nlohmann::json::array({d.first, d.last, d.count, digest});
    if (newest) kept["open"] = {{"day", it->first}, {"offset", offset_of(d.first)}};
  }
  return kept;
}

// --- the fold row ---

nlohmann::json fold_row(const FoldBody& body, std::string_view prev) {
  nlohmann::json row = {
      {"day", body.day},
      {"first", body.first ? nlohmann::json(*body.first) : nlohmann::json(nullptr)},
      {"last", body.last ? nlohmann::json(*body.last) : nlohmann::json(nullptr)},
      {"count", body.count},
      {"digest", body.digest},
      {"prev", std::string(prev)},
  };
  row["chain"] = fold_chain(row);
  return row;
}

std::string fold_chain(const nlohmann::json& fold) {
  nlohmann::json without = fold;
  without.erase("chain");
  return chain_from(fold.at("prev").get_ref<const std::string&>(), canonical(without));
}

std::string fold_line(const nlohmann::json& fold) { return canonical(fold) + "\n"; }

}  // namespace seal
