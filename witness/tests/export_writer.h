/*
 * Builds a complete export in memory from fixed seeds, texts and times, with no clock or random
 * input. Five arrivals are signed and chained into one log per namespace, and those logs supply
 * everything after them: daily folds with usage counts, the feed's roots and checkpoints, and the
 * index. The page is drawn near the end from that index and the same logs. The stages must keep
 * this order, because each one reads chains, sequence numbers or roots that an earlier one
 * produced.
 */
#pragma once
// The fixture writer: the same small export as export_vectors.py, made from the same inputs
// with this code base's own makers (contract pins, log rows, usage counts, fold rows and
// the export page). A test holds it byte for byte against the folder the script made.
#include <chrono>
#include <string>
#include <vector>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/exports/export_check.h"
#include "witness/lib/exports/export_page.h"
#include "witness/lib/folds/folds.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/note.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/lib/rows/usage.h"
#include "witness/tests/export_fixture.h"

namespace witness::exports::testing {

// Ed25519 signatures are deterministic, so the same seeds and messages give the same bytes on each
// run. Changing any input here changes the chains and signatures that follow from it, and the
// stored folder would no longer match.
inline ExportFiles write_vector_export() {
  using witness::testing::hex;
  const PrivateKey witness = witness_key();
  const Bytes witness_pub = public_bytes(witness);
  const std::string witness_did = did_from_public(witness_pub);
  const std::map<std::string, std::string> owner_seeds = {
      {"alpha", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7"},
      {"beta", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5"}};
  struct Arrival {
    std::string ns, received_at;
    std::int64_t n;
    std::string issued_at;
    std::optional<std::int64_t> root_n;
  };
  // Order matters: it sets each row's seq, its prev and its place in the feed. The list gives
  // alpha rows 1 to 4 and beta row 1, with one day that has no arrivals (2026-03-02) and a last
  // row on 2026-03-04, which the folds below do not cover.
  const std::vector<Arrival> arrivals = {
      {"alpha", "2026-03-01T10:00:00Z", 3, "2026-03-01T09:59:58Z", 3},
      {"beta", "2026-03-01T11:00:00Z", 1, "2026-03-01T10:59:59Z", std::nullopt},
      {"alpha", "2026-03-01T12:00:00Z", 5, "2026-03-01T11:59:59Z", std::nullopt},
      {"alpha", "2026-03-03T08:30:00Z", 9, "2026-03-03T08:29:59Z", std::nullopt},
      {"alpha", "2026-03-04T07:00:00Z", 12, "2026-03-04T06:59:59Z", std::nullopt},
  };
  auto text_hash = [](const std::string& s) { return sha256_hex(as_bytes(s)); };

  std::map<std::string, JsonArray> logs;
  usage::RowsByNamespace rows_by_ns;
  JsonArray leaves;
  for (const Arrival& a : arrivals) {
    PrivateKey owner = private_from_bytes(hex(owner_seeds.at(a.ns)));
    Json head = contract::make_head(a.n, text_hash(a.ns + " ledger at " + std::to_string(a.n)));
    std::optional<std::string> root;
    // The text hashed for the root names n, so an arrival with a root needs root_n equal to n, as
    // the first one has (3 and 3).
    if (a.root_n) root = text_hash(a.ns + " root at " + std::to_string(a.n));
    Json pin = contract::make_pin(owner, a.ns, head, contract::parse_time(a.issued_at), root, a.root_n);
    JsonArray& log = logs[a.ns];
    // Must be read before the new row is pushed: the row links to the chain of the one then
    // newest, or to FIRST_PREV when the log is empty.
    std::string prev = log.empty() ? std::string(folds::FIRST_PREV) : log.back().find("chain")->as_string();
    Json row =
        log::make_row(static_cast<std::int64_t>(log.size()) + 1, a.received_at, pin, prev, to_hex(public_bytes(owner)));
    // The usage counter works on parsed rows, so the row is written as a log line and read back
    // from it.
    rows_by_ns[a.ns].push_back(*log::Row::read(log::row_line(row)));
    log.push_back(row);
    // The size is taken after the push, so it equals the row's seq. The feed thus lists alpha 1,
    // beta 1, alpha 2, alpha 3, alpha 4.
    leaves.push_back(Json(JsonArray{Json(a.ns), Json(static_cast<std::int64_t>(log.size()))}));
  }

  JsonArray fold_rows;
  // A day without rows still gets a fold, which keeps the chain of days unbroken. The entries
  // follow the map's order, by namespace and then seq, not arrival: the first day gives alpha 1,
  // alpha 2, beta 1.
  for (const char* day : {"2026-03-01", "2026-03-02", "2026-03-03"}) {
    std::vector<folds::DayEntry> entries;
    for (const auto& [ns, rows] : logs) {
      for (const Json& r : rows) {
        if (r.find("received_at")->as_string().starts_with(day)) {
          entries.push_back({ns, std::stoll(r.find("seq")->integer_text()), r.find("chain")->as_string()});
        }
      }
    }
    JsonObject usage_row;
    for (const auto& [ns, counters] : usage::day_usage(rows_by_ns, day, witness_did)) usage_row[ns] = counters.json();
    std::string prev = fold_rows.empty() ? std::string(folds::FIRST_PREV) : fold_rows.back().find("chain")->as_string();
    fold_rows.push_back(folds::make_fold(witness, day, entries, prev, Json(std::move(usage_row))));
  }

  // The feed: roots over the leaves, one adoption at size 2, checkpoints at 2, 4 and 5, and
  // one Ed25519 cosignature over the checkpoint at 4.
  detail::RootsBySize roots;
  for (const Json& leaf : leaves) {
    const Json& ns = leaf.as_array()[0];
    std::size_t seq = static_cast<std::size_t>(*leaf.as_array()[1].as_int64());
    // A leaf's data is the whole row as canonical JSON, not the pair in the feed. Seq starts at 1
    // and the array at 0, so the leaf alpha 2 takes element 1.
    roots.add_leaf(as_bytes(dumps(logs.at(ns.as_string())[seq - 1])));
  }
  JsonObject adoption = {{"at", Json("2026-03-01T13:00:00Z")},
                         {"by", Json("Ada Lovelace")},
                         {"kind", Json("adoption")},
                         {"root", Json(note::b64(roots.at(2)))},
                         {"tree_size", Json(2)}};
  // The right side is evaluated first, so the signature covers the adoption without its sig
  // member. Adding any member after this point would leave it unsigned.
  adoption["sig"] = to_hex(sign(witness, dumps(Json(adoption))));
  const std::string line = note::adoption_line(2, roots.at(2), "2026-03-01T13:00:00Z", "Ada Lovelace");
  // The adoption line goes into checkpoints larger than 2 only, so those at 4 and 5 carry it and
  // the one at 2 does not. Signing and cosigning share this lambda and therefore cover the same
  // text.
  auto text = [&](std::uint64_t size) {
    return note::checkpoint_text(note::ORIGIN, size, roots.at(size),
                                 size > 2 ? std::optional<std::string_view>(line) : std::nullopt);
  };
  JsonArray checkpoints;
  for (std::uint64_t size : {2, 4, 5}) {
    // The stored value is the key id followed directly by the signature, encoded together as one
    // base64 string.
    Bytes sig = note::key_id(note::ORIGIN, note::ED25519, witness_pub);
    Bytes s = sign(witness, text(size));
    sig.insert(sig.end(), s.begin(), s.end());
    checkpoints.push_back(Json(JsonObject{{"root", Json(note::b64(roots.at(size)))},
                                          {"sig", Json(note::b64(sig))},
                                          {"tree_size", Json(static_cast<std::int64_t>(size))}}));
  }
  PrivateKey cosigner = private_from_bytes(hex(COSIGNER_SEED));
  const std::string cosigner_name = "cosigner.example.net/w1";
  // The cosigner returns a full signature line; parsing it yields the two parts, which are joined
  // below in the same order as for a checkpoint.
  note::SignatureLine cosigned =
      note::parse_signature_line(note::cosign(cosigner, cosigner_name, 1772668800, text(4)), "cosignature");
  Bytes cosig = cosigned.key_id;
  cosig.insert(cosig.end(), cosigned.signature.begin(), cosigned.signature.end());
  JsonObject cosignature = {
      {"name", Json(cosigner_name)},
      {"root", Json(note::b64(roots.at(4)))},
      {"sig", Json(note::b64(cosig))},
      {"tree_size", Json(4)},
      {"vkey", Json(note::vkey(cosigner_name, public_bytes(cosigner), note::COSIGNATURE_ED25519))}};
  JsonObject feed = {{"adoptions", Json(JsonArray{Json(adoption)})},
                     {"checkpoints", Json(checkpoints)},
                     {"cosignatures", Json(JsonArray{Json(cosignature)})},
                     {"leaves", Json(leaves)},
                     {"origin", Json(note::ORIGIN)},
                     {"vkey", Json(note::vkey(note::ORIGIN, witness_pub))}};

  JsonObject latest;
  // No log can be empty here, as an entry is created only when an arrival is about to be pushed
  // into it, so back() is valid.
  for (const auto& [ns, rows] : logs) latest[ns] = rows.back();
  Json index(JsonObject{{"key_id", Json(key_id(witness_pub))},
                        {"kind", Json("witness_export")},
                        {"latest_fold", fold_rows.back()},
                        {"namespaces", Json(latest)},
                        {"v", Json(2)}});
  Json statement = contract::make_statement(witness, "2026-02-01T00:00:00Z");

  NamespaceRows page_logs;
  for (const auto& [ns, rows] : logs) page_logs[ns] = rows;
  ExportFiles files;
  auto put = [&](const std::string& name, std::string bytes) {
    files[name] = FileEntry{FileEntry::Kind::file, std::move(bytes)};
  };
  put("index.json", dumps(index));
  put("statement.json", dumps(statement));
  put("folds.json", dumps(Json(fold_rows)));
  put("feed.json", dumps(Json(feed)));
  put("index.html", *render_page(index, page_logs));
  for (const auto& [ns, rows] : logs) put("pins/" + ns + ".json", dumps(Json(rows)));
  // The folder has an entry of its own, without bytes, besides the files beneath it.
  files["pins"] = FileEntry{FileEntry::Kind::folder, {}};
  return files;
}

}  // namespace witness::exports::testing
