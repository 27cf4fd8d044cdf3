// Stand-in for the log row rules; removed at the merge.
#include "witness/lib/log_pending.h"

#include "witness/lib/canonical_json.h"
#include "witness/lib/contract.h"
#include "witness/lib/contract_fields.h"
#include "witness/lib/platform_files.h"

namespace witness {

// The digest is started here, so update and hexdigest can follow at once.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
// Copies the running state into a context of its own, so the two objects can then take different
// bytes.
Sha256::Sha256(const Sha256& other) : ctx_(EVP_MD_CTX_new()) { EVP_MD_CTX_copy_ex(ctx_, other.ctx_); }
Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) EVP_MD_CTX_copy_ex(ctx_, other.ctx_);
  return *this;
}
Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }
void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
// Finalising closes a context to further updates, so it is done on a copy. The object can take
// more bytes afterwards and be asked again.
std::string Sha256::hexdigest() const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, ctx_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(copy, digest, &len);
  EVP_MD_CTX_free(copy);
  return to_hex(ByteView(digest, len));
}

Json read_json(std::string_view bytes) { return contract::parse(bytes); }

}  // namespace witness

namespace witness::log {

bool is_namespace(std::string_view text) { return contract::is_namespace(text); }
bool is_namespace(const Json& value) { return value.is_string() && is_namespace(std::string_view(value.as_string())); }

// Hashes the prev text followed by the row's JSON without chain, and keeps the first 32 hex
// digits. A chain value cannot cover itself, so it is taken out; that way make_row, which has not
// set it yet, and check_line, which finds it set, hash the same text. The row must hold a string
// prev.
std::string row_chain(const Json& row) {
  Json without = row;
  without.as_object().erase("chain");
  std::string text = row.find("prev")->as_string() + dumps(without);
  return sha256_hex(as_bytes(text)).substr(0, 32);
}

Json make_row(std::int64_t seq, std::string_view received_at, const Json& pin, std::string_view prev,
              std::optional<std::string_view> public_key) {
  // Without a key the finished row has five members, and check_line takes only rows of six,
  // public_key among them.
  JsonObject o{{"seq", seq}, {"received_at", Json(received_at)}, {"pin", pin}, {"prev", Json(prev)}};
  if (public_key) o.emplace("public_key", Json(*public_key));
  Json row(std::move(o));
  // Set last, because the chain covers every other member; changing one after this step would make
  // check_line refuse the row.
  row["chain"] = Json(row_chain(row));
  return row;
}

std::string row_line(const Json& row) { return dumps(row); }
bool is_row_shape(const Json& value) { return value.is_object(); }
std::string pin_time(const Json& pin) { return pin.find("issued_at")->as_string(); }
std::optional<std::string> owner_id(std::optional<std::string_view> owner) {
  if (!owner) return std::nullopt;
  return std::string(*owner);
}

std::optional<Row> Row::read(std::string_view line) {
  Json v;
  try {
    v = contract::parse(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  Row r;
  r.line_ = std::string(line);
  // A span is an offset and a length into line_, not a pointer, so it keeps its meaning when the
  // Row is copied. The search includes the quotes and the offset skips the opening one: a quoted
  // text found at 10 starts at 11.
  auto span = [&](const std::string& text) {
    std::size_t at = r.line_.find("\"" + text + "\"");
    return Span{static_cast<std::uint32_t>(at + 1), static_cast<std::uint32_t>(text.size())};
  };
  // From here the members are taken to be present and of the right type. Only a parse failure
  // gives nullopt, so a line should pass check_line first, as verify_log makes sure.
  r.seq_ = *v.find("seq")->as_int64();
  const Json& pin = *v.find("pin");
  r.n_ = *pin.find("head")->find("n")->as_int64();
  r.received_at_ = span(v.find("received_at")->as_string());
  r.prev_ = span(v.find("prev")->as_string());
  r.chain_ = span(v.find("chain")->as_string());
  r.public_key_ = span(v.find("public_key")->as_string());
  r.ns_ = span(pin.find("namespace")->as_string());
  r.pin_time_ = span(pin.find("issued_at")->as_string());
  const std::string& key = pin.find("key_id")->as_string();
  std::copy(key.begin(), key.end(), r.owner_);
  r.version_ = 0;
  return r;
}

bool Row::bound_to(std::optional<std::string_view> witness_id) const { return witness_id.has_value(); }
// The Row keeps no parsed form, so each call parses the line again; hold on to the result when
// several members are needed.
Json Row::json() const { return contract::parse(line_); }
Json Row::pin() const { return *json().find("pin"); }

// Gives nullopt for a good line, else a phrase that callers put after "line N of the log". The
// tests go from form to meaning, and later ones read members that earlier ones have proved
// present. Without expected_prev the link to the line before is not tested, and without
// before.first neither are owner and order.
std::optional<std::string> check_line(std::string_view line, std::int64_t seq,
                                      std::optional<std::string_view> expected_prev, Before before,
                                      std::optional<std::string_view> ns) {
  Json row;
  try {
    row = contract::parse(line);
    if (dumps(row) != line) return "is not in canonical form";
  } catch (const std::exception&) {
    return "is not valid JSON";
  }
  if (!row.is_object() || row.as_object().size() != 6) return "does not hold exactly the row fields";
  // The size is already known to be six, so finding these six names also rules out any other
  // member.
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
  if (!row.find("prev")->is_string()) return "has a chain that does not match its contents";
  if (expected_prev && row.find("prev")->as_string() != *expected_prev) {
    return "does not follow the chain of the line before it";
  }
  // The chain is worked out again from the contents, so a changed member shows even when prev
  // still fits.
  if (!row.find("chain")->is_string() || row.find("chain")->as_string() != row_chain(row)) {
    return "has a chain that does not match its contents";
  }
  const Json& pin = *row.find("pin");
  Verdict v = judge_stored(row);
  if (!v.accepted()) return "holds a pin that is not valid: " + v.field.value_or("");
  if (ns && pin.find("namespace")->as_string() != *ns) return "holds a pin for another namespace";
  if (before.first != nullptr) {
    if (owner_key(pin) != owner_key(*before.first->find("pin"))) return "holds a pin from another owner or namespace";
    // The number must strictly rise, though gaps are allowed: after a pin with 7, both 8 and 12
    // pass and 7 is refused.
    if (pin_n(pin) <= pin_n(*before.last->find("pin"))) return "holds a pin that moves backward";
  }
  return std::nullopt;
}

// Size and digest cover all the bytes given, even when the log turns out broken. The rows, ends
// and last line cover only the lines before the first bad one, and checking stops there.
LogState verify_log(std::string_view bytes, std::optional<std::string_view> ns) {
  LogState out;
  out.size = bytes.size();
  out.digest.update(bytes);
  if (bytes.empty()) return out;
  // A final newline guarantees that each search in the loop finds one; otherwise end could be npos
  // and the offsets would be meaningless.
  if (bytes.back() != '\n') {
    out.broken = "the last line of the log is incomplete";
    return out;
  }
  std::string prev(ZERO_CHAIN);
  std::size_t at = 0;
  std::int64_t seq = 1;
  Json first, last;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    std::string_view line = bytes.substr(at, end - at);
    // The first line has no earlier pin to compare with, so before stays empty for it. Later lines
    // are held against the first row for the owner and the last row for the number.
    Before before;
    if (!out.rows.empty()) before = Before{&first, &last};
    if (auto problem = check_line(line, seq, prev, before, ns)) {
      out.broken = "line " + std::to_string(seq) + " of the log " + *problem;
      return out;
    }
    out.rows.push_back(*Row::read(line));
    last = contract::parse(line);
    if (seq == 1) first = last;
    // The offset just past the newline: for "ab\ncd\n" the ends are 3 and 6.
    out.ends.push_back(end + 1);
    out.last_line = std::string(line) + "\n";
    prev = std::string(out.rows.back().chain());
    at = end + 1;
    ++seq;
  }
  return out;
}

// Compares a state with the newest stored row alone. No state, or next_seq 1, means that no row
// may exist; any other state needs one.
std::optional<std::string> check_state(std::string_view ns, const NamespaceState* state,
                                       std::optional<std::string_view> newest, std::optional<std::string_view>) {
  if (state == nullptr || state->next_seq == 1) {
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
  // The newest row sits one below next_seq: with next_seq 5 it must carry seq 4. The row before it
  // is not at hand, so no expected prev is passed.
  if (auto p = check_line(*newest, state->next_seq - 1, std::nullopt, Before{}, ns)) {
    return "line " + std::to_string(state->next_seq - 1) + " of the log " + *p;
  }
  if (row.find("chain")->as_string() != state->last_chain) return "the namespace state does not agree with its newest row";
  return std::nullopt;
}

// Bad input throws here, whereas parse_lift and parse_fork answer it with nullopt.
Json parse_fold_line(std::string_view line) {
  Json v = contract::parse(line);
  if (!v.is_object() || !v.contains("day")) throw Refused("the last line of the fold file is not a fold row");
  return v;
}

std::optional<std::string> sealed_day_of(const Json* fold) {
  if (fold == nullptr) return std::nullopt;
  return fold->find("day")->as_string();
}

std::optional<Json> parse_lift(std::string_view line) {
  try {
    Json v = contract::parse(line);
    // The line must be byte for byte what dumps writes, and five members with all five names
    // present leaves no room for others.
    if (dumps(v) != line || !v.is_object() || v.as_object().size() != 5) return std::nullopt;
    for (auto k : {"chain", "freezes", "namespace", "reason", "seq"}) {
      if (!v.contains(k)) return std::nullopt;
    }
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Tests the set of members, which is the one fork_record builds, and the type of n; the other
// values are not looked at.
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

Room free_room(const std::filesystem::path& path) {
  auto r = platform::free_room(path);
  return Room{r.bytes, r.inodes};
}

// Room equal to a floor is enough. An absent inode count is not read as a shortage, so then the
// bytes alone decide.
bool below_floor(const Room& room, std::uint64_t byte_floor, std::uint64_t inode_floor) {
  return room.bytes < byte_floor || (room.inodes && *room.inodes < inode_floor);
}

// The append floor applies to every pin and is tested first. The second floor applies only when a
// namespace would be opened, so those already held can go on after new ones are turned away.
std::optional<Verdict> room_refusal(const Room& room, bool new_namespace) {
  if (below_floor(room, APPEND_FLOOR, APPEND_INODES)) {
    return Verdict::refuse("storage", "the witness is low on storage and takes no pins now; try again later",
                           VerdictKind::no_room);
  }
  if (new_namespace && below_floor(room, NEW_NAMESPACE_FLOOR, NEW_NAMESPACE_INODES)) {
    return Verdict::refuse("namespace",
                           "the witness is low on storage and opens no new namespaces now; namespaces it already "
                           "holds can still be pinned",
                           VerdictKind::no_room);
  }
  return std::nullopt;
}

}  // namespace witness::log

namespace witness {
std::optional<Verdict> check_limits(const Plans*, std::string_view, const std::vector<log::Row>&, const log::Row&,
                                    std::optional<std::string_view>) {
  return std::nullopt;
}

// Counts rows of the same day and the same bound_to answer, up to and including this row's seq.
// With matching rows 4, 5 and 6 in the list, row 5 gets place 2. The order of the list does not
// matter.
std::int64_t place_in_day(const std::vector<log::Row>& rows, const log::Row& row, std::optional<std::string_view> witness) {
  const bool kind = row.bound_to(witness);
  std::int64_t place = 0;
  for (const log::Row& r : rows) {
    if (r.seq() <= row.seq() && r.day() == row.day() && r.bound_to(witness) == kind) ++place;
  }
  return place;
}
}  // namespace witness
