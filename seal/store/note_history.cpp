// One note's history in plain lines, oldest first: what each of its rows did, and the row a
// correction, sync or removal replaced.
#include <deque>
#include <map>

#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/row_value.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"

namespace seal {
namespace {

// A value in its JSON form as found, with its text escaped as JSON escapes it.
std::string json_form(const FieldView& field) {
  return field.json().dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A field as found: text as itself, any other value in its JSON form.
std::string as_found(const RowValue& row, Field field) {
  const FieldView& value = row[field];
  if (!value.present()) return "unknown";
  if (value.is_text()) return value.text();
  return json_form(value);
}

// A reason in JSON: text in double quotes with the JSON escapes, other characters as
// themselves; a missing reason as null.
std::string reason_of(const RowValue& row) {
  const FieldView& reason = row[Field::reason];
  return reason.present() ? json_form(reason) : "null";
}

}  // namespace

std::vector<std::string> StoreCore::history(std::string_view path) {
  const std::string clean = clean_path(path);
  // One pass: every row's chain, a chain that stands twice naming its later row, and the
  // note's own rows, kept as values (a deque never moves what it holds).
  std::map<std::string, std::int64_t, std::less<>> by_chain;
  std::deque<std::pair<std::int64_t, RowValue>> mine;
  for_each_line(ledger_, [&](std::int64_t i, std::string_view line) {
    RowValue row = RowValue::read(line);
    if (const FieldView& chain = row[Field::chain]; chain.is_text()) by_chain[chain.text()] = i;
    if (row.view().note() && row[Field::path].text_is(clean)) mine.emplace_back(i, std::move(row));
    return true;
  });
  auto replaced = [&](const RowValue& row) {
    const FieldView& corrects = row[Field::corrects];
    if (!corrects.present()) return std::string("unknown chain null");
    if (corrects.is_text()) {
      const std::string chain = corrects.text();
      auto named = by_chain.find(chain);
      if (named != by_chain.end()) return "row " + std::to_string(named->second);
      return "unknown chain " + chain;
    }
    return "unknown chain " + json_form(corrects);
  };

  std::vector<std::string> lines;
  for (const auto& [i, row] : mine) {
    const RowKind kind = row.kind();
    std::string what;
    if (kind == RowKind::correction) {
      what = "corrected, replaces " + replaced(row) + ", reason: " + reason_of(row);
    } else if (kind == RowKind::synced) {
      what = "synced from an edit made outside the store, replaces " + replaced(row) + ", reason: " + reason_of(row);
    } else if (kind == RowKind::adopted) {
      what = "adopted as found on disk, history before this row unknown";
      if (row.has(Field::reason)) what += ", reason: " + reason_of(row);
    } else if (kind == RowKind::removed) {
      what = "removed, reason: " + reason_of(row) + ", replaces " + replaced(row);
    } else {
      what = "written";
    }
    if (row[Field::unsealed].truthy()) what += ", while sealing was paused (unsealed)";
    std::string sealed;
    if (kind != RowKind::removed) {
      const FieldView& sha = row[Field::sha256];
      const std::string sha_text = sha.is_text() ? sha.text().substr(0, 12) : as_found(row, Field::sha256);
      sealed = ", " + as_found(row, Field::size) + " bytes, sha256 " + sha_text;
    }
    const FieldView& seq = row[Field::seq];
    const std::string n = seq.whole() ? seq.json().dump() : std::to_string(i);
    lines.push_back("row " + n + ", " + as_found(row, Field::ts) + ": " + what + sealed + ", chain " +
                    as_found(row, Field::chain));
  }
  return lines;
}

}  // namespace seal
