// Stand-in for the log row rules; removed at the merge.
#include "witness/lib/log_pending.h"

#include <stdexcept>

#include "witness/lib/canonical_json.h"
#include "witness/lib/contract.h"
#include "witness/lib/contract_fields.h"

namespace witness {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
Sha256::Sha256(const Sha256& other) : ctx_(EVP_MD_CTX_new()) { EVP_MD_CTX_copy_ex(ctx_, other.ctx_); }
Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) EVP_MD_CTX_copy_ex(ctx_, other.ctx_);
  return *this;
}
Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }
void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
std::string Sha256::hex() const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, ctx_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(copy, digest, &len);
  EVP_MD_CTX_free(copy);
  return to_hex(ByteView(digest, len));
}

bool is_log_namespace(std::string_view value) { return contract::is_namespace(value); }

std::string row_chain(const Json& row) {
  Json without = row;
  without.as_object().erase("chain");
  std::string text = row.find("prev")->as_string() + dumps(without);
  return sha256_hex(as_bytes(text)).substr(0, 32);
}

Json make_row(std::int64_t seq, std::string_view received_at, const Json& pin, std::string_view prev,
              std::optional<std::string_view> public_key) {
  JsonObject o{{"seq", seq}, {"received_at", Json(received_at)}, {"pin", pin}, {"prev", Json(prev)}};
  if (public_key) o.emplace("public_key", Json(*public_key));
  Json row(std::move(o));
  row["chain"] = Json(row_chain(row));
  return row;
}

std::string row_line(const Json& row) { return dumps(row); }

std::optional<std::string> check_line(std::string_view line, std::int64_t seq, std::string_view prev,
                                      const Json* first_before, const Json* right_before,
                                      std::optional<std::string_view> ns) {
  Json row;
  try {
    row = contract::parse(line);
    if (dumps(row) != line) return "is not in canonical form";
  } catch (const std::exception&) {
    return "is not valid JSON";
  }
  if (!row.is_object() || row.as_object().size() != 6) return "does not hold exactly the row fields";
  for (auto k : {"seq", "received_at", "pin", "public_key", "prev", "chain"}) {
    if (!row.contains(k)) return "does not hold exactly the row fields";
  }
  auto s = row.find("seq")->as_int64();
  if (!row.find("seq")->is_integer() || !s || *s != seq) return "has seq out of order";
  try {
    contract::parse_time(row.find("received_at")->is_string() ? row.find("received_at")->as_string() : "");
  } catch (const std::exception&) {
    return "has a bad received_at";
  }
  if (!row.find("prev")->is_string() || row.find("prev")->as_string() != prev) {
    return "does not follow the chain of the line before it";
  }
  if (!row.find("chain")->is_string() || row.find("chain")->as_string() != row_chain(row)) {
    return "has a chain that does not match its contents";
  }
  const Json& pin = *row.find("pin");
  try {
    contract::read_pin(pin);
    auto key = from_lower_hex(row.find("public_key")->as_string());
    if (!key || !contract::verify(pin, *key)) return "holds a pin that is not valid: sig";
  } catch (const std::exception&) {
    return "holds a pin that is not valid";
  }
  if (ns && pin.find("namespace")->as_string() != *ns) return "holds a pin for another namespace";
  if (first_before != nullptr) {
    if (owner_key(pin) != owner_key(*first_before->find("pin"))) return "holds a pin from another owner or namespace";
    if (pin_n(pin) <= pin_n(*right_before->find("pin"))) return "holds a pin that moves backward";
  }
  return std::nullopt;
}

LogCheck verify_log(std::string_view bytes, std::optional<std::string_view> ns) {
  LogCheck out;
  out.size = bytes.size();
  out.digest.update(bytes);
  if (bytes.empty()) return out;
  if (bytes.back() != '\n') {
    out.broken = "the last line of the log is incomplete";
    return out;
  }
  std::string prev(ROW_ZERO_CHAIN);
  std::size_t at = 0;
  std::int64_t seq = 1;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    std::string_view line = bytes.substr(at, end - at);
    const Json* first = out.rows.empty() ? nullptr : &out.rows.front();
    const Json* right = out.rows.empty() ? nullptr : &out.rows.back();
    if (auto problem = check_line(line, seq, prev, first, right, ns)) {
      out.broken = "line " + std::to_string(seq) + " of the log " + *problem;
      return out;
    }
    out.rows.push_back(contract::parse(line));
    out.ends.push_back(end + 1);
    out.last_line = std::string(line) + "\n";
    prev = out.rows.back().find("chain")->as_string();
    at = end + 1;
    ++seq;
  }
  return out;
}

std::optional<std::string> check_state(std::string_view ns, const std::optional<NamespaceState>& state,
                                       std::optional<std::string_view> newest, std::optional<std::string_view>) {
  if (!state || state->next_seq == 1) {
    if (newest) return "the namespace holds rows its state does not know of";
    return std::nullopt;
  }
  if (!newest) return "the namespace state counts rows that are not there";
  Json row;
  try {
    row = contract::parse(*newest);
  } catch (const std::exception&) {
    return "the newest row is not the row its state counts to";
  }
  if (auto p = check_line(*newest, state->next_seq - 1, row.find("prev")->as_string(), nullptr, nullptr, ns)) {
    return "line " + std::to_string(state->next_seq - 1) + " of the log " + *p;
  }
  if (row.find("chain")->as_string() != state->last_chain) return "the namespace state does not agree with its newest row";
  return std::nullopt;
}

std::optional<Json> parse_lift(std::string_view line) {
  try {
    Json v = contract::parse(line);
    if (dumps(v) != line || !v.is_object() || v.as_object().size() != 5) return std::nullopt;
    for (auto k : {"chain", "freezes", "namespace", "reason", "seq"}) {
      if (!v.contains(k)) return std::nullopt;
    }
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool check_fork(const Json& v) {
  if (!v.is_object() || v.as_object().size() != 5) return false;
  for (auto k : {"chain", "field", "n", "namespace", "received_at"}) {
    if (!v.contains(k)) return false;
  }
  return v.find("n")->is_integer();
}

std::optional<Json> parse_fork(std::string_view line) {
  try {
    Json v = contract::parse(line);
    if (dumps(v) != line || !check_fork(v)) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json fork_record(std::string_view ns, std::int64_t n, std::string_view chain, std::string_view field,
                 std::string_view received_at) {
  return Json(JsonObject{{"chain", Json(chain)},
                         {"field", Json(field)},
                         {"n", n},
                         {"namespace", Json(ns)},
                         {"received_at", Json(received_at)}});
}

std::string pin_time(const Json& pin) { return pin.find("issued_at")->as_string(); }
std::string owner_id(std::string_view owner) { return std::string(owner); }
std::string owner_key(const Json& pin) { return pin.find("key_id")->as_string(); }
std::int64_t pin_n(const Json& pin) { return *pin.find("head")->find("n")->as_int64(); }

Json parse_fold_line(std::string_view line) {
  Json v = contract::parse(line);
  if (!v.is_object() || !v.contains("day")) throw Refused("the last line of the fold file is not a fold row");
  return v;
}

std::optional<std::string> sealed_day_of(const std::optional<Json>& fold) {
  if (!fold) return std::nullopt;
  return fold->find("day")->as_string();
}

}  // namespace witness
