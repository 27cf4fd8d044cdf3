/*
 * Judges the agent's instruction files by their newest readable ledger rows and seals a person's
 * edit of one. spine_outside finds that row for each name in SPINE, lets spine_trusted judge it
 * and words a sentence for each file that fails; spine_problem joins the sentences. spine_edit and
 * spine_trusted both put the reason through fold_reason, so a reason that counts as blank when an
 * edit is made also counts as blank when its row is judged.
 */
#include "desktop/pelorin_desktop/seal_now/spine.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

bool is_spine(std::string_view rel) { return std::find(SPINE.begin(), SPINE.end(), rel) != SPINE.end(); }

std::string_view row_text(const LedgerRow& row, RowField field) { return row.text(field).value_or(""); }

bool something_at(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (const std::system_error&) {
    // Something stands there that cannot even be looked at.
    return true;
  }
}

// Counts code points, not bytes, so "é" is one and not two; text that is not UTF-8 falls back on
// its byte count.
std::size_t points_in(std::string_view text) {
  const std::optional<std::u32string> points = decode_utf8(text);
  return points ? points->size() : text.size();
}

}  // namespace

// The writer is settled first: setup needs no reason, and a writer other than setup or the person
// fails whatever reason the row carries. A person's reason made only of white space folds to empty
// and fails too.
bool spine_trusted(const LedgerRow& row) {
  const std::string_view by = row_text(row, RowField::by);
  if (by == BY_SETUP) return true;
  if (by != BY_PERSON) return false;
  const std::optional<std::string> reason = row.text(SPINE_REASON);
  if (!reason) return false;
  const std::optional<std::string> folded = fold_reason(*reason);
  return folded && !folded->empty();
}

std::vector<std::string> spine_outside(Engine& engine) {
  // Holds pointers into rows, so rows must stay unchanged while the map is used. A later row for
  // the same path replaces an earlier one, and unreadable rows are passed over.
  std::map<std::string, const LedgerRow*, std::less<>> newest;
  const LedgerRows rows = sealed_rows(engine);
  if (rows) {
    for (const LedgerRow& row : *rows) {
      if (!row.readable()) continue;
      const std::string_view path = row_text(row, RowField::path);
      if (is_spine(path)) newest.insert_or_assign(std::string(path), &row);
    }
  }
  std::vector<std::string> sentences;
  for (std::string_view name : SPINE) {
    const std::string rel(name);
    const bool there = something_at(engine.root() / rel);
    const auto found = newest.find(rel);
    // No readable row names this file, so it is at fault only if it exists. When sealed_rows gives
    // nothing, each instruction file present ends up here.
    if (found == newest.end()) {
      if (there) sentences.push_back(rel + " appeared outside the sealed path");
      continue;
    }
    const LedgerRow& row = *found->second;
    if (row_text(row, RowField::kind) == REMOVED_KIND) {
      if (there) sentences.push_back(rel + " came back outside the sealed path after its removal was sealed");
      continue;
    }
    if (spine_trusted(row)) continue;
    const std::string by(row_text(row, RowField::by));
    // A person's row gets this far only when its reason is missing, blank or not UTF-8. An
    // approved one gets its own sentence, since giving a reason is enough to keep the file.
    if (by == BY_PERSON && row.boolean("approved") == true) {
      sentences.push_back(rel +
                          " was approved before an approval of it needed a reason; press I Approve and give the "
                          "reason to keep it");
    } else {
      sentences.push_back(rel + " was last sealed by " + by +
                          ", outside the sealed path; an edit to it needs your reason");
    }
  }
  return sentences;
}

std::optional<std::string> spine_problem(Engine& engine) {
  const std::vector<std::string> sentences = spine_outside(engine);
  if (sentences.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& sentence : sentences) {
    if (!joined.empty()) joined += "; ";
    joined += sentence;
  }
  return joined;
}

std::optional<std::string> fold_reason(std::string_view reason) {
  const std::optional<std::u32string> points = decode_utf8(reason);
  if (!points) return std::nullopt;
  std::string out;
  bool blank = false;
  for (char32_t c : *points) {
    if (is_text_space(c)) {
      // A blank is only noted here and written when another character follows, which trims both
      // ends: "  a \t b " gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    append_utf8(out, c);
  }
  return out;
}

SealAnswer spine_edit(Engine& engine, const std::string& rel, const std::optional<std::string>& data,
                      std::string_view reason) {
  if (!is_spine(rel)) refuse(rel + " is not the agent's instruction file");
  const std::optional<std::string> folded_or_none = fold_reason(reason);
  if (!folded_or_none || folded_or_none->empty()) refuse("an edit to " + rel + " needs a reason; nothing was sealed");
  const std::string& folded = *folded_or_none;
  // Measured after folding, so surplus white space does not count towards the limit. The refusals
  // all come before seal_now, so a bad path or reason starts no seal.
  if (points_in(folded) > SPINE_REASON_MAX) refuse("the reason is longer than 1000 characters");
  nlohmann::json extra = nlohmann::json::object();
  extra[std::string(SPINE_REASON)] = folded;
  extra["note"] = "edited " + rel + ": " + folded;
  return seal_now(engine, rel, data, std::string(BY_PERSON), extra);
}

}  // namespace desktop
