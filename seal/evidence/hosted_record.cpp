/*
 * Reads a hosted witness's pin answer and sets it beside a ledger or a proof. read_answer turns
 * the JSON into a checked HostedRecord, trusted_keys builds the map of keys the user gave, and the
 * with_receipt functions join the comparison of the record with the verdict on its receipt. The
 * record is unsigned, so it only yields an observation; it counts as a witness receipt when its
 * receipt verifies under a key whose ID was also given, and the ledger and namespace fit.
 * Malformed input throws HostedError and misused options throw Refused, while disagreements come
 * back as problems beside the lines.
 */
#include "seal/evidence/hosted_record.h"

#include "seal/contract/contract_error.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/outside_json.h"
#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/platform/plain_file.h"

namespace seal {
namespace {

// The length is tested first, so a text that ends early gives false and is not read past its end.
bool digits_at(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Callers pass only spans that digits_at has accepted, at most four digits, so stoi finds a number
// without a sign and cannot overflow.
int number(const std::string& text, std::size_t from, std::size_t count) { return std::stoi(text.substr(from, count)); }

// "YYYY-MM-DDTHH:MM:SS[.f{1,6}]Z", naming a real moment.
bool real_time(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& t = value.get_ref<const std::string&>();
  // 20 is the length of the shortest form, such as 2026-10-31T10:00:00Z. With that much present,
  // the fixed positions here and t[19] below are all in range.
  if (t.size() < 20 || !digits_at(t, 0, 4) || t[4] != '-' || !digits_at(t, 5, 2) || t[7] != '-' ||
      !digits_at(t, 8, 2) || t[10] != 'T' || !digits_at(t, 11, 2) || t[13] != ':' || !digits_at(t, 14, 2) ||
      t[16] != ':' || !digits_at(t, 17, 2))
    return false;
  // end moves to where the Z must stand. For 2026-10-31T10:00:00.000Z it starts at 19, the point,
  // finds 3 digits and moves to 23, the last of the 24 characters.
  std::size_t end = 19;
  if (t[end] == '.') {
    std::size_t fraction = 0;
    while (end + 1 + fraction < t.size() && t[end + 1 + fraction] >= '0' && t[end + 1 + fraction] <= '9') ++fraction;
    if (fraction < 1 || fraction > 6) return false;
    end += 1 + fraction;
  }
  if (end + 1 != t.size() || t[end] != 'Z') return false;
  const int year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
  // The month must be in range before it is used as an index into days.
  if (month < 1 || month > 12 || day < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 and 2000-02-29 pass; 1900-02-29 is refused, since 1900 divides by 100 but not by
  // 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // A seconds value of 60 is refused, so a leap second is not accepted as a time.
  return number(t, 11, 2) <= 23 && number(t, 14, 2) <= 59 && number(t, 17, 2) <= 59;
}

// A number written 3.0 is a float to nlohmann and is refused. One too large for int64 but held as
// unsigned turns negative in the conversion and fails the comparison.
bool whole_from_one(const Json& value) { return value.is_number_integer() && value.get<std::int64_t>() >= 1; }

// Takes capitals as well as small letters. The cast matters because isxdigit is undefined for a
// negative char.
bool hex_of_length(const std::string& text, std::size_t low, std::size_t high) {
  if (text.size() < low || text.size() > high) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Used on a chain that hex_of_length has passed, where A to F are the only capitals there can be.
// Chains are later compared as text, so their case has to be settled first.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Lets null stand for absent in commit, public_record and receipt. pin.seq does not go through
// this, so a null there is refused.
bool absent_or_null(const Json& object, const char* key) { return !object.contains(key) || object[key].is_null(); }

Json parsed_json(const std::string& bytes, const char* field, const std::filesystem::path& path) {
  Json value = parse_outside(bytes);
  if (value.is_discarded()) throw HostedError(field, printable(path.string()) + " is not JSON");
  return value;
}

// May return one byte more than MAX_ANSWER_BYTES. The caller has to test the size, as
// read_hosted_file and read_key do, each with its own message.
std::string read_capped(const std::filesystem::path& path, const char* field) {
  try {
    return read_plain_file(path, MAX_ANSWER_BYTES + 1);
  } catch (const std::exception& e) {
    throw HostedError(field, printable(path.string()) + " could not be read: " + e.what());
  }
}

Problem record_problem(const char* code, std::string message) {
  Problem p;
  p.code = code;
  p.message = std::move(message);
  return p;
}

// What became of the receipt: none was carried, it is unusable or does not fit, its key was not
// given, its key was given but not confirmed, or it verified under a confirmed key.
enum class Status { none, bad, untrusted, unconfirmed, anchored };

// problem is set with bad, and line with untrusted and unconfirmed. none and anchored leave both
// empty, so the wording for anchored is up to the caller.
struct ReceiptStatus {
  Status status = Status::none;
  std::string line;
  std::optional<Problem> problem;
  // Filled in once the receipt has been read and fits the record; until then it is empty.
  std::string key_id;
};

// Judges the receipt in steps, and the first that fails decides: it can be read, fits the record
// beside it, names a key that was given, verifies, is not earlier than the record, and has a
// confirmed key. The fit comes before the key, so a receipt that does not belong to its record is
// a problem even when its key is unknown.
ReceiptStatus receipt_status(const HostedRecord& record, const TrustedKeys& keys) {
  ReceiptStatus out;
  if (!record.receipt) return out;
  const auto bad = [&](std::string sentence) {
    out.status = Status::bad;
    out.problem = record_problem(codes::RECEIPT_UNREADABLE, std::move(sentence));
    return out;
  };
  Json receipt;
  try {
    receipt = read_receipt(*record.receipt);
  } catch (const ContractError& e) {
    return bad("the hosted answer's receipt cannot be read: field receipt." + e.field() + ": " + e.reason());
  }
  // A record without a seq cannot be matched, so a receipt beside one is bad; testing record.seq
  // first also guards the dereference after it. The chain must be equal in full here, unlike in
  // against_rows, where the beginning is enough.
  if (receipt["namespace"] != record.ns || receipt["head"]["n"] != record.rows ||
      receipt["head"]["chain"] != record.chain || !record.seq || receipt["witness_seq"] != *record.seq)
    return bad(
        "the hosted answer's receipt names another namespace, head or seq than the record beside it, so it is not "
        "that record's receipt");
  out.key_id = receipt["key_id"].get<std::string>();
  const auto key = keys.find(out.key_id);
  // An unknown key is no fault in the answer, so this gives a line and not a problem.
  if (key == keys.end()) {
    out.status = Status::untrusted;
    out.line = std::string(HOSTED_UNTRUSTED) + ": the hosted answer carries a receipt signed by key_id " + out.key_id +
               ", which is not a key given with --hosted-key, so it was not checked and counts no more than the "
               "unsigned record";
    return out;
  }
  if (!signature_ok(receipt, key->second.public_key))
    return bad("the hosted answer's receipt does not verify under the key it names, " + out.key_id +
               ", which you gave: it was changed or forged");
  const std::string received_at = receipt["received_at"].get<std::string>();
  // The first 19 characters run from year to seconds at fixed width, so text order is time order.
  // Dropping the fraction keeps a receipt at 10:00:00Z from counting as earlier than a record
  // pinned at 10:00:00.400Z.
  if (received_at.substr(0, 19) < record.pinned_at.substr(0, 19))
    return bad("the hosted answer's receipt was received_at " + received_at + ", before its record was pinned_at " +
               record.pinned_at + ", so the two do not belong together");
  // anchored is set in trusted_keys, from the key IDs given apart from the key files.
  if (!key->second.anchored) {
    out.status = Status::unconfirmed;
    out.line = std::string(HOSTED_UNCONFIRMED) + ": the receipt verifies under key_id " + out.key_id +
               ", the key in the file you gave, but that key was not confirmed another way. A key file can come from "
               "the same place as the answer, so whoever made one could have made both; give the key_id you got "
               "separately with --hosted-key-id for the receipt to count as a witness receipt";
    return out;
  }
  out.status = Status::anchored;
  return out;
}

}  // namespace

HostedRecord read_hosted_file(const std::filesystem::path& path) {
  const std::string bytes = read_capped(path, "file");
  if (bytes.size() > MAX_ANSWER_BYTES)
    throw HostedError("file", printable(path.string()) + " is too large to be a pin answer");
  return read_answer(parsed_json(bytes, "file", path));
}

// Copies a field into the record only after its check, and throws at the first that fails, with a
// field such as "pin.rows". Members that may be absent are left unset, and where_of and
// receipt_status test for that.
HostedRecord read_answer(const Json& answer) {
  if (!answer.is_object() || !answer.contains("pin") || !answer["pin"].is_object())
    throw HostedError("pin", "the answer must be the hosted witness's pin answer, an object holding pin");
  const Json& pin = answer["pin"];
  HostedRecord r;
  // A missing namespace becomes null here, so the string test covers both a missing one and one of
  // the wrong type.
  const Json ns = pin.value("namespace", Json());
  bool ns_ok = ns.is_string() && !ns.get<std::string>().empty() && ns.get<std::string>().size() <= 64;
  if (ns_ok)
    for (char c : ns.get<std::string>())
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) ns_ok = false;
  if (!ns_ok) throw HostedError("pin.namespace", "must be 1 to 64 of a to z, 0 to 9 and -");
  r.ns = ns.get<std::string>();
  if (!pin.contains("rows") || !whole_from_one(pin["rows"]))
    throw HostedError("pin.rows", "must be a whole number from 1 up");
  r.rows = pin["rows"].get<std::int64_t>();
  if (pin.contains("seq")) {
    if (!whole_from_one(pin["seq"])) throw HostedError("pin.seq", "must be a whole number from 1 up, or absent");
    r.seq = pin["seq"].get<std::int64_t>();
  }
  // The chain may be shortened, to no fewer than 8 characters; against_rows then compares just as
  // many as were given.
  if (!pin.contains("chain") || !pin["chain"].is_string() || !hex_of_length(pin["chain"].get<std::string>(), 8, 64))
    throw HostedError("pin.chain", "must be 8 to 64 hex characters");
  r.chain = lowered(pin["chain"].get<std::string>());
  if (!pin.contains("pinned_at") || !real_time(pin["pinned_at"]))
    throw HostedError("pin.pinned_at", "must be a real time like 2026-10-31T10:00:00.000Z");
  r.pinned_at = pin["pinned_at"].get<std::string>();
  if (!absent_or_null(answer, "commit")) {
    if (!answer["commit"].is_string() || !is_lower_hex(answer["commit"].get<std::string>(), 40))
      throw HostedError("commit", "must be 40 lower case hex characters, or absent");
    r.commit = answer["commit"].get<std::string>();
  }
  if (!absent_or_null(answer, "public_record")) {
    const Json& address = answer["public_record"];
    bool ok = address.is_string();
    if (ok) {
      const std::string& a = address.get_ref<const std::string&>();
      ok = a.rfind("https://", 0) == 0 && a.size() > 8 && a.size() <= 8 + 2000;
      // Only visible ASCII passes. where_of puts the address into output lines, and a line break
      // in it could start a line of its own.
      for (std::size_t i = 8; ok && i < a.size(); ++i) ok = a[i] >= 0x21 && a[i] <= 0x7e;
    }
    if (!ok) throw HostedError("public_record", "must be an https address with no spaces or line breaks, or absent");
    r.public_record = address.get<std::string>();
  }
  // Only the type is tested here. The content is left to receipt_status, where a bad receipt
  // becomes a problem beside the record's own result and does not stop the reading.
  if (!absent_or_null(answer, "receipt")) {
    if (!answer["receipt"].is_object())
      throw HostedError("receipt", "must be the witness's signed receipt, an object, or absent");
    r.receipt = answer["receipt"];
  }
  return r;
}

// Builds the clause the messages put in brackets, such as "seq 7, pinned_at" with its time,
// followed by the commit and the public record where the answer had them.
std::string where_of(const HostedRecord& r) {
  std::string where = r.seq ? "seq " + std::to_string(*r.seq) : "no seq";
  where += ", pinned_at " + r.pinned_at + " by the service's own clock";
  if (r.commit) where += ", commit " + *r.commit;
  if (r.public_record) where += ", public record " + *r.public_record;
  return where;
}

namespace {
// These two overloads let the one template below work on parsed rows and on ledger lines alike.
// They stand before it so that its unqualified call finds them for either type. The index must be
// in range.
std::optional<Json> row_at(const std::vector<Json>& rows, std::size_t i) { return rows[i]; }
const RowValue* row_at(const std::vector<LedgerLine>& lines, std::size_t i) { return row_of(lines[i]); }

// Returns either a line and no problem, or an empty line and a problem. The tests run from
// namespace to length to chain, since each makes sense only once the one before has passed.
template <class Rows>
std::pair<std::string, std::optional<Problem>> against_rows(const HostedRecord& r, const Rows& rows,
                                                            const std::optional<std::string>& ns) {
  const std::string where = where_of(r);
  const std::string n = std::to_string(r.rows);
  const auto size = static_cast<std::int64_t>(rows.size());
  // A record of another namespace says nothing about this ledger, so it is mentioned and not held
  // against it. When ns is absent the comparison goes ahead.
  if (ns && r.ns != *ns)
    return {std::string(HOSTED_OBSERVED) + ": the hosted record names the namespace " + r.ns + ", not this ledger's " +
                *ns + ", so it was not compared (" + where + ")",
            std::nullopt};
  // Besides finding a record ahead of the ledger, such as 12 rows against 10, this keeps r.rows -
  // 1 below in range; read_answer has seen to it that rows is at least 1.
  if (r.rows > size)
    return {"", record_problem(codes::HOSTED_DISAGREES, "the hosted witness's public record names a head at " + n +
                                                            " rows, but this ledger has " + std::to_string(size) +
                                                            ": a head this ledger never reached, or no longer has (" +
                                                            where + ")")};
  Json head;
  try {
    // The head at 5 rows is made from the row at index 4.
    head = head_after(r.rows, row_at(rows, static_cast<std::size_t>(r.rows - 1)));
  } catch (const ContractError&) {
    return {"", record_problem(codes::HOSTED_DISAGREES,
                               "the hosted witness's public record names a head at " + n + " rows, but row " +
                                   std::to_string(r.rows - 1) +
                                   " of this ledger cannot give a head, so the record cannot agree (" + where + ")")};
  }
  const std::string chain = head["chain"].get<std::string>();
  // Compares only as many characters as the record gives: a chain of 8 is held against the first 8
  // of the ledger's.
  if (chain.compare(0, r.chain.size(), r.chain) != 0)
    return {"", record_problem(codes::HOSTED_DISAGREES,
                               "the hosted witness's public record names the chain " + r.chain + " at " + n +
                                   " rows, but this ledger's head there has the chain " + chain +
                                   ": another history was recorded at that point (" + where + ")")};
  return {std::string(HOSTED_OBSERVED) + ": the hosted record names this ledger's head at " + n +
              " rows (its chain matches the first " + std::to_string(r.chain.size()) + " of 64 hex characters; " +
              where + "); " + NOT_A_WITNESS,
          std::nullopt};
}

}  // namespace

// Judges the unsigned record alone; a receipt carried in the answer is not looked at here.
std::pair<std::string, std::optional<Problem>> against_ledger(const HostedRecord& r, const std::vector<Json>& rows,
                                                              const std::optional<std::string>& ns) {
  return against_rows(r, rows, ns);
}

// Only sizes can be compared, so this gives a line and no problem whatever the sizes are. A record
// of 40 rows beside a proof of 50 is reported as an earlier head.
std::string against_proof(const HostedRecord& r, std::int64_t s) {
  const std::string n = std::to_string(r.rows);
  std::string clause;
  if (r.rows == s)
    clause = "names a head of " + n + " rows, the size of this proof's head";
  else if (r.rows < s)
    clause = "names an earlier head, of " + n + " rows; this proof's head has " + std::to_string(s);
  else
    clause = "names a later head, of " + n + " rows; this proof's head has " + std::to_string(s);
  return std::string(HOSTED_OBSERVED) + ": the hosted record " + clause + " (" + where_of(r) +
         "). A proof carries a tree root, not a chain, so its chain was not compared; " + NOT_A_WITNESS;
}

// Takes a key document or a bare witness statement and returns the key ID with the raw 32-byte
// key. It shows that the document agrees with itself, not whose key it holds; trusted_keys keeps
// track of that separately.
std::pair<std::string, std::string> read_key(const std::filesystem::path& path) {
  const std::string bytes = read_capped(path, "key");
  const std::string shown = printable(path.string());
  if (bytes.size() > MAX_ANSWER_BYTES)
    throw HostedError("key", shown + " is not a key document or a witness statement");
  Json doc = parsed_json(bytes, "key", path);
  if (!doc.is_object()) throw HostedError("key", shown + " is not a key document or a witness statement");
  // A bare statement is wrapped in the shape of a key document, so one set of checks serves both.
  // The new object is complete, with the old doc copied inside, before it is assigned over doc.
  if (doc.value("kind", Json()) == "witness_statement")
    doc = Json{{"key_id", doc.value("key_id", Json())},
               {"public_key", doc.value("public_key", Json())},
               {"algorithm", "ed25519"},
               {"witness_statement", doc}};
  if (doc.value("algorithm", Json()) != "ed25519")
    throw HostedError("algorithm", "must be ed25519, the only kind of key a witness receipt is signed with");
  const Json public_key = doc.value("public_key", Json());
  if (!public_key.is_string() || !is_lower_hex(public_key.get<std::string>(), 64))
    throw HostedError("public_key", "must be 64 lower case hex characters, a 32 byte key");
  const std::string raw = from_hex(public_key.get<std::string>());
  // The hash is over the 32 raw bytes, not over their 64 hex characters.
  const std::string key_id = sha256_hex(raw);
  if (doc.value("key_id", Json()) != key_id) throw HostedError("key_id", "is not the SHA-256 of public_key");
  // A key document may come without a statement. If one is there it must read correctly and name
  // the same key, or the whole document is refused.
  if (doc.contains("witness_statement")) {
    Json statement;
    try {
      statement = read_statement(doc["witness_statement"]);
    } catch (const ContractError& e) {
      throw HostedError("witness_statement." + e.field(), e.reason());
    }
    if (statement["public_key"] != public_key)
      throw HostedError("witness_statement.public_key", "is not the key the document names");
  }
  return {key_id, raw};
}

// Refuses options that do not go together, and malformed key IDs, before any key file is opened.
TrustedKeys trusted_keys(std::size_t answers_given, const std::vector<std::filesystem::path>& key_files,
                         const std::vector<std::string>& key_ids) {
  if (!key_files.empty() && answers_given == 0)
    throw Refused("--hosted-key goes with --hosted: a key is only used to check a hosted answer's receipt");
  if (!key_ids.empty() && key_files.empty())
    throw Refused("--hosted-key-id goes with --hosted-key, the file holding the key that key_id names");
  for (const auto& id : key_ids)
    if (!is_lower_hex(id, 64))
      throw Refused("--hosted-key-id " + printable(id) + " must be 64 lower case hex characters, a witness key_id");
  TrustedKeys keys;
  for (const auto& file : key_files) {
    auto [id, key] = read_key(file);
    // Each key starts unconfirmed. The map is keyed by ID, so the same key in two files leaves one
    // entry.
    keys[id] = TrustedKey{std::move(key), false};
  }
  // Runs after all files are read, so a key ID may belong to any of them, in whatever order they
  // were given.
  for (const auto& id : key_ids) {
    const auto found = keys.find(id);
    if (found == keys.end())
      throw Refused("--hosted-key-id " + id + " is not the key_id of any key file given with --hosted-key");
    found->second.anchored = true;
  }
  return keys;
}

namespace {
// Joins the two verdicts. Only a receipt under a confirmed key, with the record matching this
// ledger and its namespace known, replaces the observation; otherwise the observation stays, if
// there is one, with a remark on the receipt where one applies.
template <class Rows>
HostedLines with_receipt_against_rows(const HostedRecord& r, const Rows& rows, const std::optional<std::string>& ns,
                                      const TrustedKeys& keys) {
  // Both checks are made whatever the first finds, so an answer can yield two problems, the
  // record's before the receipt's.
  auto [line, record_problem] = against_rows(r, rows, ns);
  const ReceiptStatus receipt = receipt_status(r, keys);
  HostedLines out;
  if (record_problem) out.problems.push_back(*record_problem);
  if (receipt.problem) out.problems.push_back(*receipt.problem);
  if (!line.empty()) out.lines.push_back(line);
  const bool mentioned = receipt.status == Status::untrusted || receipt.status == Status::unconfirmed;
  // After this test the receipt is anchored, the record agrees with the ledger, and ns is either
  // absent or equal to the record's.
  if (!out.problems.empty() || (ns && r.ns != *ns) || receipt.status == Status::none || mentioned) {
    if (mentioned) out.lines.push_back(receipt.line);
    return out;
  }
  const Json& receipt_object = *r.receipt;
  // The observation stays in the lines here, and this one is added after it.
  if (!ns) {
    out.lines.push_back(std::string(HOSTED_NAMESPACE_UNKNOWN) + ": the receipt verifies under key_id " +
                        receipt.key_id + ", a key you confirmed, for the namespace " +
                        receipt_object["namespace"].get<std::string>() +
                        ", but this bundle names no namespace (it was made before spec 5), so nothing shows the "
                        "receipt is for this ledger and not another one with the same head; it does not count as a "
                        "witness receipt here");
    return out;
  }
  const auto size = static_cast<std::int64_t>(rows.size());
  // A record ahead of the ledger has already left as a problem, so any size other than the
  // ledger's own is an earlier one.
  const std::string which =
      r.rows == size ? "head" : "earlier head (this ledger has " + std::to_string(size) + " rows now)";
  // Assigned and not appended: this takes out the observation added above, whose NOT_A_WITNESS
  // ending would contradict it.
  out.lines = {std::string(HOSTED_RECEIPT) + ": the hosted witness's receipt, signed by key_id " + receipt.key_id +
               ", a key you gave and confirmed with --hosted-key-id, holds this ledger's " + which + " at " +
               std::to_string(r.rows) + " rows as its witness_seq " +
               std::to_string(receipt_object["witness_seq"].get<std::int64_t>()) + ", for its namespace " + *ns +
               ", received_at " + receipt_object["received_at"].get<std::string>() +
               " by the witness's clock; a witness receipt under a key you trust"};
  return out;
}
}  // namespace

HostedLines with_receipt_against_ledger(const HostedRecord& r, const std::vector<Json>& rows,
                                        const std::optional<std::string>& ns, const TrustedKeys& keys) {
  return with_receipt_against_rows(r, rows, ns, keys);
}
HostedLines with_receipt_against_ledger(const HostedRecord& r, const std::vector<LedgerLine>& lines,
                                        const std::optional<std::string>& ns, const TrustedKeys& keys) {
  return with_receipt_against_rows(r, lines, ns, keys);
}

// The comparison with the proof comes first in the lines, whatever the receipt's status, and the
// receipt adds at most one line or one problem.
HostedLines with_receipt_beside_proof(const HostedRecord& r, std::int64_t proof_size, const TrustedKeys& keys) {
  HostedLines out;
  out.lines.push_back(against_proof(r, proof_size));
  const ReceiptStatus receipt = receipt_status(r, keys);
  switch (receipt.status) {
    case Status::none:
      break;
    case Status::bad:
      out.problems.push_back(*receipt.problem);
      break;
    case Status::untrusted:
    case Status::unconfirmed:
      out.lines.push_back(receipt.line);
      break;
    // Even a receipt under a confirmed key only adds to the observation here and does not replace
    // it, since sizes alone do not tie it to the proof's head.
    case Status::anchored:
      out.lines.push_back(std::string(HOSTED_CHECKED) + ": the receipt verifies under key_id " + receipt.key_id +
                          ", a key you confirmed, for " + std::to_string(r.rows) +
                          " rows; a proof carries a tree root, not a chain, so the receipt cannot be tied to this "
                          "proof's head: check the bundle for that");
      break;
  }
  return out;
}

}  // namespace seal
