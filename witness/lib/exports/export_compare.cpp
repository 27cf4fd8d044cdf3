// What a copy of an export says of itself before it is checked, and whether an earlier
// copy is still the start of it.
#include "witness/lib/exports/export_check.h"

namespace witness::exports {

namespace {

// The first entry of the earlier list that is gone from this one or differs from it.
void prefix_rule(const std::string& file, const std::string& kind, const Json* now, const Json* earlier,
                 std::vector<std::string>& lines) {
  // An earlier list that is absent or not an array asks nothing of the newer copy.
  if (earlier == nullptr || !earlier->is_array()) return;
  static const JsonArray kEmpty;
  // A newer list that is missing or not an array counts as empty, so a non-empty earlier list is
  // then reported as gone from its first entry.
  const JsonArray& mine = now != nullptr && now->is_array() ? now->as_array() : kEmpty;
  const JsonArray& old = earlier->as_array();
  // Only the earlier list's length is walked, so entries appended since are accepted. The return
  // at the first mismatch keeps it to one line per list: earlier [a, b, c] against [a, x] reports
  // entry 2 as differing and says nothing of c.
  for (std::size_t i = 0; i < old.size(); ++i) {
    const std::string at = file + ": " + kind + " " + std::to_string(i + 1) + ": field " + kind + ": ";
    if (i >= mine.size()) {
      lines.push_back(at + "was in the earlier copy and is gone");
      return;
    }
    if (!(mine[i] == old[i])) {
      lines.push_back(at + "differs from the earlier copy");
      return;
    }
  }
}

}  // namespace

std::vector<std::string> compare_earlier(const ExportFiles& files, const ExportFiles& earlier) {
  std::vector<std::string> lines;
  std::optional<Json> index = load_json(files, "index.json");
  std::optional<Json> old_index = load_json(earlier, "index.json");
  if (index && old_index && index->is_object() && old_index->is_object()) {
    const Json* key = index->find("key_id");
    const Json* old_key = old_index->find("key_id");
    // Two indexes that both lack key_id agree; one lacking it alone is a difference. The null
    // tests must stay ahead of the dereferences.
    if (!(key == nullptr && old_key == nullptr) && (key == nullptr || old_key == nullptr || !(*key == *old_key))) {
      lines.push_back("index.json: field key_id: differs from the earlier copy, " + short_form(old_key));
    }
  }
  if (auto old_statement = earlier.find("statement.json"); old_statement != earlier.end()) {
    auto statement = files.find("statement.json");
    // The raw bytes are compared, not the parsed JSON, so a change of spacing alone is reported
    // too. A statement that only the newer copy has is not.
    if (statement == files.end() || statement->second.kind != FileEntry::Kind::file ||
        old_statement->second.kind != FileEntry::Kind::file || statement->second.bytes != old_statement->second.bytes) {
      lines.push_back("statement.json: field statement: differs from the earlier copy or is gone");
    }
  }
  {
    std::optional<Json> folds = load_json(files, "folds.json");
    std::optional<Json> old = load_json(earlier, "folds.json");
    // The pointers reach into the two optionals, which must outlive the call.
    prefix_rule("folds.json", "fold", folds ? &*folds : nullptr, old ? &*old : nullptr, lines);
  }
  if (earlier.contains("feed.json")) {
    if (!files.contains("feed.json")) {
      lines.push_back("feed.json: field file: was in the earlier copy and is gone");
    } else {
      std::optional<Json> feed = load_json(files, "feed.json");
      std::optional<Json> old = load_json(earlier, "feed.json");
      if (feed && old && feed->is_object() && old->is_object()) {
        for (auto [list, kind] : {std::pair{"leaves", "leaf"}, std::pair{"adoptions", "adoption"},
                                  std::pair{"checkpoints", "checkpoint"}, std::pair{"cosignatures", "cosignature"}}) {
          // A list the newer feed lacks arrives as null and is treated as empty.
          prefix_rule("feed.json", kind, feed->find(list), old->find(list), lines);
        }
      }
    }
  }
  // The map is sorted by path, so the pins entries are one contiguous run from lower_bound to the
  // first key without the prefix. Walking the earlier copy means namespaces added since bring no
  // line.
  for (auto it = earlier.lower_bound("pins/"); it != earlier.end() && it->first.starts_with("pins/"); ++it) {
    if (!it->first.ends_with(".json")) continue;
    if (!files.contains(it->first)) {
      lines.push_back(it->first + ": field file: was in the earlier copy and is gone");
      continue;
    }
    std::optional<Json> rows = load_json(files, it->first);
    std::optional<Json> old = load_json(earlier, it->first);
    prefix_rule(it->first, "row", rows ? &*rows : nullptr, old ? &*old : nullptr, lines);
  }
  return lines;
}

ExpectedHead expected_head(const ExportFiles& files) {
  ExpectedHead head;
  std::optional<Json> folds = load_json(files, "folds.json");
  if (!folds || !folds->is_array()) {
    head.problem = "folds.json cannot be read";
  } else {
    // An empty list gives a count of 0 with no day, chain or problem, while an unreadable file
    // leaves the count unset.
    head.folds = folds->as_array().size();
    if (!folds->as_array().empty()) {
      const Json& last = folds->as_array().back();
      const Json* day = last.find("day");
      const Json* chain = last.find("chain");
      // Day and chain are set together or not at all.
      if (day != nullptr && chain != nullptr && day->is_string() && chain->is_string()) {
        head.fold_day = day->as_string();
        head.fold_chain = chain->as_string();
      } else {
        head.problem = "the last fold in folds.json cannot be read";
      }
    }
  }
  for (auto it = files.lower_bound("pins/"); it != files.end() && it->first.starts_with("pins/"); ++it) {
    std::optional<Json> rows = load_json(files, it->first);
    // Entries that do not load as a list are left out of both counts: files of 3 and 5 rows beside
    // an unreadable one give 2 namespaces and 8 rows.
    if (!rows || !rows->is_array()) continue;
    ++head.namespaces;
    head.rows += rows->as_array().size();
  }
  return head;
}

}  // namespace witness::exports
