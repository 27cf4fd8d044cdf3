/*
 * Builds the JSON for the Memory page and for the Log's history of outside-read clears. A page
 * build first maps each ledger path to its first and newest rows, then makes a card for each
 * listed live file, sorts the cards into index, facts and others, and adds cards for sealed copies
 * with no live file. Along the way it gathers reasons why the picture is not whole, and complete
 * is true only if that list stays empty. The row map must be filled before the cards are made and
 * sorted, since both steps take their times from it.
 */
#include "desktop/pelorin_desktop/pages/memory_page.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/memory/declines.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/outside_review.h"
#include "desktop/pelorin_desktop/pages/row_words.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/joined_text.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/public/helpers.h"

namespace desktop::pages {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Only these names are copied from a file's text into its card, so a line such as "path: x" in a
// file cannot replace the card's own path.
constexpr std::array<std::string_view, 4> HEADER_FIELDS{"type", "date", "rank", "source"};
constexpr std::size_t HEADER_LINES = 16;

// The first and the newest row naming each path, by ledger index.
struct PathRows {
  std::size_t first = 0;
  std::size_t newest = 0;
};

std::optional<std::string> as_text(const std::string& bytes) {
  if (!memory::is_utf8_text(bytes)) return std::nullopt;
  return bytes;
}

// Null, not an empty string, marks bytes that are not UTF-8; view() looks for that null when it
// lists the files it cannot show exactly.
Json text_value(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The file's bytes; raises when it cannot be read at all.
std::string read_whole(const fs::path& file, const std::string& rel) {
  std::string bytes;
  std::string why;
  if (read_plain(file, ANY_SIZE, bytes, why) != PlainRead::read) system_failure(rel + " could not be read: " + why);
  return bytes;
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters pass through untouched and
// the locale has no say.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "name: value" lines among the first sixteen, the first for each name winning.
void header_fields(const std::string& text, Json& card) {
  std::size_t start = 0;
  std::set<std::string, std::less<>> found;
  for (std::size_t line = 0; line < HEADER_LINES && start <= text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view one(text.data() + start, end - start);
    start = end + 1;
    // The first colon splits the line, so "Source: a: b" sets source to "a: b". A line with no
    // colon is skipped but still uses up one of the sixteen.
    const std::size_t colon = one.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(memory::strip_space(one.substr(0, colon)));
    for (std::string_view field : HEADER_FIELDS) {
      if (name == field && !found.contains(name)) {
        found.insert(name);
        card[std::string(field)] = memory::strip_space(one.substr(colon + 1));
      }
    }
    // The last line has no break after it, and start already lies one past the end of the text, so
    // the scan must not go round again.
    if (end == text.size()) break;
  }
}

// Serves one page build. The engine and the zone are held by reference, so both must outlive the
// object. view() fills rows_ and by_path_, which the cards rely on; with_when() needs only the
// zone and so also works on an object whose view() was not called.
class MemoryPage {
 public:
  MemoryPage(Engine& engine, TimePoint now, const ZoneOffset& zone) : engine_(engine), now_(now), zone_(zone) {}

  Json view() {
    rows_ = sealed_rows(engine_);
    // With no rows to read the map stays empty, and the cards are still made, without author or
    // times.
    if (rows_) {
      for (std::size_t i = 0; i < rows_->size(); ++i) {
        const std::optional<std::string_view> path = (*rows_)[i].path();
        if (!path) continue;
        // The first sighting sets both indexes, and later ones move only newest: rows 2, 5 and 9
        // for one path end as first 2 and newest 9.
        auto [at, added] = by_path_.try_emplace(std::string(*path), PathRows{i, i});
        if (!added) at->second.newest = i;
      }
    }
    const LiveFiles live = live_files(engine_);
    const std::set<std::string, std::less<>> live_set(live.files.begin(), live.files.end());
    // Starts empty and is handed to each fact in turn, so the first pending fact fills it and the
    // rest reuse the same answer.
    std::optional<memory::Waiting> declines;
    Json index = nullptr;
    std::vector<Json> facts;
    std::vector<Json> others;
    std::vector<std::string> unsealed_with_copy;
    for (const std::string& rel : live.files) {
      Json made = card(rel);
      // card() has already compared the bytes, so a file noted here has a sealed copy that did not
      // pass as equal, which is different from having none at all.
      if (!made["sealed"].get<bool>() && has_sealed_copy(rel)) unsealed_with_copy.push_back(rel);
      if (rel == memory::INDEX) {
        index = std::move(made);
      } else if (is_fact(rel)) {
        fact_fields(rel, made, declines);
        facts.push_back(std::move(made));
      } else {
        others.push_back(std::move(made));
      }
    }
    std::vector<std::string> odd;
    std::vector<Json> removed = removed_cards(live_set, odd);

    std::vector<std::string> why_not;
    // Only the store check is wrapped. A read failure while the cards are made leaves view() as an
    // exception and does not become a reason in this list.
    try {
      if (const std::optional<std::string> problem = store_problem(engine_)) why_not.push_back(*problem);
    } catch (...) {
      why_not.push_back(std::string("the sealed store could not be read: ") + caught_expected().what());
    }
    if (!live.refused.empty()) {
      std::vector<std::string> paths;
      for (const RefusedEntry& entry : live.refused) paths.push_back(entry.path);
      why_not.push_back("some files cannot be shown: " + joined_text(paths, ", "));
    }
    if (!odd.empty())
      why_not.push_back("the sealed store holds entries that are not plain files: " + joined_text(odd, ", "));
    std::vector<std::string> not_text;
    auto note_not_text = [&](const Json& one) {
      // The index is still null when no live file carries its path, and the object test keeps that
      // null from being looked into by field name.
      if (one.is_object() && one["text"].is_null()) not_text.push_back(one["path"].get<std::string>());
    };
    note_not_text(index);
    for (const auto* list : {&facts, &others, &removed}) {
      for (const Json& one : *list) note_not_text(one);
    }
    if (!not_text.empty())
      why_not.push_back("some files are not plain text and cannot be shown exactly: " + joined_text(not_text, ", "));
    if (index.is_null()) why_not.push_back(std::string(memory::INDEX) + " is missing");
    if (!unsealed_with_copy.empty())
      why_not.push_back("an earlier sealed copy is also kept for files that changed and are not sealed yet: " +
                        joined_text(unsealed_with_copy, ", "));

    // The checks above and these sorts must come before to_list(), which moves the cards out and
    // leaves the vectors holding emptied values.
    newest_first(facts);
    newest_first(others);
    newest_first(removed);

    const std::vector<nlohmann::json> clears = memory::clears(engine_);
    Json out;
    out["index"] = std::move(index);
    out["facts"] = to_list(facts);
    out["others"] = to_list(others);
    out["removed"] = to_list(removed);
    out["clears"] = with_when(clears, "ts");
    out["clears_line"] = count_line(clears, CountOn::memory_page, zone_);
    const std::optional<nlohmann::json> kept = memory::kept_working(engine_);
    // One entry goes in and one comes out, so front() has an element to take whenever kept is set.
    out["kept_working"] = kept ? with_when({*kept}, "ts").front() : Json(nullptr);
    out["holding"] = holding();
    const std::optional<std::string> holding_problem = memory::holding_problem(engine_);
    out["holding_problem"] = holding_problem ? Json(*holding_problem) : Json(nullptr);
    const std::optional<std::string> declines_problem = memory::declines_problem(engine_);
    out["declines_problem"] = declines_problem ? Json(*declines_problem) : Json(nullptr);
    out["complete"] = why_not.empty();
    out["complete_line"] = why_not.empty() ? std::string(COMPLETE_LINE) : std::string();
    out["why_not"] = why_not;
    return out;
  }

  Json with_when(const std::vector<nlohmann::json>& entries, const char* key) const {
    Json out = Json::array();
    for (const nlohmann::json& entry : entries) {
      // The trip through text turns the sorted-key type into the insertion-ordered one, so an
      // entry's own fields come out in alphabetical order, with a newly added when after them.
      Json one = Json::parse(entry.dump());
      // A time that is absent or not a string becomes an empty when and is not passed to
      // local_time.
      const std::string ts = entry.contains(key) && entry[key].is_string() ? entry[key].get<std::string>() : "";
      one["when"] = ts.empty() ? std::string() : local_time(ts, true, zone_);
      out.push_back(std::move(one));
    }
    return out;
  }

 private:
  static bool is_fact(std::string_view rel) {
    return rel.starts_with(memory::FACTS) && rel.find('/', memory::FACTS.size()) == std::string_view::npos;
  }

  bool has_sealed_copy(const std::string& rel) const { return is_regular(sealed_copy(engine_, rel)); }

  // The index must come from by_path_, which has entries only when rows_ holds rows. The pointer
  // refers into rows_ and is good only until rows_ is assigned again.
  const LedgerRow* row_at(std::size_t index) const { return &(*rows_)[index]; }

  Json card(const std::string& rel) {
    const std::string bytes = read_whole(engine_.root() / rel, rel);
    const std::optional<std::string> text = as_text(bytes);
    Json out;
    out["path"] = rel;
    out["text"] = text_value(text);
    // Taken over the raw bytes, so a file that is not UTF-8 has a hash too. It is the same kind of
    // hash that correct_fact and remove_fact compare before they change a fact.
    out["sha256"] = seal::sha256_hex(bytes);
    out["readable"] = text.has_value();
    if (text) header_fields(*text, out);
    // A file that no row names gets no author or time fields at all, where a removed card in the
    // same position gets an empty last.
    if (const auto found = by_path_.find(rel); found != by_path_.end()) {
      const LedgerRow* first = row_at(found->second.first);
      const LedgerRow* newest = row_at(found->second.newest);
      out["author"] = who_wrote(*first);
      out["created"] = local_time(first->ts().value_or(""), true, zone_);
      out["changed_by"] = who_wrote(*newest);
      out["changed"] = local_time(newest->ts().value_or(""), true, zone_);
    }
    const fs::path copy = sealed_copy(engine_, rel);
    bool sealed = false;
    // Sealed means that the copy holds the same bytes as the live file now, not just that a copy
    // exists. A link in the copy's place is not read and leaves this false.
    if (is_regular(copy) && !is_link_at(copy)) sealed = read_whole(copy, "the sealed copy of " + rel) == bytes;
    out["sealed"] = sealed;
    return out;
  }

  void fact_fields(const std::string& rel, Json& out, std::optional<memory::Waiting>& declines) {
    const memory::Fact fact =
        memory::judge_fact(rel, out["text"].is_null() ? std::string() : out["text"].get<std::string>());
    auto field = [&](const char* name) -> std::string {
      if (!fact.fields) return "";
      const auto found = fact.fields->find(name);
      return found == fact.fields->end() ? std::string() : found->second;
    };
    // Bytes that are not UTF-8 parse as a fact with no fields.
    const bool parsed = !out["text"].is_null() && fact.fields.has_value();
    const std::string status = parsed ? field("status") : std::string();
    out["subject"] = parsed ? field("subject") : std::string();
    // A fact without a status, or one that does not parse, is shown with the live status; the
    // pending tests below use the value as it was read.
    out["status"] = status.empty() ? std::string(memory::LIVE) : status;
    out["supersedes"] = parsed ? field("supersedes") : std::string();
    out["pending"] = status == memory::PENDING;
    if (status != memory::PENDING) return;
    // waiting() is called at most once for a page, at the first pending fact, and not at all when
    // no fact is pending.
    if (!declines) declines = memory::waiting(engine_, now_);
    Json decline{{"state", memory::UNTOUCHED}};
    // A pending fact missing from the map keeps the untouched state. Reason, when and until are
    // added only if a decline entry comes with the state.
    if (const auto found = declines->facts.find(rel); found != declines->facts.end()) {
      decline["state"] = found->second.first;
      if (const std::optional<memory::Decline>& entry = found->second.second) {
        decline["reason"] = entry->reason;
        decline["when"] = local_time(entry->ts, true, zone_);
        const std::string until = memory::declined_until(*entry);
        decline["until"] = until.empty() ? std::string() : local_time(until, true, zone_);
      }
    }
    out["decline"] = std::move(decline);
  }

  std::vector<Json> removed_cards(const std::set<std::string, std::less<>>& live, std::vector<std::string>& odd) {
    std::vector<Json> out;
    const fs::path notes = engine_.root() / "sealed" / "notes";
    std::error_code ec;
    // symlink_status does not follow links, so a notes folder that is itself a link gives no
    // removed cards, just as a missing one does.
    if (!fs::is_directory(fs::symlink_status(notes, ec))) return out;
    std::vector<std::string> names;
    // The error_code forms keep the walk from throwing. A failure to open or advance ends the loop
    // and is raised after it, so a listing cut short is not shown as if it were whole.
    for (fs::recursive_directory_iterator it(notes, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
      const fs::file_status look = it->symlink_status(ec);
      // Made relative to notes and written with forward slashes, so that it can be compared with
      // the live paths and the ledger's paths.
      const std::string rel = it->path().lexically_relative(notes).generic_string();
      // This test comes first so that a link is reported as odd and is neither read nor walked
      // into, whatever it points at.
      if (fs::is_symlink(look)) {
        odd.push_back(rel);
        it.disable_recursion_pending();
        continue;
      }
      if (fs::is_directory(look)) continue;
      if (!fs::is_regular_file(look)) {
        odd.push_back(rel);
        continue;
      }
      if (!live.contains(rel)) names.push_back(rel);
    }
    if (ec) system_failure("the sealed copies could not be listed: " + ec.message());
    // Directory iteration has no promised order, so both lists are sorted to give the same result
    // on each build.
    std::sort(names.begin(), names.end());
    std::sort(odd.begin(), odd.end());
    for (const std::string& rel : names) {
      const std::optional<std::string> text = as_text(read_whole(notes / rel, "the sealed copy of " + rel));
      Json one;
      one["path"] = rel;
      one["text"] = text_value(text);
      one["readable"] = text.has_value();
      const auto found = by_path_.find(rel);
      one["last"] = found == by_path_.end() ? std::string()
                                            : local_time(row_at(found->second.newest)->ts().value_or(""), true, zone_);
      out.push_back(std::move(one));
    }
    return out;
  }

  // Newest first by the stored time of the path's newest row; paths without rows first; ties
  // in path order.
  void newest_first(std::vector<Json>& cards) const {
    // Three cases are kept apart: no value for a path without rows, an empty text for a newest row
    // without a time, and otherwise the stored time. An empty text compares lowest, so those cards
    // come last.
    auto newest_ts = [&](const Json& one) -> std::optional<std::string_view> {
      const auto found = by_path_.find(one["path"].get<std::string>());
      if (found == by_path_.end()) return std::nullopt;
      return row_at(found->second.newest)->ts().value_or("");
    };
    std::vector<std::pair<std::optional<std::string_view>, std::size_t>> keys;
    for (std::size_t i = 0; i < cards.size(); ++i) keys.emplace_back(newest_ts(cards[i]), i);
    // Positions are sorted in place of the cards, with the keys worked out beforehand, so each
    // JSON card is moved just once, after the order is settled.
    std::vector<std::size_t> order(cards.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const auto& ka = keys[a].first;
      const auto& kb = keys[b].first;
      // Times are compared as stored text. With x having no row, y stamped "05" and z stamped
      // "07", the order is x, z, y.
      if (ka.has_value() != kb.has_value()) return !ka.has_value();
      if (ka && *ka != *kb) return *ka > *kb;
      return cards[a]["path"].get<std::string>() < cards[b]["path"].get<std::string>();
    });
    std::vector<Json> sorted;
    for (std::size_t i : order) sorted.push_back(std::move(cards[i]));
    cards = std::move(sorted);
  }

  static Json to_list(std::vector<Json>& cards) {
    // Starting from an array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (Json& one : cards) out.push_back(std::move(one));
    return out;
  }

  Json holding() const {
    std::vector<nlohmann::json> sessions = memory::holding(engine_);
    auto since = [](const nlohmann::json& one) {
      return one.contains("since") && one["since"].is_string() ? one["since"].get<std::string>() : std::string();
    };
    // Sessions without a start time come first, then the latest start; equal ones keep the order
    // in which memory::holding gave them.
    std::stable_sort(sessions.begin(), sessions.end(), [&](const nlohmann::json& a, const nlohmann::json& b) {
      const std::string sa = since(a), sb = since(b);
      if (sa.empty() != sb.empty()) return sa.empty();
      return sa > sb;
    });
    return with_when(sessions, "since");
  }

  Engine& engine_;
  TimePoint now_;
  const ZoneOffset& zone_;
  LedgerRows rows_;
  // Holds positions in rows_, so it has meaning only together with the rows it was built from.
  std::unordered_map<std::string, PathRows> by_path_;
};

}  // namespace

std::string count_line(const std::vector<nlohmann::json>& clears, CountOn on, const ZoneOffset& zone) {
  if (clears.empty()) return std::string(NEVER_CLEARED);
  const std::string times = clears.size() == 1 ? "once" : std::to_string(clears.size()) + " times";
  // Needs the early return above, since an empty vector has no last element; the list must arrive
  // newest first for this to be the oldest clear.
  const nlohmann::json& oldest = clears.back();
  const std::string ts = oldest.contains("ts") && oldest["ts"].is_string() ? oldest["ts"].get<std::string>() : "";
  return "The outside read note was cleared " + times + " since " + local_time(ts, true, zone) +
         (on == CountOn::log ? "." : "; see the Log.");
}

nlohmann::ordered_json memory(Engine& engine, TimePoint now, const ZoneOffset& zone) {
  return MemoryPage(engine, now, zone).view();
}

nlohmann::ordered_json outside_clears(Engine& engine, const ZoneOffset& zone) {
  // The empty time is never read: now_ matters only to pending facts, which are reached through
  // view(), and view() is not called here.
  MemoryPage page(engine, TimePoint{}, zone);
  const std::vector<nlohmann::json> clears = memory::clears(engine);
  const std::optional<nlohmann::json> kept = memory::kept_working(engine);
  Json out;
  out["rows"] = page.with_when(clears, "ts");
  out["count_line"] = count_line(clears, CountOn::log, zone);
  out["kept_working"] = kept ? page.with_when({*kept}, "ts").front() : Json(nullptr);
  return out;
}

}  // namespace desktop::pages
