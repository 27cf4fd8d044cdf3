// verify: reads one witness (over its address or from a copy of its export), checks what
// it read again, looks for the head file's head among the namespace's pins, and prints a
// verdict page or one JSON line. It writes no file and never reads a ledger.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/identity.h"
#include "witness/client/json_line.h"
#include "witness/client/receipts_folder.h"
#include "witness/client/refusals.h"
#include "witness/client/verify.h"
#include "witness/client/verify_look.h"
#include "witness/client/verify_page.h"
#include "witness/client/verify_rows.h"
#include "witness/client/witness_list.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/days.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool is_url(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

// Crosses from the contract library's JSON type to the one used for output by writing the value as
// text and parsing it again.
json to_json(const witness::Json& value) { return json::parse(dumps(value)); }

// One run of verify: what was given, what was read, and what was found, step by step. Each
// step reads what the steps before it left and adds its own.
struct VerifyRun {
  // Keeps references to the context and its arguments, so a run must not outlive the command call
  // that made it.
  explicit VerifyRun(const Context& context) : ctx(context), args(context.args) {}

  // 1-10: every input is checked before anything is fetched; a list given as an address is
  // fetched last.
  void read_inputs();
  // 11: the source, and the notes about the list of witnesses and the receipts folder.
  void read_source();
  // The owner check and the kept receipts check.
  void check_kept_receipts();
  // The listed entry, the waiting tail, and the stale and clock-ahead notes.
  void place_the_witness();
  // The comparison, and pending.
  void compare_head();
  // The verdict and the result map every output is made from.
  json result_map();
  // 12-13: what was fetched and computed here, then the page or the JSON line.
  void report(const json& result);

  // Gives an empty list when no rows could be read, so loops need no null check. Steps that must
  // tell "no rows" from "rows not read" test look.rows itself.
  const std::vector<witness::Json>& rows() const { return look.rows ? *look.rows : no_rows; }

  const Context& ctx;
  const Args& args;
  const std::vector<witness::Json> no_rows;

  std::string ns;
  std::string head_path;
  std::string from;
  long long stale_after = 0;
  std::vector<std::string> fetched;
  std::vector<ListedWitness> entries;
  std::optional<std::string> owner;
  witness::Json head;
  std::int64_t n = 0;
  std::string chain;
  std::optional<fs::path> receipts;
  std::optional<std::string> wanted_key_id;

  bool source_is_url = false;
  std::vector<std::string> computed;
  // Shared by the later steps. Its problems list is the gate: they add to it, and once it holds
  // anything the comparison is skipped and the verdict stays COULD NOT LOOK.
  Look look;
  std::string base;
  std::string folder_text;
  std::vector<std::string> notes;
  std::vector<ListedWitness> sorted;
  std::optional<PinnedWitness> record;

  std::vector<KeptReceipt> mine;
  // True once receipts for this namespace were set against the rows, even if some of them did not
  // fit; it says the check ran, not that it passed.
  bool kept_matched = false;

  std::optional<ListedWitness> listed_entry;
  std::optional<std::size_t> first_waiting;  // index of the first waiting row; rows.size() when none wait
  std::chrono::system_clock::time_point now;
  // Three states: null when age was not judged, otherwise true or false.
  json stale = nullptr;

  std::optional<Comparison> compared;
  // Maps the witness_seq of an uncovered row to the receipt that backs it. The pointers lead into
  // mine, so mine must not change once this is filled.
  std::map<std::int64_t, const KeptReceipt*> proof;
  bool has_proof = false;
  std::string why_no_proof;
};

