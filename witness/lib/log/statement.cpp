/*
 * Keeps a signed statement in a backend and hands it out only after checking it. The stored line
 * goes through parsing, the contract's rules and a comparison with its canonical form, and
 * failures leave as StatementError. ensure reads first, writes only when nothing is kept, then
 * reads again, so its result comes from storage and not from memory.
 */
#include "witness/lib/log/statement.h"

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/log/files_backend.h"

namespace witness::statement {

std::optional<Json> read(Backend& data) {
  std::optional<std::string> line;
  try {
    line = data.read_statement();
  } catch (const log::StorageError& e) {
    throw StatementError(e.field(), e.reason());
  }
  if (!line) return std::nullopt;
  Json statement;
  try {
    statement = contract::parse(*line, "statement", contract::MAX_OBJECT_BYTES);
    contract::read_statement(statement);
  } catch (const contract::ContractError& e) {
    throw StatementError(e.field(), "the stored statement is not a good statement: " + e.reason());
  }
  // Bytes are compared because a line can parse and meet the rules yet be spelled differently from
  // what canonical writes.
  if (contract::canonical(statement) != *line) {
    throw StatementError("statement", "the stored statement is not in canonical form");
  }
  return statement;
}

std::optional<Json> read(const std::filesystem::path& data) { return read(*backend_for(data)); }

Ensured ensure(Backend& data, const PrivateKey& key, std::string_view started_at) {
  const std::string public_hex = to_hex(public_bytes(key));
  std::optional<Json> kept = read(data);
  bool wrote = false;
  if (!kept) {
    const Json made = contract::make_statement(key, started_at);
    wrote = data.add_statement(contract::canonical(made));
    // If another writer stored its statement first, this read picks that one up, and it must still
    // pass the key check below.
    kept = read(data);
    if (!kept) throw StatementError("statement", "the statement could not be written");
  }
  if (kept->find("public_key")->as_string() != public_hex) {
    throw StatementError("key", "the data folder's witness_statement is signed by key_id " +
                                    kept->find("key_id")->as_string() +
                                    ", not by the key file given; a witness never starts under another key than the "
                                    "one its statement names");
  }
  return Ensured{*kept, wrote};
}

Ensured ensure(const std::filesystem::path& data, const PrivateKey& key, std::string_view started_at) {
  return ensure(*backend_for(data), key, started_at);
}

}  // namespace witness::statement
