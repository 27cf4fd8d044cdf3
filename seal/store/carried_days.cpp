#include "seal/store/carried_days.h"

#include <set>

#include "seal/core/plural.h"
#include "seal/ledger/ledger_row.h"
#include "seal/tree/hash_tree.h"

namespace seal {
namespace {

const char* const UNUSABLE = "the kept days record cannot be used";

std::int64_t kept_number(const nlohmann::json& v) {
  if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0)) throw NeedRows(UNUSABLE);
  return v.get<std::int64_t>();
}

}  // namespace

CarriedDays::CarriedDays(const nlohmann::json& kept, std::string region) : kept_(std::make_shared<Shared>()) {
  if (!kept.is_object() || !kept.contains("table") || !kept["table"].is_object() || !kept.contains("open"))
    throw NeedRows(UNUSABLE);
  for (const auto& [day, entry] : kept["table"].items()) {
    if (!real_day(std::string_view(day)) || !entry.is_array() || entry.size() != 4) throw NeedRows(UNUSABLE);
    KeptDay k{kept_number(entry[0]), kept_number(entry[1]), kept_number(entry[2]), std::nullopt};
    if (!entry[3].is_null()) {
      if (!is_hex64(entry[3])) throw NeedRows(UNUSABLE);
      k.digest = entry[3].get<std::string>();
    }
    kept_->table.emplace(day, std::move(k));
  }
  const nlohmann::json& open = kept["open"];
  if (!open.is_null()) {
    if (!open.is_object() || !open.contains("day") || !open["day"].is_string() || !open.contains("offset") ||
        kept_->table.count(open["day"].get<std::string>()) == 0)
      throw NeedRows(UNUSABLE);
    kept_->open_day = open["day"].get<std::string>();
    kept_->open_offset = kept_number(open["offset"]);
  }
  kept_->region = std::move(region);
}

void CarriedDays::add(std::int64_t index, const nlohmann::json& row) {
  const auto day = day_of(row);
  if (day) add(index, *day, chain_in_digest(row));
}

void CarriedDays::add(std::int64_t index, std::string_view day, std::string_view chain) {
  if (kept_->table.count(day) != 0) {
    auto it = added_.find(day);
    if (it == added_.end()) it = added_.emplace(std::string(day), std::vector<DayRow>{}).first;
    it->second.push_back({index, std::string(chain)});
  } else {
    fresh_.add(index, day, chain);
  }
}

std::int64_t CarriedDays::count(std::string_view day) const {
  const auto it = kept_->table.find(day);
  if (it == kept_->table.end()) return fresh_.count(day);
  const auto added = added_.find(day);
  return it->second.count + (added == added_.end() ? 0 : static_cast<std::int64_t>(added->second.size()));
}

std::vector<std::string> CarriedDays::days() const {
  std::set<std::string> all;
  for (const auto& [day, _] : kept_->table) all.insert(day);
  for (const auto& day : fresh_.days()) all.insert(day);
  return {all.begin(), all.end()};
}

const std::vector<DayRow>& CarriedDays::open_rows() const {
  if (kept_->open_rows) return *kept_->open_rows;
  const std::string& day = *kept_->open_day;
  const KeptDay& k = kept_->table.at(day);
  std::vector<std::string_view> pieces;
  std::string_view rest = kept_->region;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    pieces.push_back(rest.substr(0, lf));
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  if (static_cast<std::int64_t>(pieces.size()) != k.count)
    throw NeedRows("the kept bytes of " + day + " hold " + plural(static_cast<std::int64_t>(pieces.size()), "row") +
                   ", not " + std::to_string(k.count));
  std::vector<DayRow> rows;
  rows.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const LineRead read = parse_line_body(pieces[i]);
    rows.push_back(
        {k.first + static_cast<std::int64_t>(i), read.placeholder() ? std::string() : chain_in_digest(read.row)});
  }
  kept_->open_rows = std::move(rows);
  return *kept_->open_rows;
}

FoldBody CarriedDays::body(std::string_view day) const {
  const auto it = kept_->table.find(day);
  if (it == kept_->table.end()) return fresh_.body(day);
  const KeptDay& k = it->second;
  const auto added = added_.find(day);
  const bool grew = added != added_.end() && !added->second.empty();
  if (k.digest && !grew) return FoldBody{std::string(day), k.first, k.last, k.count, *k.digest};
  if (!kept_->open_day || *kept_->open_day != day)
    throw NeedRows("a row after the checkpoint falls on " + std::string(day) + ", a day it kept as finished");
  std::vector<DayRow> rows = open_rows();
  if (grew) rows.insert(rows.end(), added->second.begin(), added->second.end());
  return body_of(day, rows);
}

nlohmann::json CarriedDays::keep(const std::function<std::int64_t(std::int64_t)>& offset_of) const {
  nlohmann::json kept = {{"open", nullptr}, {"table", nlohmann::json::object()}};
  const std::vector<std::string> all = days();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& day = all[i];
    const bool newest = i + 1 == all.size();
    const bool carried_open = newest && kept_->open_day && *kept_->open_day == day;
    if (carried_open) {
      const KeptDay& k = kept_->table.at(day);
      const auto added = added_.find(day);
      const bool grew = added != added_.end() && !added->second.empty();
      kept["table"][day] =
          nlohmann::json::array({k.first, grew ? added->second.back().index : k.last, count(day), nullptr});
      kept["open"] = {{"day", day}, {"offset", kept_->open_offset}};
    } else if (newest) {
      const FoldBody b = fresh_.body(day);
      kept["table"][day] = nlohmann::json::array({*b.first, *b.last, b.count, nullptr});
      kept["open"] = {{"day", day}, {"offset", offset_of(*b.first)}};
    } else {
      const FoldBody b = body(day);
      kept["table"][day] = nlohmann::json::array({*b.first, *b.last, b.count, b.digest});
    }
  }
  return kept;
}

}  // namespace seal