void VerifyRun::read_inputs() {
  ns = args.text("namespace");
  head_path = args.text("head");
  from = args.text("from");
  const auto receipts_given = args.optional_text("receipts");
  const auto witnesses_spec = args.optional_text("witnesses");

  // 1-9: every input is checked before anything is fetched.
  if (!contract::is_namespace(ns)) {
    throw Refused("namespace",
                  "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter "
                  "or digit");
  }
  stale_after = args.whole("stale-after");
  // Zero and negative limits are refused.
  if (stale_after < 1) throw Refused("stale_after", "must be a whole number of seconds, 1 or more");
  const bool list_is_url = witnesses_spec && is_url(*witnesses_spec);
  // A list that is not an address is read early with the other inputs. One given as an address
  // waits until the rest have passed, which keeps the "nothing was fetched" message below true.
  if (!list_is_url) entries = read_witness_entries(witnesses_spec, ctx.http);
  if (auto given = args.optional_text("owner")) {
    // The owner is held as a key_id whichever form was given, so later it can be compared directly
    // with the holder of each row.
    if (is_lower_hex(*given, 64)) {
      owner = *given;
    } else {
      try {
        owner = witness::key_id(witness::public_from_did(*given));
      } catch (const witness::Refused& e) {
        // The contract library's Refused is a different type from the client's. It is turned into
        // the client's kind here, so the message names the owner input.
        throw Refused("owner", "must be a key_id of 64 lower case hex characters or a did:key: it " +
                                   clean(std::string(e.what())));
      }
    }
  }
  head = read_head_file(head_path, "head");
  n = head_n(head);
  chain = head_chain(head);
  ctx.working("expected head: n " + std::to_string(n) + ", chain " + chain + ", read from the head file " +
              clean(head_path) + " on this machine");
  ctx.working("computed here: the head, read with the contract's rules");
  if (receipts_given) receipts = fs::path(receipts_dir(*receipts_given));
  if (auto expect = args.optional_text("expect")) {
    if (!is_lower_hex(*expect, 64))
      throw Refused("expect", "must be the 64 lower case hex characters of a head's chain");
    // Guards against checking the wrong file: the caller states the chain they expect, and a
    // different one stops the run before any request.
    if (*expect != chain) {
      throw Refused("expect", "the head file " + clean(head_path) + " holds n " + std::to_string(n) +
                                  " with the chain " + chain + ", not " + *expect +
                                  "; this is not the head you meant to check, so nothing was fetched");
    }
  }
  wanted_key_id = args.optional_text("witness-key-id");
  if (wanted_key_id && !is_lower_hex(*wanted_key_id, 64)) {
    throw Refused("witness_key_id", "must be 64 lower case hex, the witness key id you were given");
  }
  // 10: a list given as an address is fetched only now.
  if (list_is_url) entries = read_witness_entries(witnesses_spec, ctx.http, &fetched);
}

void VerifyRun::read_source() {
  // 11: the source.
  source_is_url = is_url(from);
  // This first entry was already announced while the inputs were read, which is why report starts
  // its own line from the second.
  computed = {"the head, read from " + clean(head_path) + " with the contract's rules"};
  if (source_is_url) {
    base = base_url(from, "from");
    look = read_witness(base, ns, ctx.http);
  } else if (from.find("://") != std::string::npos) {
    // Any other scheme is refused here, since it would otherwise be taken for a folder path.
    throw Refused("from", "only an http or https URL, or an export folder, is used");
  } else {
    look = read_export(from, ns);
  }
  fetched.insert(fetched.end(), look.fetched.begin(), look.fetched.end());

  // A source whose key could not be read is refused too, since it cannot show that it is the
  // witness asked for. The throw ends the run without a verdict page.
  if (wanted_key_id && (!look.key || look.key->key_id != *wanted_key_id)) {
    throw Refused("witness_key_id",
                  "the witness read is under the key_id " +
                      (look.key ? look.key->key_id : std::string("none, since no key could be read")) +
                      ", not the one given");
  }
  folder_text = receipts ? clean(receipts->string()) : std::string();
  if (look.rows) {
    computed.push_back(source_is_url
                           ? "the row chains and pins the witness served, and its signed receipt of its newest row, "
                             "checked again"
                           : "the row chains and pins of the export copy at " + clean(from) +
                                 ", with its statement, its folds and their signatures, checked again");
  }

  // Notes about the list of witnesses and the receipts folder's witness record come first.
  sorted = entries;
  // Sorting by identifier makes the notes and the later choice of a listed entry independent of
  // the order in the list. The stable sort keeps entries with equal identifiers in the order
  // given.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  if (source_is_url && look.id) {
    for (const ListedWitness& entry : sorted) {
      // The same address under another identifier is reported as a note, not a problem, so it does
      // not block a verdict.
      if (entry.url == base && entry.id != *look.id) {
        notes.push_back(clean(base) + " is on the list of witnesses as " + clean(entry.name) + " (" + entry.id +
                        "), but the witness there serves another identifier");
      }
    }
  }
  std::error_code ec;
  // The error code form does not throw, so a missing or unreadable folder simply skips the witness
  // record.
  if (receipts && fs::is_directory(*receipts, ec)) {
    try {
      record = load_pinned_witness(*receipts);
      if (record && look.id && record->key.id != *look.id) {
        notes.push_back("witness.json records another witness, " + record->key.id +
                        ", so these are not the pins the kept receipts came from");
      }
    } catch (const Refused&) {
      // A bad record costs a note and leaves record empty; the pins can still be judged without
      // it.
      notes.push_back("witness.json is not a valid witness record");
    }
  }
  // The source's own notes go last, after those about the list and the folder.
  notes.insert(notes.end(), look.notes.begin(), look.notes.end());
}

