/*
 * Checks a one-record packet without the store it came from. check_packet unpacks the archive into
 * a temporary folder and holds it to its manifest; only if that raises no problem does
 * ContentCheck go through the contents. Each step there leaves values for the next: the note's
 * hash is held to the row, the row's leaf to the proof, and the proof's head to the index,
 * receipts, pins and later head. The two texts are made again at the end from what was checked.
 * Findings gather in one PacketChecked, as problems, unverified points, facts and lines for
 * people.
 */
#include "seal/exports/packet_check.h"

#include <algorithm>
#include <optional>

#include "seal/contract/contract_error.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/outside_json.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/evidence/pin_record.h"
#include "seal/exports/bundle_check.h"
#include "seal/exports/manifest_check.h"
#include "seal/exports/packet.h"
#include "seal/exports/read_plain.h"
#include "seal/exports/zip_reader.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/temporary_folder.h"
#include "seal/store/lock_folders.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"

namespace seal {
namespace {

Problem packet_problem(std::string code, std::string message) {
  return Problem{std::move(message), {}, {}, std::move(code)};
}

// Every file below folder, at any depth, as paths relative to it with "/".
void files_below(const std::filesystem::path& folder, const std::string& prefix, std::vector<std::string>& out) {
  // The names come back relative to the first folder because prefix grows with each level: "x.md"
  // in "a/b" is listed as "a/b/x.md". Anything that is not a directory is listed, whatever its
  // type.
  std::error_code ec;
  for (const auto& name : folder_entry_names(folder, ec)) {
    const auto status = look(folder / name);
    if (!status) continue;
    if (status->type == EntryType::directory)
      files_below(folder / name, prefix + name + "/", out);
    else
      out.push_back(prefix + name);
  }
}

// A missing member and one that cannot be read both give none. The caller decides what that means:
// a fault for proof.json, no claim at all for consistency.json.
std::optional<std::string> member_bytes(const std::filesystem::path& store, const std::string& name) {
  try {
    return read_plain(store, name, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string text_or_none(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string(NO_VALUE);
}

// Unlike text_or_none this shows a value of any type as found, so a message can quote a size that
// is not a number.
std::string value_shown(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) return NO_VALUE;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// A receipt that has passed every test in receipts().
struct Receipt {
  std::string file;
  std::string received_at;
  std::int64_t witness_seq = 0;
};

// One pass over an unpacked packet whose manifest already holds. It writes into the caller's
// PacketChecked by reference, so that object must outlive it. The steps share the fields below and
// depend on the order in run().
class ContentCheck {
 public:
  ContentCheck(const std::filesystem::path& working, PacketChecked& out, std::optional<std::string> made)
      : store_(working / STORE_COPY), working_(working), out_(out), made_(std::move(made)) {}

  // note, row, proof and index end the run when they return false, because later steps use the
  // fields they fill. The other steps record their problems and let the run go on, so one pass can
  // report several.
  void run() {
    if (!note() || !row() || !proof()) return;
    head();
    if (!index()) return;
    statement();
    receipts();
    witness_lines();
    pins();
    consistency();
    texts();
  }

 private:
  // Only records the problem. Whether the step also stops is up to the return after the call.
  void fail(const std::string& code, const std::string& message) {
    out_.problems.push_back(packet_problem(code, message));
  }

  bool note() {
    std::vector<std::string> notes;
    files_below(store_ / "notes", "", notes);
    // check_packet has already made sure that there is exactly one note; front() on an empty list
    // would be undefined.
    path_ = notes.front();
    note_bytes_ = read_plain(store_ / "notes", path_, false);
    note_sha_ = sha256_hex(note_bytes_);
    out_.facts["path"] = path_;
    out_.facts["sha256"] = note_sha_;
    out_.facts["note_size"] = note_bytes_.size();
    out_.lines.push_back("note: " + printable_name(path_) + ", " +
                         plural(static_cast<std::int64_t>(note_bytes_.size()), "byte") + ", sha256 " + note_sha_);
    return true;
  }

  bool row() {
    // A missing row.json is read as empty text and so takes the same path as an unreadable one.
    const std::string bytes = member_bytes(store_, ROW_MEMBER).value_or("");
    std::string_view line = bytes;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const LineRead read = parse_line_body(line);
    if (read.placeholder() || !read.row.is_object()) {
      fail("ROW_UNREADABLE", "row.json: not a readable ledger row");
      return false;
    }
    row_ = read.row;
    // The leaf is hashed from the row's text without its chain. proof() compares it with the leaf
    // in proof.json, which is what ties the proof to this row.
    leaf_ = leaf_hash(*read.text_without_chain);
    // A departure from the fixed form, or a line end after the row, is a problem but does not stop
    // the check, since the row itself can still be read.
    if (!read.fixed || line.size() != bytes.size())
      fail("ROW_FORM", "row.json: not the row's fixed text form, as the ledger writes it");
    // A row that records a removal has no content to compare with the note, so the check ends
    // here.
    if (!is_note_row(row_) || kind_of(row_) == KIND_REMOVED) {
      fail("UNKNOWN_KIND", "row.json: not a row that seals a note's content");
      return false;
    }
    const std::string row_path = row_["path"].get<std::string>();
    if (row_path != path_)
      fail("FILE_CHANGED",
           "row.json: it seals " + seal::quoted(row_path) + ", the packet's note is " + seal::quoted(path_));
    // contains() comes first because [] on a changeable JSON object adds a null for a missing key,
    // and row_digest below must see the row as it was read.
    const bool sha_ok = row_.contains("sha256") && row_["sha256"] == note_sha_;
    // The type is tested as well as the value, since the library finds 3.0 equal to 3 and a sealed
    // size has to be a whole number here.
    const bool size_ok = row_.contains("size") && row_["size"].is_number_integer() &&
                         row_["size"] == static_cast<std::int64_t>(note_bytes_.size());
    if (!sha_ok || !size_ok) {
      const std::string row_sha = text_or_none(row_, "sha256");
      fail("FILE_CHANGED", "notes/" + printable_name(path_) +
                               ": the note's bytes are not the ones its row sealed: "
                               "the row says " +
                               value_shown(row_, "size") + " bytes with sha256 " + row_sha.substr(0, 12) +
                               ", the note has " + std::to_string(note_bytes_.size()) + " bytes with sha256 " +
                               note_sha_.substr(0, 12));
    }
    std::optional<std::string> digest;
    // A row whose digest cannot be worked out leaves digest empty and is reported below as a wrong
    // chain.
    try {
      digest = row_digest(row_);
    } catch (const std::exception&) {
    }
    if (!digest || !row_.contains("chain") || row_["chain"] != digest->substr(0, 32))
      fail("CHAIN_VALUE", "row.json: its chain is not the first 32 characters of its own digest");
    out_.facts["row_ts"] = text_or_none(row_, "ts");
    out_.facts["row_chain"] = text_or_none(row_, "chain");
    return true;
  }

  // Reads proof.json and follows it from the leaf to the root. On success index_, size_ and root_
  // hold the row's place and the head that the rest of the check measures everything against.
  bool proof() {
    const auto bytes = member_bytes(store_, PROOF_MEMBER);
    // A missing member is turned into the value a failed parse gives, so both are reported in one
    // place.
    const Json proof = bytes ? parse_outside(*bytes) : Json(Json::value_t::discarded);
    if (proof.is_discarded()) {
      fail("PROOF_FAILS", "proof.json: not readable JSON");
      return false;
    }
    // Each key must be known to exist before it is used, because [] on a constant JSON object is
    // undefined for a missing key.
    if (!proof.is_object() || !proof.contains("leaf") || !proof.contains("index") || !proof.contains("size") ||
        !proof.contains("root") || !proof.contains("proof")) {
      fail("PROOF_FAILS", "proof.json: not a proof, it needs leaf, index, size, root and proof");
      return false;
    }

    // Recorded before the proof is verified, so a failing answer still shows what the packet
    // claimed. These facts alone do not mean that the proof holds.
    for (const char* key : {"index", "root", "proof", "leaf"}) out_.facts[key] = proof[key];
    out_.facts["head_size"] = proof["size"];
    const std::string& leaf = leaf_;
    // Does not stop the step: the proof is followed below from its own leaf. A proof can therefore
    // lead to its head and still belong to another row, and this comparison is what shows it.
    if (proof["leaf"] != leaf) fail("PROOF_FAILS", "proof.json: its leaf is not the leaf of row.json, " + leaf);
    // Chooses between the two messages below. It also guards the conversion of size to a number
    // there, which would throw for a text.
    const bool whole_numbers = whole(proof["index"]) && whole(proof["size"]);
    if (!verify_inclusion_json(proof["leaf"], proof["index"], proof["size"], proof["root"], proof["proof"])) {
      fail("PROOF_FAILS", whole_numbers
                              ? "proof.json: the proof for row " + proof["index"].dump() +
                                    " does not lead to the head of " + plural(proof["size"].get<std::int64_t>(), "row")
                              : "proof.json: not a proof, its index and size must be whole numbers");
      return false;
    }
    index_ = proof["index"].get<std::int64_t>();
    size_ = proof["size"].get<std::int64_t>();
    root_ = proof["root"].get<std::string>();
    out_.lines.push_back("proof: row " + std::to_string(index_) + " is in the head of " + plural(size_, "row") +
                         ", root " + root_);
    return true;
  }

  // head.json is held to the head the proof leads to, never the other way round. Later steps use
  // size_ and root_, so a wrong head.json is reported without misleading them.
  void head() {
    const auto bytes = member_bytes(store_, HEAD_MEMBER);
    std::optional<nlohmann::ordered_json> written;
    if (bytes) {
      auto v = parse_outside<nlohmann::ordered_json>(*bytes);
      if (!v.is_discarded()) written = v;
    }
    const nlohmann::ordered_json pair = head_object(size_, root_);
    if (!written || !same_value(*written, pair))
      fail("HEAD_MISMATCH",
           "head.json: the packet's head is " + as_line(written) + ", the proof leads to " + as_line(pair));
  }

  // read_bundle_index settles the form of the index, so its required fields are used afterwards
  // without further tests. A root that differs from the proof's is reported but does not stop the
  // run; an index that cannot be read does.
  bool index() {
    try {
      index_object_ = read_bundle_index(read_contract_object(store_ / INDEX_MEMBER, INDEX_MEMBER));
    } catch (const ContractError& e) {
      fail("BUNDLE_INDEX", "bundle_index.json: field " + e.field() + ": " + e.reason());
      return false;
    }
    const Json& ix = index_object_;
    if (ix["root"] != root_ || ix["root_n"] != size_)
      fail("BUNDLE_INDEX", "bundle_index.json: root " + ix["root"].get<std::string>() + " for " +
                               plural(ix["root_n"].get<std::int64_t>(), "row") +
                               " is not the head the proof leads to, " + root_ + " for " + plural(size_, "row"));
    ns_ = ix["namespace"].get<std::string>();
    head_chain_ = ix["head"]["chain"].get<std::string>();
    if (ix.contains("witness_key_id")) key_id_ = ix["witness_key_id"].get<std::string>();
    out_.facts["namespace"] = ns_;
    out_.facts["head_chain"] = head_chain_;
    out_.facts["witness_key_id"] = key_id_ ? Json(*key_id_) : Json(nullptr);
    out_.lines.push_back("namespace: " + ns_);
    // When the head ends right at the row, as a head of 5 rows does for row 4, it can be checked
    // against the row itself, and direct_ records that it agreed. A head further on is no fault
    // here; witness_lines reports what it leaves open.
    if (ix["head"]["n"] == index_ + 1) {
      if (auto fault = check_head_at(ix["head"], row_))
        fail("BUNDLE_INDEX", "bundle_index.json: field head." + fault->first + ": " + fault->second);
      else
        direct_ = true;
    }
    out_.direct = direct_;
    return true;
  }

  // Sets key_ when the statement is readable and belongs to the witness the index names. A packet
  // without a statement raises nothing here, as receipts() knows whether one was needed.
  void statement() {
    const std::filesystem::path path = store_ / STATEMENT_MEMBER;
    if (!look(path)) return;
    try {
      const Json s = read_statement(read_contract_object(path, STATEMENT_MEMBER));
      const std::string id = s["key_id"].get<std::string>();
      // An index that names no witness refuses any statement too, since nothing then says whose
      // key to accept.
      if (!key_id_ || id != *key_id_) {
        statement_fault_ = true;
        fail("RECEIPT_UNREADABLE",
             "witness_statement.json: it is the statement of witness " + id + ", not of the witness the packet names");
        return;
      }
      key_ = from_hex(s["public_key"].get<std::string>());
    } catch (const ContractError& e) {
      statement_fault_ = true;
      fail("RECEIPT_UNREADABLE", "witness_statement.json: field " + e.field() + ": " + e.reason());
    }
  }

  // Puts each receipt through its tests in a fixed order: form, namespace and witness, signature,
  // head. The signature comes before the head so that RECEIPT_DISAGREES is said only of a head
  // signed under that key. A receipt that fails is reported and the next one is still read.
  void receipts() {
    std::error_code ec;
    std::vector<std::string> names;
    for (auto& name : folder_entry_names(working_ / RECEIPT_COPIES, ec))
      if (name.size() > 5 && name.ends_with(".json")) names.push_back(name);
    std::sort(names.begin(), names.end());
    if (names.empty()) return;
    if (!key_) {
      // A faulty statement has already been reported, so the lack of a key is not reported a
      // second time.
      if (!statement_fault_)
        fail("RECEIPT_UNREADABLE",
             "receipts: the packet carries receipts but no witness_statement.json, so no receipt's sig can be checked");
      return;
    }
    for (const auto& name : names) {
      const std::string where = "receipts/" + printable_name(name);
      Json r;
      try {
        r = read_receipt(read_contract_object(working_ / RECEIPT_COPIES / name, where));
      } catch (const ContractError& e) {
        fail("RECEIPT_UNREADABLE", where + ": field " + e.field() + ": " + e.reason());
        continue;
      }
      if (r["namespace"] != ns_ || !key_id_ || r["key_id"] != *key_id_) {
        fail("RECEIPT_UNREADABLE", where + ": it is not for the namespace and witness the packet names");
        continue;
      }
      if (!signature_ok(r, *key_)) {
        fail("RECEIPT_UNREADABLE", where + ": field sig: it does not verify under the witness's key");
        continue;
      }
      const Json& ih = index_object_["head"];
      // The signed head must be the one in the index, in both row count and chain. Otherwise the
      // signature is good but speaks for another head.
      if (r["head"]["n"] != ih["n"] || r["head"]["chain"] != ih["chain"]) {
        fail("RECEIPT_DISAGREES", where + ": field head: the witness signed n " + r["head"]["n"].dump() +
                                      " with chain " + r["head"]["chain"].get<std::string>() +
                                      ", the packet's head is n " + ih["n"].dump() + " with chain " +
                                      ih["chain"].get<std::string>());
        continue;
      }
      good_.push_back({name, r["received_at"].get<std::string>(), r["witness_seq"].get<std::int64_t>()});
    }
  }

  // Tells three cases apart: a good receipt on a head tied directly to the row makes the packet
  // witnessed; a good receipt on a later head leaves the tie unverified; no good receipt leaves
  // only a line saying so.
  void witness_lines() {
    const std::int64_t n = index_object_["head"]["n"].get<std::int64_t>();
    if (!good_.empty() && direct_) {
      out_.witnessed = true;
      // The earliest receipt is the one shown. Times are compared as text, and the sequence number
      // and then the file name break ties, so the choice does not depend on the order of the
      // files.
      const Receipt first = *std::min_element(good_.begin(), good_.end(), [](const Receipt& a, const Receipt& b) {
        return std::tie(a.received_at, a.witness_seq, a.file) < std::tie(b.received_at, b.witness_seq, b.file);
      });
      out_.facts["received_at"] = first.received_at;
      out_.facts["witness_seq"] = first.witness_seq;
      out_.lines.push_back("witnessed: the witness " + key_id_.value_or("") + " signed the head of " +
                           plural(n, "row") + ", received at " + first.received_at + " (witness_seq " +
                           std::to_string(first.witness_seq) +
                           "); the key it was checked under came with the packet, so compare that key_id with the one "
                           "the witness publishes");
      out_.lines.push_back(
          "tie: the signed head is the point right after the row, and its chain recomputes from the "
          "row itself");
    } else if (!good_.empty()) {
      out_.lines.push_back("witness: the packet carries a receipt the witness signed for the head of " +
                           plural(n, "row") + ", which is not the point right after row " + std::to_string(index_));
      // Goes to unverified, not to problems, so texts() can still run. For row 4 and a head of 8
      // rows, 8 - 4 - 1 gives the 3 rows 5, 6 and 7 that the packet lacks.
      out_.unverified.push_back(packet_problem(
          "PACKET_TIE_UNVERIFIED",
          "the head the witness signed comes " + plural(n - index_ - 1, "row") + " after row " +
              std::to_string(index_) +
              ", and those rows are not in the packet, so this packet alone cannot tie the row to that head or to "
              "the time the witness received it; " +
              FULL_BUNDLE));
    } else {
      out_.lines.push_back(
          "witnessed: no receipt a witness signed is in the packet, so nothing outside the record "
          "vouches for when it existed");
    }
  }

  void pins() {
    std::error_code ec;
    std::vector<std::string> names = folder_entry_names(working_ / PIN_COPIES, ec);
    std::sort(names.begin(), names.end());
    const Json& ih = index_object_["head"];
    for (const auto& name : names) {
      const std::string where = "pins/" + printable_name(name);
      std::optional<PinRecord> pin;
      try {
        // A read that throws, bytes that do not parse and a record that normal() turns away all
        // leave pin empty and get the same problem below.
        if (auto parsed = parse_pin_bytes(read_plain(working_ / PIN_COPIES, name, false))) pin = normal(*parsed);
      } catch (const std::exception&) {
      }
      if (!pin) {
        fail("PIN_UNREADABLE", where + ": not a readable pin");
        continue;
      }
      const std::string chain = ih["chain"].get<std::string>();
      // A pin without a root also disagrees, as an empty optional never equals a text. The chain
      // may be whole or its first 32 characters, as when the packet is made.
      if (ih["n"] != pin->n || pin->root != root_ || (pin->chain != chain && pin->chain != chain.substr(0, 32))) {
        fail("PIN_DISAGREES", where + ": it names n " + std::to_string(pin->n) + " with root " +
                                  pin->root.value_or(NO_VALUE) + ", not the packet's head");
        continue;
      }
      out_.lines.push_back("pin " + printable_name(name) + ": the seal's own pin of the same head, made at " + pin->at);
    }
  }

  void consistency() {
    const auto bytes = member_bytes(store_, CONSISTENCY_MEMBER);
    // No consistency proof means no claim about later rows, so there is nothing to check.
    if (!bytes) return;
    const Json c = parse_outside(*bytes);
    const char* fails = "consistency.json: it does not prove a later head extends the packet's head";
    // The old head must be the one the inclusion proof led to; a proof between two other heads
    // would say nothing about this row. The conversions to number and text further down wait until
    // this whole test has passed.
    if (!c.is_object() || !c.contains("old") || !c.contains("new") || !c.contains("proof") || !c["new"].is_object() ||
        !c["new"].contains("size") || !c["new"].contains("root") ||
        !same_value(nlohmann::ordered_json(c["old"]), head_object(size_, root_)) ||
        !verify_consistency_json(size_, root_, c["new"]["size"], c["new"]["root"], c["proof"])) {
      fail("PROOF_FAILS", fails);
      return;
    }
    later_ = head_object(c["new"]["size"].get<std::int64_t>(), c["new"]["root"].get<std::string>());
    out_.facts["later_size"] = c["new"]["size"];
    out_.facts["later_root"] = c["new"]["root"];
    out_.lines.push_back("later: the record of " + plural(c["new"]["size"].get<std::int64_t>(), "row") +
                         " when the packet was made extends the head above, nothing before it changed");
  }

  // Makes both texts again with the functions the writer uses and compares them byte for byte with
  // the carried ones. The summary here must therefore be filled as collect_packet fills it. Its
  // pins, manifest and member count are not set, so a text that came to use one of them would no
  // longer match.
  void texts() {
    // The texts are compared only if nothing failed before, since values that did not check out
    // are no measure for them.
    if (out_.problems.empty()) {
      PacketSummary s;
      s.path = path_;
      s.sha256 = text_or_none(row_, "sha256");
      s.size = row_.contains("size") && row_["size"].is_number_integer() ? row_["size"].get<std::int64_t>() : 0;
      s.ts = text_or_none(row_, "ts");
      s.kind = kind_of(row_);
      s.chain = text_or_none(row_, "chain");
      s.index = index_;
      s.n = size_;
      s.root = root_;
      s.head_chain = head_chain_;
      s.ns = ns_;
      s.witness_key_id = key_id_;
      // Without a consistency proof the packet's head was the newest one when it was made, so it
      // stands as the current head as well.
      s.current = later_ ? *later_ : head_object(size_, root_);
      s.made = made_.value_or(NO_VALUE);
      std::vector<Receipt> sorted = good_;
      std::sort(sorted.begin(), sorted.end(), [](const Receipt& a, const Receipt& b) { return a.file < b.file; });
      // good_ holds bare file names while the summary holds member names, so the folder is put
      // back in front.
      for (const auto& r : sorted) s.receipts.push_back({"receipts/" + r.file, r.witness_seq, r.received_at});
      s.direct = direct_;
      out_.texts[EXHIBIT_MEMBER] = exhibit_text(s);
      out_.texts[CERTIFICATION_MEMBER] = certification_text(s);
      for (const auto& [name, text] : out_.texts) {
        const auto carried = member_bytes(store_, name);
        if (!carried)
          fail("PACKET_TEXT_MISMATCH", name + ": the packet does not carry it");
        else if (*carried != text)
          fail("PACKET_TEXT_MISMATCH", name +
                                           ": it is not the text the packet's own checked contents give, so it says "
                                           "something the check does not back; do not rely on its words");
      }
    }
    // Tests the problems again because the comparison above may have added some. The carried
    // exhibit is handed on only when it matched; otherwise the fact is an empty text.
    out_.facts["exhibit"] =
        out_.problems.empty() ? utf8_replacing(member_bytes(store_, EXHIBIT_MEMBER).value_or("")) : std::string();
  }

  std::filesystem::path store_, working_;
  PacketChecked& out_;
  std::optional<std::string> made_;
  // leaf_ is hashed from row.json and not taken from the proof; root_ is the root the proof led
  // to.
  std::string leaf_, path_, note_bytes_, note_sha_, root_, ns_, head_chain_;
  Json row_, index_object_;
  // index_ counts rows from 0, and size_ is the number of rows in the proven head, so size_ is at
  // least index_ + 1.
  std::int64_t index_ = 0, size_ = 0;
  // key_id_ is the witness named by the index. key_ is that witness's public key as raw bytes,
  // empty until a matching statement has been read.
  std::optional<std::string> key_id_, key_;
  bool direct_ = false, statement_fault_ = false;
  std::vector<Receipt> good_;
  // The later head, set only once its consistency proof holds.
  std::optional<nlohmann::ordered_json> later_;
};

}  // namespace

// Nothing in the contents is examined until the archive matches its manifest. When it does not,
// the answer goes back with those problems and without manifest_ok being set here.
PacketChecked check_packet(const std::filesystem::path& packet) {
  PacketChecked out;
  TemporaryFolder work("seal-packet-");
  // Declared after work, so it is destroyed first, while the folder it was given still exists.
  const LocksKeptIn locks(work.path());
  make_copy_folders(work.path());
  ManifestFindings manifest = check_manifest(packet, work.path(), packet_name_problem, REQUIRED);
  out.problems = std::move(manifest.problems);
  if (out.problems.empty()) {
    std::vector<std::string> notes;
    files_below(work.path() / STORE_COPY / "notes", "", notes);
    // ContentCheck takes the first note it finds without counting, so any other number of notes
    // has to stop here.
    if (notes.size() != 1)
      out.problems.push_back(
          packet_problem(notes.empty() ? "MEMBER_MISSING" : "MEMBER_UNKNOWN",
                         "notes/: a packet holds exactly one note, this one holds " + std::to_string(notes.size())));
  }
  if (!out.problems.empty()) return out;
  out.manifest_ok = true;
  // spec here and the manifest below are used without a test. This relies on check_manifest
  // filling both whenever it reports no problem.
  out.lines.push_back("packet: " + shown(packet) + ", spec " + *manifest.spec + ", manifest lists " +
                      plural(manifest.members, "member") + ", every one matches");
  if (auto line = spec_lines(work.path() / RECEIPT_COPIES)) out.lines.push_back(*line);
  ContentCheck(work.path(), out, manifest.manifest->made).run();
  return out;
}

// Goes by member names alone: a row and a proof without a whole ledger. A file that is missing or
// does not open as an archive gives false, not an error, so true says nothing about whether the
// contents hold.
bool is_packet(const std::filesystem::path& path) {
  try {
    const ZipReader zip(path);
    bool row = false, proof = false, ledger = false;
    for (const auto& m : zip.members()) {
      row = row || m.name == ROW_MEMBER;
      proof = proof || m.name == PROOF_MEMBER;
      ledger = ledger || m.name == LEDGER_MEMBER;
    }
    return row && proof && !ledger;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace seal
