/*
 * Builds a one-record packet for a note and writes it as a new archive. write_packet checks the
 * output path, fixes the making time, has collect_packet gather the members, holds their names to
 * the packet rule and only then adds the manifest and writes. collect_packet picks the head the
 * packet proves: the earliest one with a usable witness receipt that covers the note's newest row,
 * or else the current head. The proof, index, receipts, pins and texts all follow from that
 * choice. Whatever would make the packet unprovable is thrown as BundleRefused before the archive
 * is written.
 */
#include "seal/exports/packet.h"

#include <map>
#include <set>

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/namespace_for.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/evidence/pin_record.h"
#include "seal/exports/bundle.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/member_names.h"
#include "seal/exports/read_plain.h"
#include "seal/exports/witness_inputs.h"
#include "seal/exports/zip_archive.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

std::string text_of(const RowValue& row, Field field) {
  const FieldView& v = row[field];
  return v.is_text() ? v.text() : std::string(NO_VALUE);
}

// A field compared with a whole number as the JSON library compares them: a plain whole
// number directly, anything else (a fraction such as 3.0, a number past 64 bits) as found.
bool equals_number(const FieldView& v, std::int64_t n) {
  if (const std::optional<std::int64_t> whole = v.as_int64()) return *whole == n;
  return v.json() == Json(n);
}

}  // namespace

