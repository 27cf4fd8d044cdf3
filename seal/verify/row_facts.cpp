#include "seal/verify/row_facts.h"

#include "seal/ledger/timestamp.h"

namespace seal {
namespace {

Json member(const Row& row, const char* key) {
  if (!row.is_object()) return Json();
  const auto it = row.find(key);
  return it == row.end() ? Json() : *it;
}

}  // namespace

LedgerLine row_of_line(std::string_view line) { return LedgerLine::of(line); }

TipFacts tip_facts(std::string_view line) {
  const Row row = row_of_line(line).json();  // null for an unreadable line, which has neither
  return TipFacts{member(row, "chain"), member(row, "ts")};
}

VersionFacts version_facts(const LedgerLine& line) {
  VersionFacts out;
  const Row row = line.json();
  out.readable = line.readable() && row.is_object();
  if (!out.readable) return out;
  out.kind = kind_of(row);
  if (const Json path = member(row, "path"); path.is_string()) out.path = path.get<std::string>();
  out.sha256 = member(row, "sha256");
  out.size = member(row, "size");
  if (const Json ts = member(row, "ts"); ts.is_string() && valid_ts(ts)) out.ts = ts.get<std::string>();
  return out;
}

}  // namespace seal