// Compares the rows with what the user holds independently: the owner's key and earlier signed
// receipts. A contradiction is added to the problems and so prevents a verdict; a mere gap in
// knowledge becomes a note.
void VerifyRun::check_kept_receipts() {
  std::vector<std::string>& problems = look.problems;
  const std::vector<witness::Json>& rows = this->rows();
  // The owner check and the kept receipts check.
  if (look.rows && problems.empty()) {
    if (owner) {
      for (const witness::Json& row : rows) {
        const std::string holder = owner_of(row);
        // One row under another holder is enough, so the loop stops there and the problem is
        // listed once.
        if (holder != *owner) {
          problems.push_back("namespace " + ns + " on this witness is held by key_id " + clean(holder) +
                             ", not by the owner key given with --owner, so its pins say nothing about this ledger");
          break;
        }
      }
    }
    if (receipts && look.key) {
      // Receipts are loaded without a namespace filter so that, when none is for this one, the
      // note can name the namespaces they do belong to.
      const std::vector<KeptReceipt> all = kept_receipts(*receipts, *look.key, std::nullopt);
      for (const KeptReceipt& kept : all) {
        if (kept.receipt.find("namespace")->as_string() == ns) mine.push_back(kept);
      }
      if (mine.empty()) {
        // A set lists each other namespace once, in sorted order.
        std::set<std::string> others;
        for (const KeptReceipt& kept : all) others.insert(kept.receipt.find("namespace")->as_string());
        if (!others.empty()) {
          std::string names;
          for (const std::string& other : others) names += (names.empty() ? "" : ", ") + other;
          notes.push_back("the receipts kept are from this witness but none is for namespace " + ns + "; they name " +
                          names);
        }
      } else {
        kept_matched = true;
        std::vector<std::string> not_yet;
        for (const KeptReceipt& kept : mine) {
          const witness::Json& receipt = kept.receipt;
          const std::string seq = receipt.find("witness_seq")->integer_text();
          const std::string at = receipt.find("received_at")->as_string();
          const witness::Json* row = nullptr;
          for (const witness::Json& r : rows) {
            if (member(r, "seq") != nullptr && *member(r, "seq") == *receipt.find("witness_seq")) row = &r;
          }
          if (row == nullptr) {
            // A missing row is a contradiction only where it ought to be present: at a live
            // witness, or in an export whose last fold day is on or after the receipt's day. The
            // first ten characters of a time are its date, and dates in that form sort correctly
            // as text.
            if (look.live || (look.fold_day && at.substr(0, 10) <= *look.fold_day)) {
              problems.push_back(clean(kept.name) + " is the witness's signed receipt for witness_seq " + seq +
                                 ", received at " + at + ", but the witness does not hold that row any more");
            } else {
              // The export's folds do not reach this receipt's day, so the row may just be newer
              // than the copy. These are gathered into one note.
              not_yet.push_back(seq);
            }
            continue;
          }
          const witness::Json* pin = pin_of(*row);
          // Having the same sequence number is not enough. Time, head and namespace must all match
          // the receipt, or a row swapped in at the same place would go unnoticed.
          if (pin == nullptr || !pin->is_object() || received_at(*row) != at || member(*pin, "head") == nullptr ||
              *member(*pin, "head") != *receipt.find("head") || member(*pin, "namespace") == nullptr ||
              *member(*pin, "namespace") != *receipt.find("namespace")) {
            problems.push_back(clean(kept.name) + " is the witness's signed receipt for witness_seq " + seq +
                               ", but the row held at that place is another row");
          }
        }
        if (!not_yet.empty()) {
          std::string seqs;
          for (const std::string& s : not_yet) seqs += (seqs.empty() ? "" : ", ") + s;
          notes.push_back("receipts for witness_seq " + seqs +
                          " are kept, but this export does not hold those rows; it may be older than those pins, or "
                          "they were removed: check a newer copy or the witness");
        }
      }
    }
  }
}

