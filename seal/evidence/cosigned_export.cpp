/*
 * Checks a witness's exported folder against the local ledger and gathers the listed cosigners
 * that confirm the pin's row. The steps feed one another: the feed's leaves put the exported rows
 * in order and build the tree, the rows whose heads the ledger reproduces become candidates, and
 * each cosignature is matched to a rebuilt checkpoint note and passed to confirm() with a
 * candidate row. Results gather in one Cosigned. Input that cannot be read or has the wrong shape
 * ends the run through Stop, while a row that disagrees or a cosignature that is refused is
 * recorded and the loop goes on.
 */
#include "seal/evidence/cosigned_export.h"

#include <algorithm>
#include <map>
#include <set>

#include "seal/contract/contract_fields.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/evidence/export_replay.h"
#include "seal/evidence/log_checkpoint.h"
#include "seal/evidence/receipts_check.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/tree/hash_tree.h"

namespace seal {
namespace {

// The check stops here, with the problem already recorded.
struct Stop {};

// The later get<std::uint64_t>() calls on tree_size rely on this: a negative number, or one
// contract_int cannot deliver, is turned away here.
bool whole_from_zero(const Json& v) {
  std::int64_t n = 0;
  return is_integer(v) && contract_int(v, n) && n >= 0;
}

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

// Records problems straight into the caller's Cosigned, held by reference, so that object must
// outlive this one. could_not ends the run; disagrees and refused return, leaving the caller to
// continue or stop.
class Check {
 public:
  Check(Cosigned& out) : out_(out) {}

  // The problem is stored before the throw, so it survives the unwinding. Stop is neither a
  // ContractError nor a NoteRefused, so a call made inside one of the inner try blocks passes
  // their handlers and reaches the outer one.
  [[noreturn]] void could_not(const std::string& field, const std::string& reason) {
    out_.problems.push_back(Problem{"witness export: COULD NOT CHECK at " + field + ": " + reason, std::nullopt,
                                    std::nullopt, "WITNESS_COULD_NOT_CHECK"});
    throw Stop{};
  }
  void disagrees(const std::string& message) {
    out_.problems.push_back(
        Problem{"witness export: DISAGREES at " + message, std::nullopt, std::nullopt, "WITNESS_DISAGREES"});
  }
  void refused(const std::string& message) {
    out_.problems.push_back(Problem{message, std::nullopt, std::nullopt, "COSIGNATURE_REFUSED"});
  }

  // Expects feed[list] to be an array already. After it returns, fields can be read by name and
  // type without further tests.
  void records(const Json& feed, const std::string& list, const std::vector<std::string>& keys) {
    const Json& items = feed[list];
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string where = "feed.json " + list + " " + std::to_string(i);
      const Json& r = items[i];
      // An equal count together with every key being present leaves no room for an unknown key.
      bool exact = r.is_object() && r.size() == keys.size();
      for (const auto& k : keys) exact = exact && r.contains(k);
      if (!exact) could_not(where, "must hold exactly " + joined(keys));
      if (!whole_from_zero(r["tree_size"])) could_not(where + " tree_size", "must be a whole number 0 or more");
      // Must come before the get_ref calls below, which throw a JSON type error on a value that is
      // not a string.
      for (const auto& k : keys)
        if (k != "tree_size" && !r[k].is_string()) could_not(where + " " + k, "must be text");
      if (list == "adoptions") {
        if (r["kind"] != "adoption") could_not(where + " kind", "must be adoption");
        if (!valid_time(r["at"].get_ref<const std::string&>()))
          could_not(where + " at", "must be exactly YYYY-MM-DDTHH:MM:SSZ");
        if (!is_lower_hex(r["sig"].get_ref<const std::string&>(), 128))
          could_not(where + " sig", "must be 128 lower case hex characters");
      }
    }
  }

 private:
  Cosigned& out_;
};

}  // namespace

