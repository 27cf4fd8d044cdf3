#include "seal/ledger/unreadable_line.h"

namespace seal {

UnreadableLine UnreadableLine::of(std::string_view line_bytes) { return UnreadableLine{utf8_replacing(line_bytes)}; }

Json UnreadableLine::stand_in() const {
  Json row = Json::object();
  row[UNREADABLE_KEY] = text;
  return row;
}

std::string UnreadableLine::stand_in_text() const { return canonical(stand_in()); }

bool is_stand_in(const Json& row) {
  if (!row.is_object() || row.size() != 1) return false;
  const auto it = row.find(UNREADABLE_KEY);
  return it != row.end() && it->is_string();
}

}  // namespace seal
