#include "seal/verify/row_facts.h"

#include "seal/ledger/timestamp.h"

namespace seal {
LedgerLine row_of_line(std::string_view line) { return LedgerLine::of(line); }

TipFacts tip_facts(std::string_view line) {
  const LedgerLine read = row_of_line(line);  // an unreadable line has neither
  if (!read.row) return TipFacts{};
  return TipFacts{(*read.row)[Field::chain].json(), (*read.row)[Field::ts].json()};
}

VersionFacts version_facts(const LedgerLine& line) {
  VersionFacts out;
  out.readable = line.row.has_value();
  if (!out.readable) return out;
  const RowValue& row = *line.row;
  // A kind none of the eight is named as found, as the JSON reader shows it.
  if (row.kind() != RowKind::other) {
    out.kind = kind_word(row.kind());
  } else {
    const Json kind = row[Field::kind].json();
    out.kind = kind.is_string() ? kind.get<std::string>() : kind.dump();
  }
  if (const FieldView& path = row[Field::path]; path.is_text()) out.path = path.text();
  out.sha256 = row[Field::sha256].json();
  out.size = row[Field::size].json();
  // A valid store timestamp is always plain text in the text form, read once with the row.
  if (row.view().ts_moment()) out.ts = std::string(row[Field::ts].inner());
  return out;
}

}  // namespace seal