// Settles who the witness is, which rows still wait for a fold and how old the answer is. It also
// sets now, which result_map uses later for the age of the witnessed head.
void VerifyRun::place_the_witness() {
  std::vector<std::string>& problems = look.problems;
  const std::vector<witness::Json>& rows = this->rows();
  // Listed: the first entry, by did:key, naming a key with the read key's key_id.
  if (look.id && look.key && look.proven) {
    for (const ListedWitness& entry : sorted) {
      try {
        // Matching is by key_id, not by the identifier's text. An entry whose identifier cannot be
        // turned into a key is passed over, so one bad entry does not hide the others.
        if (witness::key_id(witness::public_from_did(entry.id)) == look.key->key_id) {
          listed_entry = entry;
          break;
        }
      } catch (const witness::Refused&) {
      }
    }
  }

  // The waiting tail.
  if (look.rows && problems.empty()) {
    // Times are parsed before any are cut into days below. A single unreadable one becomes a
    // problem and leaves first_waiting unset, so no waiting tail is reported.
    bool readable = true;
    for (const witness::Json& row : rows) {
      try {
        contract::parse_time(received_at(row));
      } catch (const std::exception&) {
        problems.push_back("field received_at: row " + seq_text(row) +
                           " holds a received_at that is not a time in the form YYYY-MM-DDTHH:MM:SSZ");
        readable = false;
        break;
      }
    }
    if (readable) {
      // Counts the leading rows dated on or before the last fold day; the rest wait. With 5 rows
      // of which 3 fall within the folds, i ends at 3 and rows 3 and 4 wait. If the fold is
      // unknown or there is none, i stays 0 and every row waits.
      std::size_t i = 0;
      if (look.fold_known && look.fold_day) {
        while (i < rows.size() && received_at(rows[i]).substr(0, 10) <= *look.fold_day) ++i;
      }
      first_waiting = i;
    }
  }

  // Stale and clock-ahead notes.
  now = ctx.clock();
  if (look.served_at && problems.empty()) {
    try {
      const auto served = contract::parse_time(*look.served_at);
      const auto age = std::chrono::floor<std::chrono::seconds>(now - served).count();
      // Seconds are compared, while the note shows whole minutes. With a limit of 3600, an age of
      // 3600 is not stale; an age of 3720 is, and reads as 62 minutes against 60.
      if (age > stale_after) {
        notes.push_back("the witness signed this answer at " + *look.served_at + ", " + std::to_string(age / 60) +
                        " minutes before this machine's clock, more than the limit of " +
                        std::to_string(stale_after / 60) +
                        " minutes; it is the witness's own answer, but the witness may hold newer pins: ask it again");
        stale = true;
      } else {
        stale = false;
      }
      if (served > now) {
        // Rounding up means that even a fraction of a second ahead is reported as 1 and never as
        // 0.
        const auto ahead = std::chrono::ceil<std::chrono::seconds>(served - now).count();
        notes.push_back("the witness signed this answer at " + *look.served_at + ", " + std::to_string(ahead) +
                        " seconds ahead of this machine's clock; one of the two clocks is wrong, so how old the answer "
                        "is cannot be told");
      }
    } catch (const std::exception&) {
    }
  }
}

