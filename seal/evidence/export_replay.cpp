/*
 * Judges a ledger by a witness export, going from the index to the signed statement, then the rows
 * of one namespace, the receipts, and last the ledger's own heads. against_export drives that
 * order because each step uses what the one before has checked: the statement gives the key that
 * receipts are verified with, and the rows give the heads that receipts must match. The helpers
 * throw ContractError with a field for unusable input, which against_export turns into COULD NOT
 * CHECK. A receipt at odds with its row comes back as text instead, since that makes the answer
 * DISAGREES.
 */
#include "seal/evidence/export_replay.h"

#include <map>
#include <set>
#include <system_error>

#include "seal/contract/contract_fields.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/receipts_folder.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/sha256.h"
#include "seal/evidence/receipts_check.h"
#include "seal/evidence/store_head.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/store.h"

namespace seal {
namespace {

// rows_of goes through this list twice, once for missing members and once for unknown ones, so a
// row must hold exactly these six.
constexpr const char* ROW_MEMBERS[] = {"chain", "pin", "prev", "public_key", "received_at", "seq"};

// An answer that ends the check.
struct Ended {
  // One of AGREES, DISAGREES and COULD_NOT_CHECK; finish picks the problem code by comparing it
  // with them.
  std::string word;
  std::optional<std::string> field;
  std::string reason;
  // Set only when an answer comes from comparing two heads; the ends before that leave it empty.
  std::optional<std::string> row = std::nullopt;
};

// Turns an end into the full answer and adds the closing lines to those gathered so far. DISAGREES
// with field "chain" gives the first line "DISAGREES at chain", and the problem's message repeats
// it, followed by the reason.
ExportAnswer finish(std::vector<std::string> lines, Ended end) {
  ExportAnswer a;
  a.answer = end.word;
  a.field = end.field;
  a.row = end.row;
  a.reason = end.reason;
  a.first = (end.word == AGREES || !end.field) ? end.word : end.word + " at " + *end.field;
  if (end.row) lines.push_back(std::string("witness export: replay table row: ") + *end.row);
  lines.push_back("witness export: " + a.first);
  a.lines = std::move(lines);
  if (end.word != AGREES)
    a.problem = Problem{"witness export: " + a.first + ": " + end.reason, std::nullopt, std::nullopt,
                        end.word == DISAGREES ? "WITNESS_DISAGREES" : "WITNESS_COULD_NOT_CHECK"};
  return a;
}

// Tells a file in the export from the export folder itself. A path that is not there or cannot be
// looked at gives false, so it is taken as the folder and reading index.json then reports the
// failure.
bool is_file(const std::filesystem::path& path) {
  try {
    auto seen = look(path);
    // A link to a folder counts as a folder: the entry's own type is symlink, and is_directory
    // follows it to the target.
    return seen && seen->type != EntryType::directory &&
           !(seen->type == EntryType::symlink && std::filesystem::is_directory(path));
  } catch (const std::exception&) {
    return false;
  }
}

// The receipts of the namespace, read by their names: the witness_seq values they name and
// the first disagreement, if any. A receipt that cannot be used ends the check.
std::pair<std::set<std::int64_t>, std::optional<std::string>> named_by_receipts(
    const std::optional<std::filesystem::path>& folder, const std::string& ns, const std::string& key_id,
    const std::string& public_key, const ExportRows& rows) {
  // A seq goes in only after its receipt has verified and held the same head as the row.
  std::set<std::int64_t> named;
  std::optional<std::string> disagreement;
  // Without a receipts folder the set stays empty, and against_export then cannot answer AGREES,
  // which needs the newest row to be named here.
  if (!folder) return {named, disagreement};
  // The pointers lead into rows.heads, which must not change while this map is in use.
  std::map<std::int64_t, const Json*> by_seq;
  for (const auto& [seq, head] : rows.heads) by_seq[seq] = &head;
  for (const std::string& name : receipts_folder_names(*folder)) {
    const auto parsed = receipt_name(name);
    // Passed over before it is opened, so a damaged file of another namespace does not end this
    // check.
    if (!parsed || parsed->ns != ns) continue;  // only receipt files, found by name, are receipts
    const std::string where = "receipt " + name;
    Json receipt;
    try {
      receipt = read_canonical_file(*folder / name, where);
    } catch (const ContractError& e) {
      throw ContractError(where, e.reason());
    }
    try {
      read_receipt(receipt);
    } catch (const ContractError& e) {
      throw ContractError(where + " " + e.field(), e.reason());
    }
    if (receipt["namespace"] != ns) throw ContractError(where + " namespace", "must be " + ns);
    // A receipt signed by another key ends the check and is not skipped. The key ID is compared
    // first, then the signature is tried with the key from the export's statement.
    if (receipt["key_id"] != key_id || !signature_ok(receipt, public_key))
      throw ContractError(where + " sig", "does not verify under the key of the export's statement");
    std::int64_t seq = 0;
    contract_int(receipt["witness_seq"], seq);
    const auto at = by_seq.find(seq);
    if (at == by_seq.end())
      throw ContractError(where + " witness_seq", "the export holds no row at witness_seq " + std::to_string(seq));
    // Only the first disagreement is kept, but the loop goes on. A later receipt that cannot be
    // used still throws, and COULD NOT CHECK then takes the place of the disagreement already
    // found.
    if (!same_head(receipt["head"], *at->second)) {
      if (!disagreement)
        disagreement = "the witness signed a receipt for witness_seq " + std::to_string(seq) +
                       " with another head than the export holds there; the export was changed after it";
      continue;
    }
    named.insert(seq);
  }
  return {named, disagreement};
}

}  // namespace

Json read_export_file(const std::filesystem::path& path, const std::string& what) {
  std::string bytes;
  try {
    // One byte over the cap is asked for, so that a file that is too large can be told from one
    // that just fits: 67108864 bytes pass and 67108865 are refused.
    bytes = read_plain_file(path, MAX_EXPORT_FILE_BYTES + 1);
  } catch (const std::exception&) {
    throw ContractError(what, path.string() + " cannot be read");
  }
  if (bytes.size() > MAX_EXPORT_FILE_BYTES)
    throw ContractError(what, path.string() + " is larger than " + std::to_string(MAX_EXPORT_FILE_BYTES) + " bytes");
  Json value = parse(bytes, what, std::nullopt);
  // Parsing alone would let one value be written in several ways. Holding the value against the
  // bytes read refuses a file with the right content but other spacing or key order.
  if (!is_canonical(value, bytes))
    throw ContractError(what, path.string() + " is not its canonical bytes, as the witness writes every export file");
  return value;
}

// The chain member is taken out of a copy because a hash cannot cover itself. prev is hashed twice
// over, first as bare text and then inside the canonical row, and the first 32 hex characters of
// the digest, 16 bytes, are kept.
std::string row_chain(const Json& row) {
  Json without = row;
  without.erase("chain");
  const Json& prev = row.at("prev");
  Sha256 h;
  // A prev that is not a string is hashed as empty text. rows_of has already matched prev with the
  // expected chain when it calls this, so there it is a string.
  h.update(prev.is_string() ? prev.get_ref<const std::string&>() : std::string()).update(canonical_bytes(without));
  return to_hex(h.finish()).substr(0, 32);
}

std::string export_statement_key(const std::filesystem::path& folder, const std::string& key_id) {
  Json statement;
  try {
    statement = read_statement(read_export_file(folder / "statement.json", "statement"));
  } catch (const WeakKey& e) {
    // Rethrown as WeakKey, so a caller can still tell a weak key from other faults. In both
    // handlers a field such as "key_id" becomes "statement.key_id", and one that already begins
    // with "statement" is left as it is.
    throw WeakKey(e.field().rfind("statement", 0) == 0 ? e.field() : "statement." + e.field(), e.reason());
  } catch (const ContractError& e) {
    throw ContractError(e.field().rfind("statement", 0) == 0 ? e.field() : "statement." + e.field(), e.reason());
  }
  // read_statement sees only the statement, so a sound statement of a different witness would get
  // through without this comparison with the index.
  if (statement["key_id"] != key_id)
    throw ContractError("statement.key_id", "the statement is witness " + statement["key_id"].get<std::string>() +
                                                "'s, not witness " + key_id + "'s, which the index names");
  return from_hex(statement["public_key"].get<std::string>());
}

// Walks the rows in file order, carrying the chain, the n and the owner from each row to the next.
// The first fault throws, with a field such as "pins/demo.json row 2 seq", so a list that is
// returned has passed as a whole.
ExportRows rows_of(const std::filesystem::path& folder, const Json& index, const std::string& ns) {
  const std::string file = "pins/" + ns + ".json";
  Json list = read_export_file(folder / "pins" / (ns + ".json"), file);
  if (!list.is_array() || list.empty()) throw ContractError(file, "must be a list of rows, oldest first");
  ExportRows out;
  // The first row has none before it, so its prev must be 32 zeros.
  std::string prev_chain(32, '0');
  std::string owner;
  std::string owner_key;
  std::int64_t prev_n = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& row = list[i];
    const std::string where = file + " row " + std::to_string(i + 1);
    if (!row.is_object()) throw ContractError(where, "must be a row holding a pin");
    // This must come before the reads below: row is const, and operator[] on a const nlohmann
    // object is undefined for a key that is absent.
    for (const char* member : ROW_MEMBERS)
      if (!row.contains(member)) throw ContractError(where + " " + member, "the field is missing");
    for (const auto& [key, value] : row.items()) {  // nlohmann keeps keys in byte order
      bool known = false;
      for (const char* member : ROW_MEMBERS) known = known || key == member;
      if (!known) throw ContractError(where + " " + key, "is not a field of a witness row");
    }
    std::int64_t seq = 0;
    // The third row must have seq 3, so a row left out, repeated or moved is refused here.
    if (!is_integer(row["seq"]) || !contract_int(row["seq"], seq) || seq != static_cast<std::int64_t>(i + 1))
      throw ContractError(where + " seq", "must be the row's place, counted from 1");
    if (!row["received_at"].is_string() || !valid_time(row["received_at"].get_ref<const std::string&>()))
      throw ContractError(where + " received_at", "must be exactly YYYY-MM-DDTHH:MM:SSZ");
    if (row["prev"] != prev_chain) throw ContractError(where + " prev", "is not the chain of the row before it");
    // The chain covers the whole row, and the next row's prev must equal it. If row 1 is changed
    // and its chain recomputed, row 2 fails on prev unless it is rewritten too, and so on to the
    // end.
    if (!row["chain"].is_string() || !is_lower_hex(row["chain"].get_ref<const std::string&>(), 32) ||
        row["chain"] != row_chain(row))
      throw ContractError(where + " chain", "does not recompute from the row");
    const Json& pin = row["pin"];
    try {
      read_signed_pin(pin);
    } catch (const ContractError& e) {
      throw ContractError(where + " pin." + e.field(), e.reason());
    }
    if (pin["namespace"] != ns) throw ContractError(where + " pin.namespace", "must be " + ns);
    if (!row["public_key"].is_string() || !is_lower_hex(row["public_key"].get_ref<const std::string&>(), 64))
      throw ContractError(where + " public_key", "must be exactly 64 lower case hex characters");
    const std::string key = from_hex(row["public_key"].get<std::string>());
    // The pin names its key by ID only. This ties the row's public_key to that ID, so the
    // signature below is tried with the key the pin means.
    if (pin["key_id"] != key_id_of(key))
      throw ContractError(where + " pin.key_id", "is not the SHA-256 of the row's public_key");
    if (!signature_ok(pin, key)) throw ContractError(where + " pin.sig", "does not verify under the row's public_key");
    const std::int64_t n = head_n(pin["head"]);
    if (i > 0) {
      if (pin["key_id"] != owner) throw ContractError(where + " pin.key_id", "is not the owner who made the first pin");
      // n must rise strictly but may jump: pins at 5 and then 9 pass, while 5 and then 5 again is
      // refused.
      if (n <= prev_n) throw ContractError(where + " pin.head.n", "is not greater than the n of the pin before it");
    } else {
      owner = pin["key_id"].get<std::string>();
    }
    prev_n = n;
    prev_chain = row["chain"].get<std::string>();
    // heads and rows grow together and the list was not empty, so heads.back() is there for the
    // caller and is the newest row.
    out.heads.emplace_back(seq, pin["head"]);
    out.rows.push_back(row);
  }
  const Json& namespaces = index.at("namespaces");
  // The index holds a whole copy of the newest row. Rows cut from the end of the pins file, or
  // added to it, are noticed here unless the index was changed to match.
  if (!namespaces.contains(ns) || namespaces.at(ns) != list.back())
    throw ContractError("namespaces", "the index's newest row for " + ns + " is not the last row of " + file);
  return out;
}

