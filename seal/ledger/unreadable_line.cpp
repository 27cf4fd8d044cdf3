#include "seal/ledger/unreadable_line.h"

namespace seal {
namespace {
// The key of the stand-in row's only member.
constexpr const char* UNREADABLE_KEY = "_unreadable";
}  // namespace

UnreadableLine UnreadableLine::of(std::string_view line_bytes) { return UnreadableLine{utf8_replacing(line_bytes)}; }

Json UnreadableLine::stand_in() const {
  Json row = Json::object();
  row[UNREADABLE_KEY] = text;
  return row;
}

std::string UnreadableLine::stand_in_text() const { return canonical(stand_in()); }

}  // namespace seal
