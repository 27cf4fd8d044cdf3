// The same bytes to the one-pass reader of the store text form and to the general reader:
// whatever the fast reader accepts, the general one reads as a row in the fixed form with
// the same text without "chain", the same kind and the same value in every field; and every
// row the general reader reads makes a view of its own text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_view.h"
#include "seal/ledger/text_form.h"

namespace {

void same_row(const seal::RowView& view, const seal::Json& row) {
  if (view.members() != row.size()) std::abort();
  for (std::size_t f = 0; f < static_cast<std::size_t>(seal::Field::count_); ++f) {
    const auto field = static_cast<seal::Field>(f);
    const auto it = row.find(std::string(seal::field_key(field)));
    if ((it == row.end()) != !view.has(field)) std::abort();
    if (it == row.end()) continue;
    if (view[field].json() != *it) std::abort();
    if (it->is_string() && view[field].text() != it->get<std::string>()) std::abort();
    if (view[field].whole() != it->is_number_integer()) std::abort();
    if (view[field].truthy() != seal::truthy(*it)) std::abort();
  }
  const std::string kind = seal::kind_of(row);
  const bool known = row.find("kind") == row.end() || (row["kind"].is_string() && seal::is_kind(kind));
  if (known != (view.kind() != seal::RowKind::other)) std::abort();
  if (known && seal::kind_word(view.kind()) != kind) std::abort();
  if (view.note() != seal::is_note_row(row)) std::abort();
  if (view.text_without_chain() != seal::row_texts(row).second) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<seal::RowView> fast = seal::read_fixed_row(line);
  const seal::LineRead slow = seal::parse_line_body(line);
  if (fast) {
    // Never looser than the general reader: a row, in the fixed form, read alike.
    if (slow.placeholder() || !slow.fixed) std::abort();
    if (line.empty() || line.back() == '\r' || line.back() == '\n') std::abort();
    same_row(*fast, slow.row);
    if (fast->text_without_chain() != *slow.text_without_chain) std::abort();
  }
  // Every row the general reader gives (placeholders too) reads back as a view.
  const seal::OwnedRow owned(slow.row);
  same_row(owned.view(), slow.row);
  return 0;
}