ExportAnswer against_export(const std::filesystem::path& path, const std::optional<std::string>& ns,
                            const std::optional<std::string>& witness_key_id, StoreCore& store,
                            const std::optional<std::filesystem::path>& receipts) {
  // Naming index.json works like naming its folder. For the bare name "index.json" the parent is
  // an empty path, and joining a file name to that gives the name itself.
  const std::filesystem::path folder = is_file(path) ? path.parent_path() : path;
  std::vector<std::string> lines;
  Json index;
  try {
    index = read_export_index(read_export_file(folder / "index.json", "index"));
  } catch (const ContractError& e) {
    return finish(lines, {COULD_NOT_CHECK, e.field(), e.reason()});
  }
  const std::string key_id = index["key_id"].get<std::string>();
  lines.push_back("witness export: " + folder.string() + ", witness key_id " + key_id);
  if (!witness_key_id)
    return finish(lines, {COULD_NOT_CHECK, "key_id",
                          "nothing names the witness this ledger was pinned to; a bundle names it from spec 5, or give "
                          "--witness-key-id"});
  if (key_id != *witness_key_id)
    return finish(lines, {DISAGREES, "key_id",
                          "the export is witness " + key_id + "'s, not witness " + *witness_key_id +
                              "'s, which the bundle names"});
  // Tested before use because the text becomes part of a file path in rows_of.
  if (!ns || !is_namespace(std::string_view(*ns)))
    return finish(lines, {COULD_NOT_CHECK, "namespace",
                          "nothing names the namespace; a bundle names it from spec 5, or give --namespace"});
  std::string public_key;
  try {
    public_key = export_statement_key(folder, key_id);
  } catch (const ContractError& e) {
    return finish(lines, {COULD_NOT_CHECK, e.field(), e.reason()});
  }
  lines.push_back("witness export: statement.json verifies under the key of witness " + key_id);
  if (!index["namespaces"].contains(*ns))
    return finish(lines, {COULD_NOT_CHECK, "namespace", "the export holds no pin for namespace " + *ns});
  ExportRows rows;
  std::set<std::int64_t> named;
  std::optional<std::string> disagreement;
  Json current;
  try {
    rows = rows_of(folder, index, *ns);
    std::tie(named, disagreement) = named_by_receipts(receipts, *ns, key_id, public_key, rows);
    // ContractError is caught first and passed on, so its own field and reason reach the outer
    // handler. Without that it could end up under the fixed text for a last line that cannot be
    // read.
    try {
      current = store_head(store);
    } catch (const ContractError&) {
      throw;
    } catch (const std::invalid_argument&) {
      return finish(lines,
                    {COULD_NOT_CHECK, "chain", "the ledger's last line is not a readable row, so it gives no head"});
    }
  } catch (const ContractError& e) {
    return finish(lines, {COULD_NOT_CHECK, e.field(), e.reason()});
  }
  lines.push_back("witness export: every row's chain and pin signature check; " + std::to_string(named.size()) +
                  " rows named by a receipt the witness signed");
  if (disagreement) return finish(lines, {DISAGREES, "head", *disagreement});

  const std::vector<LedgerLine> ledger = store.rows();
  const std::int64_t size = static_cast<std::int64_t>(ledger.size());
  const auto& [newest_seq, newest_head] = rows.heads.back();
  const std::int64_t newest_n = head_n(newest_head);
  lines.push_back("witness export: namespace " + *ns + ", " + std::to_string(rows.rows.size()) +
                  " rows, newest witness_seq " + std::to_string(newest_seq) + " at n " + std::to_string(newest_n) +
                  "; the bundle's head is n " + current["n"].dump() + ", chain " + current["chain"].get<std::string>());
  // Rebuilds the ledger's head at each pin it is long enough for. With 10 rows and pins at n 4, 8
  // and 12, the heads after rows 3 and 7, counted from 0, are compared and the pin at 12 is passed
  // over. As n rises from pin to pin, the first difference reported is the earliest one pinned.
  for (const auto& [seq, head] : rows.heads) {
    const std::int64_t n = head_n(head);
    if (n > size) continue;  // pins ahead of the ledger are judged by the newest pin below
    Json own;
    try {
      // The head at n comes from row n - 1; at n 0 there is no row, so none is given.
      own = head_after(n, n > 0 ? row_of(ledger[static_cast<std::size_t>(n - 1)]) : nullptr);
    } catch (const ContractError& e) {
      return finish(lines, {COULD_NOT_CHECK, "chain",
                            "row " + std::to_string(n - 1) + " of the ledger gives no head: " + e.reason()});
    }
    if (replay(head, own) == std::string(CHAIN_DIFFERS))
      return finish(lines, {DISAGREES, "chain",
                            "the witness took n " + std::to_string(n) + " with the chain " +
                                head["chain"].get<std::string>() + " at witness_seq " + std::to_string(seq) +
                                ", but the ledger gives the chain " + own["chain"].get<std::string>() + " at n " +
                                std::to_string(n) + "; the ledger was rewritten after it was pinned",
                            CHAIN_DIFFERS});
  }
  const std::string row = replay(newest_head, current);
  const std::string seq_text = std::to_string(newest_seq);
  if (row == CURRENT) {
    // A receipt for an older row is not enough: with rows 1 to 3 and receipts for 1 and 2, a
    // matching newest head still ends as COULD NOT CHECK.
    if (!named.count(newest_seq))
      return finish(lines, {COULD_NOT_CHECK, "receipt",
                            "no receipt the witness signed names the newest row, witness_seq " + seq_text +
                                "; the export's rows are not signed by the witness, so the row alone proves nothing",
                            row});
    return finish(
        lines,
        {AGREES, std::nullopt,
         "the witness's newest pin, witness_seq " + seq_text + ", holds this head: " + canonical_bytes(current), row});
  }
  const std::string current_n = current["n"].dump();
  // The text may say that every pin agrees because the loop above has already returned on the
  // first one that does not.
  if (row == THE_PAST)
    return finish(lines, {COULD_NOT_CHECK, "n",
                          "the witness's newest pin, witness_seq " + seq_text + ", is at n " +
                              std::to_string(newest_n) + ", behind the bundle's head at n " + current_n +
                              "; every pin agrees with the ledger, but no pin holds its newest rows",
                          row});
  // A newest pin passed over by the loop ends here, such as n 12 against a ledger of 10 rows.
  // Being short is no proof of another history, so this is not a DISAGREES.
  if (row == UNKNOWN)
    return finish(lines, {COULD_NOT_CHECK, "n",
                          "the witness's newest pin, witness_seq " + seq_text + ", is at n " +
                              std::to_string(newest_n) + ", ahead of the bundle's head at n " + current_n +
                              "; the ledger may have lost rows the witness saw",
                          row});
  return finish(lines, {DISAGREES, "chain",
                        "the witness's newest pin holds n " + std::to_string(newest_n) + " with another chain", row});
}

}  // namespace seal