// Steps run in the numbered order, and a Stop in any of them returns what was recorded up to then.
// Confirmations are copied out at the end, so a stopped run returns none.
Cosigned check_cosigned(const std::filesystem::path& folder, const std::string& ns, const std::string& witness_key_id,
                        const std::string& public_key, const std::filesystem::path& ledger,
                        const std::vector<NoteKey>& cosigners, std::int64_t now, const std::optional<Json>& target,
                        const std::string& origin) {
  Cosigned out;
  Check c(out);
  try {
    // 1-3. The index, the witness it names and its statement.
    Json index;
    try {
      index = read_export_index(read_export_file(folder / "index.json", "index"));
    } catch (const ContractError& e) {
      c.could_not(e.field(), e.reason());
    }
    const std::string key_id = index["key_id"].get<std::string>();
    // An export of a different witness counts as a disagreement, not as unreadable input, and
    // nothing further in it is examined.
    if (key_id != witness_key_id) {
      c.disagrees("key_id: the export is witness " + key_id + "'s, not witness " + witness_key_id +
                  "'s, the one named");
      return out;
    }
    try {
      if (export_statement_key(folder, key_id) != public_key)
        c.could_not("statement", "the export's statement holds another key than the one named");
    } catch (const ContractError& e) {
      c.could_not(e.field(), e.reason());
    }
    // Built from the caller's origin and key, not from the feed. The feed's own vkey must then
    // equal it, and confirm() later opens the checkpoint notes with it.
    const NoteKey log_key = make_verifier(origin, ED25519, public_key);

    // 4. The feed.
    Json feed;
    try {
      feed = read_export_file(folder / FEED, FEED);
    } catch (const ContractError& e) {
      c.could_not(e.field(), e.reason());
    }
    static const std::vector<std::string> FEED_FIELDS = {"adoptions", "checkpoints", "cosignatures",
                                                         "leaves",    "origin",      "vkey"};
    // Besides refusing extra fields, this ensures that the feed[...] lookups below find their
    // keys; on a non-const object a missing one would be inserted as null.
    bool exact = feed.is_object() && feed.size() == FEED_FIELDS.size();
    for (const auto& k : FEED_FIELDS) exact = exact && feed.contains(k);
    if (!exact) c.could_not("feed.json", "must hold exactly " + joined(FEED_FIELDS));
    if (feed["origin"] != origin) c.could_not("feed.json origin", "must be " + origin);
    if (feed["vkey"] != log_key.text) c.could_not("feed.json vkey", "is not the note key of the witness's statement");
    for (const char* list : {"adoptions", "checkpoints", "cosignatures", "leaves"})
      if (!feed[list].is_array()) c.could_not(std::string("feed.json ") + list, "must be a list");
    const Json& leaves = feed["leaves"];
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const Json& leaf = leaves[i];
      std::int64_t seq = 0;
      // The order matters: the array and size tests guard the element lookups, and contract_int
      // fills seq before it is compared. Row numbers start at 1.
      if (!leaf.is_array() || leaf.size() != 2 || !leaf[0].is_string() || !is_namespace(leaf[0]) ||
          !is_integer(leaf[1]) || !contract_int(leaf[1], seq) || seq < 1)
        c.could_not("feed.json leaves " + std::to_string(i), "must be [namespace, seq]");
    }
    c.records(feed, "checkpoints", {"root", "sig", "tree_size"});
    c.records(feed, "cosignatures", {"name", "root", "sig", "tree_size", "vkey"});
    c.records(feed, "adoptions", {"at", "by", "kind", "root", "sig", "tree_size"});

    // 5. The rows of every namespace the leaves name.
    std::map<std::string, ExportRows> rows;
    for (const Json& leaf : leaves) {
      const std::string name = leaf[0].get<std::string>();
      // A namespace usually recurs among the leaves; its rows are read once.
      if (rows.count(name)) continue;
      if (!index["namespaces"].contains(name))
        c.could_not("feed.json leaves", "names namespace " + name + ", which the export holds no rows of");
      try {
        rows[name] = rows_of(folder, index, name);
      } catch (const ContractError& e) {
        c.could_not(e.field(), e.reason());
      }
    }

    // 6-7. The witness log's leaves and its tree.
    std::map<std::string, std::int64_t> last_seq;
    std::vector<std::pair<std::int64_t, std::int64_t>> remembered;  // (seq, place) of the checked namespace
    std::vector<std::string> stored;                                // each leaf's stored line
    Tree tree;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const std::string name = leaves[i][0].get<std::string>();
      const std::int64_t seq = leaves[i][1].get<std::int64_t>();
      const ExportRows& held = rows[name];
      // A name not met before starts at 0, so its first leaf must be row 1, and a repeat or gap
      // stops the run. Leaves a 1, b 1, a 2 pass; a 1, a 3 stops because 2 was due. The upper
      // bound guards the index seq - 1 below.
      if (seq != last_seq[name] + 1 || seq > static_cast<std::int64_t>(held.rows.size()))
        c.could_not("feed.json leaves " + std::to_string(i),
                    "row " + std::to_string(seq) + " of " + name + " is not the next row the export holds");
      last_seq[name] = seq;
      // The same bytes are hashed into the tree here and given to confirm() as the leaf later, so
      // both sides hash one and the same line.
      stored.push_back(canonical_bytes(held.rows[static_cast<std::size_t>(seq - 1)]));
      tree.append(leaf_bytes(stored.back()));
      if (name == ns) remembered.emplace_back(seq, static_cast<std::int64_t>(i));
    }

    // 8. The remembered rows against the ledger.
    std::vector<std::int64_t> wanted;
    // Called just for remembered rows, whose namespace has been loaded by then, so rows[ns] does
    // not create an empty entry.
    const auto head_at = [&](std::int64_t seq) -> const Json& {
      return rows[ns].heads[static_cast<std::size_t>(seq - 1)].second;
    };
    // A head at n is recomputed from ledger row n - 1, so a pin at n 5 asks for row 4. A head at 0
    // needs no row. All rows are collected first so that the ledger is read in one call.
    for (const auto& [seq, place] : remembered)
      if (const std::int64_t n = head_n(head_at(seq)); n > 0) wanted.push_back(n - 1);
    const auto [count, ledger_rows] = ledger_rows_at(ledger, wanted);
    struct Good {
      std::int64_t place, seq;
      Json head;
    };
    std::vector<Good> good;
    for (const auto& [seq, place] : remembered) {
      const Json& head = head_at(seq);
      const std::int64_t n = head_n(head);
      // Must precede the lookup of row n - 1: a pin at n 10 against a ledger of 8 rows has no such
      // row. The loop moves on, so each remembered row gets its own verdict.
      if (n > count) {
        c.disagrees("n: the witness's row " + std::to_string(seq) + " of " + ns + " holds a pin at n " +
                    std::to_string(n) + ", but the ledger has " + std::to_string(count) +
                    " rows; rows the witness saw are gone");
        continue;
      }
      Json own;
      try {
        own = head_after(n, n > 0 ? row_of(ledger_rows.at(n - 1)) : nullptr);
      } catch (const ContractError& e) {
        c.disagrees("chain: row " + std::to_string(n - 1) + " of the ledger gives no head: " + e.reason());
        continue;
      }
      if (own["chain"] != head["chain"]) {
        c.disagrees("chain: the witness's row " + std::to_string(seq) + " of " + ns + " holds n " + std::to_string(n) +
                    " with the chain " + head["chain"].get<std::string>() + ", the ledger gives " +
                    own["chain"].get<std::string>() + "; the ledger was rewritten after it was pinned");
        continue;
      }
      // A head at n 0 can agree with the ledger but covers no row of it, so it is not a candidate
      // for confirmation.
      if (n > 0) good.push_back({place, seq, head});
    }

    // 9. The pin's row.
    std::optional<Good> pin_row;
    // There is no break, so if several rows hold the pin's head the last of them, at the highest
    // place, is taken.
    if (target)
      for (const Good& g : good)
        if (same_head(g.head, *target)) pin_row = g;
    // This is a line, not a problem. The cosignatures below are still checked, but against other
    // rows and without counting.
    if (!pin_row)
      out.lines.push_back(
          "cosigned: the export holds no row of " + ns + " with the pin's head (" +
          (target ? "n " + (*target)["n"].dump() : std::string("none, since the gate relies on no pin")) +
          "), so no cosignature can confirm the pin");

    // 10. Every checkpoint the witness signed, rebuilt.
    std::map<std::pair<std::uint64_t, std::string>, std::string> notes;
    const Json& adoptions = feed["adoptions"];
    const Json& checkpoints = feed["checkpoints"];
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
      const Json& r = checkpoints[i];
      const std::string where = "feed.json checkpoints " + std::to_string(i);
      const std::uint64_t size = r["tree_size"].get<std::uint64_t>();
      std::string root, sig;
      std::optional<std::string> extension;
      try {
        root = unb64(r["root"].get<std::string>(), where + " root");
        sig = unb64(r["sig"].get<std::string>(), where + " sig");
        // Searches from the end for the last listed adoption made at a smaller tree size. With
        // adoptions at 4 and 9, a checkpoint of size 9 takes the one at 4 and size 10 the one at
        // 9; size 4 finds none and gets no extension line.
        for (std::size_t j = adoptions.size(); j-- > 0;) {
          const Json& a = adoptions[j];
          if (a["tree_size"].get<std::uint64_t>() >= size) continue;
          const std::string at = "feed.json adoptions " + std::to_string(j);
          try {
            extension = adoption_line(a["tree_size"].get<std::uint64_t>(), unb64(a["root"].get<std::string>(), at),
                                      a["at"].get<std::string>(), a["by"].get<std::string>());
          } catch (const NoteRefused& e) {
            // Renamed so that the problem points at the adoption and not at the checkpoint being
            // rebuilt; the outer handler turns it into a stop.
            throw NoteRefused(at, e.reason);
          }
          break;
        }
        // Keyed by decoded root bytes, as the cosignatures look it up. A later checkpoint of equal
        // size and root replaces the earlier. The signature is tested when confirm() opens the
        // note.
        notes[{size, root}] = checkpoint_text(origin, size, root, extension) + "\n" + signature_line(origin, sig);
      } catch (const NoteRefused& e) {
        c.could_not(e.field, e.reason);
      }
    }

    // 11. Every cosignature.
    std::int64_t unlisted = 0;
    std::map<std::string, Confirmation> best;  // by cosigner public key
    const Json& cosignatures = feed["cosignatures"];
    for (const Json& r : cosignatures) {
      const std::string name = r["name"].get<std::string>();
      const std::uint64_t size = r["tree_size"].get<std::uint64_t>();
      const std::string where = "the cosignature by " + seal::quoted(name) + " at tree size " + std::to_string(size);
      std::string line, root;
      SignatureLine read;
      try {
        const std::string sig = unb64(r["sig"].get<std::string>(), "cosignature");
        line = signature_line(name, sig);
        // Parsing the rebuilt line yields the key ID needed for the list lookup below.
        read = parse_signature_line(line, "cosignature");
        root = unb64(r["root"].get<std::string>(), "checkpoint.root");
      } catch (const NoteRefused& e) {
        c.refused(where + ": field " + e.field + ": " + e.reason);
        continue;
      }
      // Matches by name and key ID just as verify_cosignature does. Sorting out strangers here
      // makes them a count in the report instead of a refusal.
      const bool listed = std::any_of(cosigners.begin(), cosigners.end(),
                                      [&](const NoteKey& v) { return v.name == read.name && v.key_id == read.key_id; });
      if (!listed) {
        ++unlisted;
        continue;
      }
      std::optional<Good> tried;
      bool counts = false;
      // Places count from 0, so a row at place 6 is covered from tree size 7 on, not at size 6.
      if (pin_row && static_cast<std::uint64_t>(pin_row->place) < size) {
        tried = pin_row;
        counts = true;
      } else {
        // Picks the highest candidate row the checkpoint covers. The cosignature then still goes
        // through confirm(), so a bad one is reported although a good one will not count.
        for (const Good& g : good)
          if (static_cast<std::uint64_t>(g.place) < size && (!tried || g.place > tried->place)) tried = g;
        if (!tried) {
          out.lines.push_back("cosigned: " + where + " reaches no row of " + ns +
                              " whose pin this ledger holds; not counted");
          continue;
        }
        out.lines.push_back("cosigned: " + where + " does not reach the pin's row; not counted");
      }
      const auto note = notes.find({size, root});
      if (note == notes.end()) {
        c.refused(where + ": field checkpoint: the witness signed no checkpoint of that size and root");
        continue;
      }
      std::optional<std::vector<Digest>> proof;
      std::optional<Digest> root_here;
      // A checkpoint larger than the exported log leaves both values empty, and confirm() refuses
      // it at checkpoint.root. Otherwise root and path are taken from the tree's first s leaves.
      if (size <= static_cast<std::uint64_t>(tree.size())) {
        const auto s = static_cast<std::int64_t>(size);
        root_here = tree.root_digest(s);
        proof = tree.inclusion_path(tried->place, s);
      }
      try {
        Confirmation got = confirm(note->second, line, cosigners, log_key,
                                   stored[static_cast<std::size_t>(tried->place)], tried->place, proof, root_here, now);
        // Dropped after the full check, so a refusal has been recorded by now even for a
        // cosignature that could not count.
        if (!counts) continue;
        got.witness_seq = tried->seq;
        // One confirmation is kept per public key, so a cosigner with many cosignatures counts
        // once. The larger tree size wins: 20 replaces 12, 12 does not replace 20, and a tie keeps
        // the first.
        auto [at, fresh] = best.try_emplace(got.public_key, got);
        if (!fresh && std::pair(got.tree_size, got.index) > std::pair(at->second.tree_size, at->second.index))
          at->second = got;
      } catch (const NoteRefused& e) {
        c.refused(where + ": field " + e.field + ": " + e.reason);
      }
    }

    // 12-13. What was left out, and what counted.
    if (unlisted > 0)
      out.lines.push_back("cosigned: " + plural(unlisted, "cosignature") +
                          " by keys not on the sealed witnesses list, not counted");
    for (auto& [key, confirmation] : best) out.confirmations.push_back(confirmation);
    // The map is ordered by raw key bytes; sorting by name and key ID gives the report a readable,
    // repeatable order.
    std::sort(out.confirmations.begin(), out.confirmations.end(), [](const Confirmation& a, const Confirmation& b) {
      return std::tie(a.name, a.key_id) < std::tie(b.name, b.key_id);
    });
    for (const Confirmation& k : out.confirmations)
      out.lines.push_back("cosigned: " + k.name + " key ID " + k.key_id + ", checkpoint size " +
                          std::to_string(k.tree_size) + ", row index " + std::to_string(k.index) + " (witness_seq " +
                          std::to_string(k.witness_seq) + " of " + ns + ")");
  } catch (const Stop&) {
  }
  return out;
}

}  // namespace seal
