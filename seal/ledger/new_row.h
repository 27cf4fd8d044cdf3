#pragma once
// A row about to be appended: its kind, the note's path, the digest and size of its bytes,
// and every other field it carries. The append fills in the fields it adds (the place in the
// chain, "seq", the namespace of a first row, the unsealed mark) and writes the row in the
// store text form; the row is never read back from JSON to do so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_view.h"

namespace seal {

class NewRow {
 public:
  NewRow() = default;
  // A row of that kind (one of the eight) stamped at ts.
  NewRow(RowKind kind, std::string ts);
  // Every member of a JSON object, as callers that build a row of their own hand it in.
  static NewRow from_json(const Json& object);

  // What the append and its checks read.
  RowKind kind() const { return kind_; }
  const std::optional<std::string>& ts() const { return ts_; }
  const std::optional<std::string>& path() const { return path_; }
  const std::optional<std::string>& sha256() const { return sha256_; }
  const std::optional<std::int64_t>& size() const { return size_; }
  // A row of a note kind whose "path" is text.
  bool note() const { return is_note_kind(kind_) && path_.has_value(); }
  bool has(std::string_view key) const;
  // A field other than those above, as set; null when the row has none.
  const Json* extra(std::string_view key) const;

  // Sets a field by its key. "kind", "ts", "path", "sha256" and "size" holding a value of
  // their own type go to their members; anything else is kept as given, so the row is
  // written exactly as it was handed in.
  NewRow& set(const std::string& key, Json value);
  NewRow& set_ts(std::string ts);
  void erase(std::string_view key);

  // The row as one JSON object, for a caller that hands the row on as JSON.
  Row json() const;
  // The row's store text form, written straight from its fields.
  std::string text() const;
  // Works out "chain" from "prev" (which must be text) and the text of the rest of the row,
  // sets it, and gives the row's text form with it: the row is written once, the text
  // without "chain" being the same bytes before the member is put in.
  std::string chained_text();

 private:
  RowKind kind_ = RowKind::write;
  std::optional<std::string> ts_, path_, sha256_;
  std::optional<std::int64_t> size_;
  Json extra_ = Json::object();

  // The text form without "chain", and where the "chain" member goes in it.
  struct Unchained {
    std::string text;
    std::size_t chain_at = 0;  // the offset the member (with its comma) is put in at
    bool members_after = false;
  };
  Unchained unchained() const;
};

// The row unchanged, or Refused when, with the largest values an append may add, its text
// would pass MAX_ROW_BYTES.
const NewRow& fits(const NewRow& row);

}  // namespace seal