// Gets the basic verdict from compare, then sees whether COULD NOT LOOK can be raised to PENDING.
// That needs an export in which the head sits in a row no signed fold covers, and a kept receipt
// for every such row.
void VerifyRun::compare_head() {
  std::vector<std::string>& problems = look.problems;
  const std::vector<witness::Json>& rows = this->rows();
  // The comparison, and pending.
  if (look.rows && problems.empty()) {
    compared = compare(head, rows, look.covered);
    computed.push_back("the head looked for among the pins");
    // Capped at the number of rows, so the loops below start inside the list or exactly at its
    // end.
    const std::size_t covered = std::min(look.covered, rows.size());
    // Kept receipts are weighed only for an export. A live witness leaves has_proof false, so its
    // uncovered match ends in a note and not in PENDING.
    if (!look.live) {
      if (!look.key) {
        why_no_proof = "the source names no witness key to check a receipt under";
      } else if (!receipts) {
        why_no_proof = "no receipts folder was given";
      } else {
        if (mine.empty()) mine = kept_receipts(*receipts, *look.key, ns);
        bool all = true;
        // Walks each row after the covered ones and stops at the first without a receipt. With 5
        // rows and 3 covered, rows 3 and 4 both need one.
        for (std::size_t i = covered; i < rows.size() && all; ++i) {
          const witness::Json* pin = pin_of(rows[i]);
          const KeptReceipt* found = nullptr;
          for (const KeptReceipt& kept : mine) {
            const witness::Json& r = kept.receipt;
            // A receipt backs a row only if sequence number, time, head and namespace all agree.
            if (member(rows[i], "seq") != nullptr && *r.find("witness_seq") == *member(rows[i], "seq") &&
                r.find("received_at")->as_string() == received_at(rows[i]) && pin != nullptr && pin->is_object() &&
                member(*pin, "head") != nullptr && *member(*pin, "head") == *r.find("head") &&
                r.find("namespace")->as_string() == ns) {
              found = &kept;
              break;
            }
          }
          if (found == nullptr) {
            all = false;
            why_no_proof = "no receipt kept in " + folder_text + " matches the row of namespace " + ns +
                           " at witness_seq " + seq_text(rows[i]) +
                           ", and every row after the latest signed fold needs one";
          } else {
            proof[seq_value(rows[i])] = found;
          }
        }
        // With nothing uncovered the loop above never ran and all is still true, so this case is
        // told apart first; otherwise an empty set of receipts would pass as proof.
        if (all && covered == rows.size()) {
          why_no_proof = "no row of namespace " + ns + " waits on a fold";
        } else if (all) {
          has_proof = true;
        }
        // Drops a partial set, so proof is filled exactly when has_proof is true. The PENDING text
        // relies on that when it reads the first and last entries.
        if (!has_proof) proof.clear();
      }
    }
    if (compared->verdict == COULD_NOT_LOOK) {
      std::optional<std::size_t> pending;
      // The search starts after the covered rows, since a row already signed for cannot be
      // pending. The oldest match is taken.
      for (std::size_t i = covered; i < rows.size(); ++i) {
        if (contract_pin(rows[i]) && contract::same_head(pin_head(rows[i]), head)) {
          pending = i;
          break;
        }
      }
      if (pending && has_proof) {
        std::optional<std::size_t> greatest;
        // Finds the highest n among all the pins, covered or not. The strict comparison keeps the
        // earliest row when several share that n.
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (contract_pin(rows[i]) && (!greatest || head_n(pin_head(rows[i])) > head_n(pin_head(rows[*greatest])))) {
            greatest = i;
          }
        }
        // Decides the replay text: if the head has n 7 and the highest pin has n 9, this head is
        // the past; if the highest is also 7, it is current.
        const bool newer = greatest && head_n(pin_head(rows[*greatest])) > n;
        std::string reason = "the pin at witness_seq " + seq_text(rows[*pending]) +
                             " holds this head, taken by the witness, as its signed receipts of witness_seq " +
                             std::to_string(proof.begin()->first) + " to " + std::to_string(proof.rbegin()->first) +
                             " kept in " + folder_text +
                             " show, one for every row after the latest signed fold, but no signed fold covers it yet";
        if (newer) {
          reason += "; the witness holds a newer pin, n " + std::to_string(head_n(pin_head(rows[*greatest]))) +
                    " at witness_seq " + seq_text(rows[*greatest]) + ", so this head is the past";
        }
        // Replaces the verdict from compare as a whole, so the row, reason and replay all describe
        // the pending pin.
        compared = Comparison{PENDING, pending, reason, std::string(newer ? contract::THE_PAST : contract::CURRENT)};
      } else if (pending) {
        // The head was seen but nothing signed vouches for it, so the verdict stays COULD NOT LOOK
        // and the note gives the reason.
        const std::string why =
            look.live ? "the receipt the witness served names an older row, witness_seq " + std::to_string(covered) +
                            ", so the witness may have taken this pin after it signed that receipt: ask it again"
                      : why_no_proof;
        notes.push_back("the pin at witness_seq " + seq_text(rows[*pending]) +
                        " holds this head and may only be waiting for the next fold, but nothing the witness signed "
                        "that was read here says it holds it: " +
                        why + "; if the witness took it, the ledger owner, who keeps its receipts, sees PENDING");
      }
    }
    // A rewritten verdict is a grave claim about the ledger owner, yet the rows may be someone
    // else's. Without an owner key or matched receipts nothing links them to this ledger, so the
    // note says whose key signed them.
    if (compared->verdict == REWRITTEN && !owner && !kept_matched) {
      notes.push_back("no kept receipt ties these pins to this ledger, and they are signed by key_id " +
                      clean(owner_of(rows.front())) +
                      "; if that is not the ledger owner's key, someone else holds this namespace: run verify again "
                      "with --owner");
    }
  }
}