// Works in three stages: the store is verified and the receipts and statement read; then, under
// the store's lock, the row, the note and the tree are read and the head chosen; then the members
// that depend on that head are added. The manifest is left to write_packet, since it is made from
// the finished members.
CollectedPacket collect_packet(StoreCore& store, std::string_view note, const PacketOptions& options,
                               const std::string& made) {
  const std::string path = clean_path(note);
  const Problems problems = verify(store);
  if (!problems.empty())
    throw BundleRefused("verify found " + plural(static_cast<std::int64_t>(problems.size()), "problem") +
                        ", the first " + problems.front().line() +
                        "; a packet is handed to a stranger as proof, so it is not made from a store that fails");
  const auto sealed = sealed_namespace(store.ledger());
  const std::string ns = namespace_for(sealed ? std::optional<std::string>(sealed->name) : std::nullopt, options.ns);

  std::vector<ReceiptMember> receipts;
  std::set<std::string> receipt_key_ids;
  if (options.receipts) {
    receipts = read_receipts(*options.receipts, store.root, ns);
    for (const auto& r : receipts) receipt_key_ids.insert(r.receipt["key_id"].get<std::string>());
  }
  if (!receipts.empty() && !options.statement)
    throw BundleRefused(
        "--receipts needs --statement, the witness's signed statement, so the receipts' signatures can be checked by "
        "whoever gets the packet");
  std::optional<StatementRead> statement;
  if (options.statement) statement = read_statement_file(*options.statement);
  const std::optional<std::string> witness = witness_of(
      receipt_key_ids,
      statement ? std::optional<std::string>(statement->statement["key_id"].get<std::string>()) : std::nullopt,
      options.witness_key_id);
  // Left empty without a statement, which makes the loop over the receipts below pass over each of
  // them.
  const std::string public_key = statement ? from_hex(statement->statement["public_key"].get<std::string>()) : "";

  CollectedPacket packet;
  Members& members = packet.members;
  PacketSummary& s = packet.summary;
  std::map<std::int64_t, std::vector<const ReceiptMember*>> witnessed;
  Json head;
  {
    // Held to the end of this block, so that the ledger text, the tree's leaves and the note's
    // bytes are read under one hold of the lock.
    auto hold = store.locked();
    const std::string ledger = read_store_file(store.ledger());
    const Tree& tree = store.refresh_leaves();
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    // A last line without a line feed still counts, and a closing line feed adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines.
    while (from < ledger.size()) {
      std::size_t lf = ledger.find('\n', from);
      if (lf == std::string::npos) lf = ledger.size();
      lines.push_back(std::string_view(ledger).substr(from, lf - from));
      from = lf + 1;
    }
    // A line's position is used below as its leaf index in the tree, so the two counts must agree.
    if (static_cast<std::int64_t>(lines.size()) != tree.size())
      throw BundleRefused("the ledger changed while the packet was made; run it again");
    std::vector<LedgerLine> rows;
    rows.reserve(lines.size());
    std::optional<std::int64_t> newest;
    for (const auto line : lines) {
      // Unreadable lines get a place in rows too, which keeps positions equal to ledger indexes. A
      // later match overwrites newest, so the last row for the path wins.
      rows.push_back(LedgerLine::of(line));
      const std::optional<RowValue>& row = rows.back().row;  // none for an unreadable line
      if (row && row->view().note() && (*row)[Field::path].text_is(path))
        newest = static_cast<std::int64_t>(rows.size()) - 1;
    }
    if (!newest) throw BundleRefused(printable(path) + ": the ledger holds no row for that note");
    const std::int64_t index = *newest;
    const RowValue& row = *rows[static_cast<std::size_t>(index)].row;
    const std::string at = "row " + std::to_string(index);
    if (row.kind() == RowKind::removed)
      throw BundleRefused(printable(path) + ": its newest row, " + at + ", removed it, so there is no note to show");
    if (row[Field::unsealed].truthy())
      throw BundleRefused(printable(path) + ": its newest row, " + at +
                          ", was written while sealing was paused, so no packet can show it sealed");
    const std::string member = "notes/" + path;
    check_names({member});
    std::string bytes = read_plain(store.notes, path, false);
    // verify ran before the lock was taken, so the note is compared again with its row here, on
    // the very bytes that go into the packet.
    if (!row[Field::sha256].text_is(sha256_hex(bytes)) ||
        !equals_number(row[Field::size], static_cast<std::int64_t>(bytes.size())))
      throw BundleRefused(printable(path) + ": the file is not the bytes " + at + " sealed, run verify");

    for (const auto& r : receipts) {
      if (public_key.empty() || !signature_ok(r.receipt, public_key)) continue;
      const Json& receipt_head = r.receipt["head"];
      const std::int64_t n = receipt_head["n"].get<std::int64_t>();
      // A head of n rows covers rows 0 to n - 1, so row 4 needs a head of at least 5 rows.
      if (n <= index) continue;
      // The head is worked out again from our own rows. A receipt signed for any other head at
      // that size proves nothing about this ledger and is passed over.
      const auto ours = ledger_head_at(rows, n);
      if (!ours || !same_head(*ours, receipt_head)) continue;
      witnessed[n].push_back(&r);
    }
    // The map is ordered by n, so its first key is the earliest witnessed head that holds the row.
    const std::int64_t n = witnessed.empty() ? tree.size() : witnessed.begin()->first;
    const auto chosen = ledger_head_at(rows, n);
    if (!chosen) throw BundleRefused("the ledger's row " + std::to_string(n - 1) + " gives no head, run verify");
    head = *chosen;

    s.path = path;
    s.sha256 = row[Field::sha256].text();
    s.size = row[Field::size].as_int64().value_or(0);
    s.index = index;
    s.ts = text_of(row, Field::ts);
    s.kind = kind_word(row.kind());
    s.chain = text_of(row, Field::chain);
    s.n = n;
    s.root = tree.root(n);
    s.head_chain = head["chain"].get<std::string>();
    s.current = tree.head();
    // With row 4 and a head of 5 rows the head ends at the row itself, so its chain can be
    // recomputed from row.json alone. With 8 rows it cannot, because rows 5 to 7 are not in the
    // packet.
    s.direct = n == index + 1;

    // The row travels as the ledger's own text, not written anew, because its leaf hash depends on
    // the exact form. Line ends are left off: check_packet reports a row.json that has any as
    // ROW_FORM.
    std::string_view line = lines[static_cast<std::size_t>(index)];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    members.emplace(member, std::move(bytes));
    members.emplace(ROW_MEMBER, std::string(line));
    nlohmann::ordered_json proof = {{"index", index},
                                    {"leaf", tree.leaf(index)},
                                    {"size", n},
                                    {"root", s.root},
                                    {"proof", tree.inclusion_proof(index, n)}};
    members.emplace(PROOF_MEMBER, spaced_json_line(proof));
    members.emplace(HEAD_MEMBER, spaced_json_line(head_object(n, s.root)));
    // Needed only when the ledger has grown past the chosen head. For a head of 5 rows in a ledger
    // of 8 it proves that the 8 extend the 5.
    if (n < tree.size()) {
      nlohmann::ordered_json consistency = {
          {"old", head_object(n, s.root)}, {"new", s.current}, {"proof", tree.consistency_proof(n, tree.size())}};
      members.emplace(CONSISTENCY_MEMBER, spaced_json_line(consistency));
    }
  }
  s.ns = ns;
  s.witness_key_id = witness;
  s.made = made;
  Json index = {{"head", head},   {"kind", "bundle_index"}, {"namespace", ns},
                {"root", s.root}, {"root_n", s.n},          {"v", 1}};
  if (witness) index["witness_key_id"] = *witness;
  members.emplace(INDEX_MEMBER, canonical_bytes(index));
  // Only receipts for the chosen head travel. check_packet would report one for a later head as
  // RECEIPT_DISAGREES.
  if (auto at = witnessed.find(s.n); at != witnessed.end())
    for (const ReceiptMember* r : at->second) {
      members.emplace(r->name, r->bytes);
      s.receipts.push_back(
          {r->name, r->receipt["witness_seq"].get<std::int64_t>(), r->receipt["received_at"].get<std::string>()});
    }
  if (statement) members.emplace(STATEMENT_MEMBER, statement->bytes);

  for (const auto& name : pin_file_names(options.pins)) {
    if (name.ends_with(SEND_SUFFIX) || name.ends_with(COMPLETE_SUFFIX)) continue;
    std::string bytes = read_plain(*options.pins, name, true);
    const auto parsed = parse_pin_bytes(bytes);
    if (!parsed) continue;
    const auto pin = normal(*parsed);
    // Pins of other heads are passed over, not refused. The chain may be given in full or as its
    // first 32 characters, the same two forms the packet check accepts.
    if (!pin || pin->n != s.n || pin->root != s.root) continue;
    if (pin->chain != s.head_chain && pin->chain != s.head_chain.substr(0, 32)) continue;
    members.emplace("pins/" + name, std::move(bytes));
    s.pins.push_back("pins/" + name);
  }
  // The texts come last because they are made from the summary. check_packet makes them again from
  // the packet's contents and compares them exactly, so what they say must be derivable from those
  // contents.
  members.emplace(EXHIBIT_MEMBER, exhibit_text(s));
  members.emplace(CERTIFICATION_MEMBER, certification_text(s));
  return packet;
}

PacketSummary write_packet(StoreCore& store, std::string_view note, const std::filesystem::path& out,
                           const PacketOptions& options) {
  const std::string there = shown(out) + " is already there, a packet never writes over a file";
  check_output_path(store, out, options.pins, there);
  // One reading of the clock serves both the summary and the manifest, so the texts and the
  // manifest name the same time.
  const std::string made = store.now_ts();
  CollectedPacket packet = collect_packet(store, note, options, made);
  for (const auto& [name, bytes] : packet.members)
    if (auto why = packet_name_problem(name))
      throw BundleRefused(seal::quoted(name) + " cannot travel in a packet: " + why->reason);
  PacketSummary& s = packet.summary;
  // The manifest does not list itself, and the member count leaves it out as well.
  s.manifest = manifest_of(packet.members, made);
  s.members = static_cast<std::int64_t>(packet.members.size());
  const std::string manifest = indented_json(s.manifest);
  std::vector<ZipEntry> entries;
  entries.emplace_back(MANIFEST_MEMBER, manifest);
  for (const auto& [name, bytes] : packet.members) entries.emplace_back(name, bytes);
  write_new_archive(out, entries, there);
  return s;
}

}  // namespace seal
