#include "witness/client/verify_rows.h"

#include <exception>

#include "witness/lib/contract/pins.h"

namespace witness::client {

const witness::Json* member(const witness::Json& obj, std::string_view key) {
  return obj.is_object() ? obj.find(key) : nullptr;
}

const witness::Json* pin_of(const witness::Json& row) { return member(row, "pin"); }

bool contract_pin(const witness::Json& row) {
  const witness::Json* pin = pin_of(row);
  return pin != nullptr && witness::is_contract(*pin);
}

std::int64_t head_n(const witness::Json& head) { return *head.find("n")->as_int64(); }
const std::string& head_chain(const witness::Json& head) { return head.find("chain")->as_string(); }
const witness::Json& pin_head(const witness::Json& row) { return *pin_of(row)->find("head"); }

std::string seq_text(const witness::Json& row) {
  const witness::Json* seq = member(row, "seq");
  return seq != nullptr && seq->is_integer() ? seq->integer_text() : std::string("?");
}
std::int64_t seq_value(const witness::Json& row) {
  const witness::Json* seq = member(row, "seq");
  auto v = seq != nullptr ? seq->as_int64() : std::nullopt;
  return v.value_or(0);
}
std::string received_at(const witness::Json& row) {
  const witness::Json* at = member(row, "received_at");
  return at != nullptr && at->is_string() ? at->as_string() : std::string();
}

std::string owner_of(const witness::Json& row) {
  try {
    return witness::owner_key(*pin_of(row));
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace witness::client