// Gathers the findings into one map that both the page and the JSON line are made from, so the two
// cannot disagree. It can also add to computed, so it should run once and before report.
json VerifyRun::result_map() {
  std::vector<std::string>& problems = look.problems;
  const std::vector<witness::Json>& rows = this->rows();
  // The verdict.
  std::string verdict = COULD_NOT_LOOK;
  // Any problem overrides the comparison and leaves COULD NOT LOOK in place.
  if (problems.empty() && compared) verdict = compared->verdict;
  const bool reached = problems.empty() && compared.has_value();
  // AGREES gives 0, REWRITTEN 1, PENDING 3 and anything else 2.
  const int exit = verdict == AGREES ? 0 : verdict == REWRITTEN ? 1 : verdict == PENDING ? 3 : 2;
  const std::string word = verdict == AGREES ? "VERIFIED" : verdict == REWRITTEN ? "BROKEN" : verdict;

  json result = json::object();
  // The waiting tail as a map.
  std::optional<std::size_t> tail = problems.empty() ? first_waiting : std::nullopt;
  // With 5 rows and a tail that starts at index 3, two rows wait. Without a tail the count is 0,
  // but waiting stays null to show that it was not determined.
  std::size_t waiting_count = tail ? rows.size() - *tail : 0;
  json waiting = nullptr;
  if (tail) {
    waiting = {{"count", waiting_count},
               {"seqs", nullptr},
               {"since", nullptr},
               {"newest_received_at", nullptr},
               {"day", nullptr},
               {"last_day", nullptr},
               {"fold_day", or_null(look.fold_day)},
               {"fold_known", look.fold_known}};
    // With no waiting rows these members stay null; rows may even be empty then, so its first and
    // last must not be read.
    if (waiting_count > 0) {
      const witness::Json& first = rows[*tail];
      const witness::Json& last = rows.back();
      waiting["seqs"] = json::array({seq_value(first), seq_value(last)});
      waiting["since"] = received_at(first);
      waiting["newest_received_at"] = received_at(last);
      waiting["day"] = received_at(first).substr(0, 10);
      waiting["last_day"] = received_at(last).substr(0, 10);
    }
  }

  // The holder.
  json holder = nullptr;
  // A holder is named only when something signed stands behind the waiting rows: an answer read
  // from the witness's address, or a full set of kept receipts.
  if (tail && waiting_count > 0 && look.key && (source_is_url || has_proof)) {
    std::string text;
    if (listed_entry) {
      text = clean(listed_entry->name) + ", a listed witness, key id " + look.key->key_id;
    } else {
      text = "an unlisted witness, key id " + look.key->key_id;
      if (source_is_url) {
        // The recorded address is shown only if the record has the same key as the one read. It is
        // marked as not checked because this run read a folder and did not contact that address.
        text += ", at " + clean(base) + ", the address this run fetched";
      } else if (record && record->key.key_id == look.key->key_id) {
        text += ", recorded address " + clean(record->url) + ", not checked";
      }
    }
    holder = {
        {"id", or_null(look.id)},
        {"key_id", look.key->key_id},
        {"name", listed_entry ? json(listed_entry->name) : json(nullptr)},
        {"listed", listed_entry.has_value()},
        {"recorded_url", record ? json(record->url) : json(nullptr)},
        {"fetched_url", source_is_url ? json(base) : json(nullptr)},
        {"text", text},
        {"since", waiting["since"]},
        {"seqs", waiting["seqs"]},
        {"newest_received_at", waiting["newest_received_at"]},
        {"backed_by", source_is_url ? "the witness's signed receipt of its newest row, served at " + clean(base)
                                    : "the witness's signed receipts of every waiting row, kept in " + folder_text}};
  }

  // The promise.
  json promise = nullptr;
  // Only PENDING promises a later confirmation, because only then do receipts back every waiting
  // row.
  if (verdict == PENDING && waiting_count > 0) {
    const std::string day = waiting["day"], last = waiting["last_day"];
    const std::string these = waiting_count == 1 ? "this pin" : "these pins";
    std::string text;
    // Waiting rows may span several days, each with its own fold. The earliest moment given is
    // therefore the start of the day after the last one.
    if (day == last) {
      text = "the witness's signed fold of " + day + " would confirm " + these +
             "; the witness makes it once that day is over, from " + next_day(day) + "T00:00:00Z";
    } else {
      text = "the witness's signed folds of " + day + " to " + last + " would confirm " + these +
             "; the witness makes the last of them once " + last + " is over, from " + next_day(last) + "T00:00:00Z";
    }
    promise = text +
              ". Nothing is needed from you now: after that, run verify again against the witness or a newer copy of "
              "the export, and verify-export on that copy";
  }
  // Recorded here because only now is it known whether the receipts had a part in the verdict or
  // in naming the holder.
  if (receipts && (kept_matched || verdict == PENDING || !holder.is_null())) {
    computed.push_back("the receipts kept in " + folder_text + " matched against the rows");
  }

  // The latest witnessed head.
  json witnessed = nullptr;
  if (look.rows && problems.empty() && !rows.empty()) {
    std::optional<std::size_t> at;
    std::string shown_by;
    // Receipts for every uncovered row reach to the newest row, so that one is witnessed.
    // Otherwise it is the last covered row: with 5 rows and 3 covered, index 2 in place of index
    // 4.
    if (has_proof) {
      at = rows.size() - 1;
      shown_by = "the witness's signed receipts kept in " + folder_text;
    } else if (look.covered > 0) {
      at = std::min(look.covered, rows.size()) - 1;
      shown_by = source_is_url ? "the witness's signed receipt of its newest row"
                               : "the witness's signed fold of " + look.fold_day.value_or("none");
    }
    if (at) {
      const witness::Json& row = rows[*at];
      json age = nullptr;
      try {
        // Uses the clock value taken in place_the_witness, so the age here and the stale check are
        // measured from the same moment. A time that cannot be read leaves the age null.
        age = std::chrono::duration_cast<std::chrono::seconds>(now - contract::parse_time(received_at(row))).count();
      } catch (const std::exception&) {
      }
      witnessed = {{"witness_seq", seq_value(row)},
                   {"received_at", received_at(row)},
                   {"shown_by", shown_by},
                   {"n", contract_pin(row) ? json(head_n(pin_head(row))) : json(nullptr)},
                   {"age_seconds", age}};
    }
  }
  const std::string coverage =
      witnessed.is_null() || witnessed["n"].is_null()
          ? "no head read here is witnessed, so nothing is shown inside the seal; anything the agent only reported, "
            "without sealing it into a pinned head, is outside the seal and outside this check"
          : "inside the seal are the heads the ledger sealed and the witness holds, up to n " + witnessed["n"].dump() +
                " at witness_seq " + witnessed["witness_seq"].dump() +
                ", and a row is inside only when the ledger's own check ties it to one of those heads, since the "
                "witness never sees a row; anything the agent only reported, without sealing it into a pinned head, "
                "is outside the seal and outside this check";

  const std::string key16 = look.key ? look.key->key_id.substr(0, KEY_ID_PREFIX) : std::string();
  json pin = nullptr;
  // The row index is trusted only when the comparison was reached, because a blocked run has no
  // pin to show.
  if (reached && compared->row) {
    const witness::Json& row = rows[*compared->row];
    pin = {{"witness_seq", seq_value(row)},
           {"n", head_n(pin_head(row))},
           {"chain", head_chain(pin_head(row))},
           {"received_at", received_at(row)}};
  }

  result["verdict"] = verdict;
  result["word"] = word;
  result["exit"] = exit;
  result["source"] = look.source;
  result["source_is_url"] = source_is_url;
  result["namespace"] = ns;
  result["head"] = to_json(head);
  result["expected_head"] = {{"n", n}, {"chain", chain}, {"file", head_path}};
  result["witness"] = {{"id", or_null(look.id)},
                       {"key_id", look.key ? json(look.key->key_id) : json(nullptr)},
                       {"name", listed_entry ? json(listed_entry->name) : json(nullptr)}};
  result["listed"] = listed_entry.has_value();
  result["problems"] = problems;
  result["notes"] = notes;
  result["reason"] = reached ? or_null(compared->reason) : json(nullptr);
  result["replay"] = reached ? or_null(compared->replay) : json(nullptr);
  result["pin"] = pin;
  result["pins"] = reached ? look.covered : 0;
  result["pending_pins"] = tail ? json(waiting_count) : json(nullptr);
  result["waiting"] = waiting;
  result["holder"] = holder;
  result["promise"] = promise;
  result["served_at"] = or_null(look.served_at);
  // Staleness is reported only for an address read without problems; for an export it is null, not
  // false.
  result["stale"] = source_is_url && problems.empty() ? stale : json(nullptr);
  result["witnessed_head"] = witnessed;
  result["signed_by"] = {{"listed", entries.size()},
                         {"signed", listed_entry ? key16 : std::string()},
                         {"unlisted", !listed_entry && look.proven && look.key ? json(key16) : json(nullptr)}};
  const bool run = kept_matched;
  // Says whether kept receipts were compared with the rows, and how many. When they were not, the
  // count is 0 and the folder null, so a reader does not take silence for a passed check.
  result["rollback_check"] = {{"run", run},
                              {"receipts", run ? mine.size() : 0},
                              {"folder", run ? json(receipts->string()) : json(nullptr)},
                              {"problems", run && !problems.empty()},
                              {"copy", run && !source_is_url}};
  result["coverage"] = coverage;
  result["computed_here"] = computed;
  result["fetched"] = fetched;
  return result;
}

// Prints the working lines first and the result last. Working lines go to their own sink, so the
// JSON line stays alone among the results.
void VerifyRun::report(const json& result) {
  // 12: what was fetched, and what was computed here.
  std::string fetched_line = "fetched: ";
  if (fetched.empty()) {
    fetched_line += "nothing";
  } else {
    for (std::size_t i = 0; i < fetched.size(); ++i) fetched_line += (i ? ", " : "") + clean(fetched[i]);
  }
  if (!source_is_url) fetched_line += "; the pins were read from the folder " + clean(from) + " on this machine";
  ctx.working(fetched_line);
  if (computed.size() > 1) {
    std::string line = "computed here: ";
    // Starts at 1 because the head's own entry was printed while the inputs were read; the
    // separator is therefore tested against 1 too.
    for (std::size_t i = 1; i < computed.size(); ++i) line += (i > 1 ? "; " : "") + computed[i];
    ctx.working(line);
  }

  // 13: the page or the JSON line.
  if (args.flag("json")) {
    ctx.result(json_line(result));
  } else {
    for (const std::string& line : verdict_page(result)) ctx.result(line);
  }
}

}  // namespace

// The steps must run in this order, as each uses what the earlier ones left in the run: the
// receipts check needs the rows, and the comparison needs the problems found so far. A Refused
// thrown by a step skips the rest and is printed by run_guarded.
int verify_command(const Context& ctx) {
  VerifyRun run(ctx);
  run.read_inputs();
  run.read_source();
  run.check_kept_receipts();
  run.place_the_witness();
  run.compare_head();
  const json result = run.result_map();
  run.report(result);
  // The exit code comes from the same map that was printed, so it matches the verdict shown.
  return result["exit"].get<int>();
}

}  // namespace witness::client
