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
#include "witness/client/witness_list.h"
#include "witness/lib/canonical_json.h"
#include "witness/lib/contract.h"
#include "witness/lib/contract_fields.h"
#include "witness/lib/did_key.h"
#include "witness/lib/keys.h"
#include "witness/lib/pins.h"

namespace witness::client {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool is_url(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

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

std::string next_day(const std::string& day) {
  const auto date = std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(std::stoi(day.substr(0, 4))),
                                                                      std::chrono::month(std::stoul(day.substr(5, 2))),
                                                                      std::chrono::day(std::stoul(day.substr(8, 2)))));
  const std::chrono::year_month_day next(date + std::chrono::days(1));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                static_cast<unsigned>(next.day()));
  return buf;
}

json to_json(const witness::Json& value) { return json::parse(dumps(value)); }

json or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::string owner_of(const witness::Json& row) {
  try {
    return witness::owner_key(*pin_of(row));
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace

std::string age_words(std::int64_t seconds) {
  if (seconds < 60) return "less than a minute";
  const std::int64_t days = seconds / 86400;
  const std::int64_t hours = seconds % 86400 / 3600;
  const std::int64_t minutes = seconds % 3600 / 60;
  std::vector<std::string> parts;
  auto add = [&](std::int64_t count, const char* word) {
    if (count != 0) parts.push_back(std::to_string(count) + " " + word + (count == 1 ? "" : "s"));
  };
  add(days, "day");
  add(hours, "hour");
  add(minutes, "minute");
  if (parts.size() > 2) parts.resize(2);
  return parts.size() == 1 ? parts[0] : parts[0] + " " + parts[1];
}

Comparison compare(const witness::Json& head, const std::vector<witness::Json>& rows, std::size_t covered) {
  const std::int64_t n = head_n(head);
  const std::string& chain = head_chain(head);
  std::optional<std::size_t> greatest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!contract_pin(rows[i])) continue;
    const witness::Json& pinned = pin_head(rows[i]);
    if (!greatest || head_n(pinned) > head_n(pin_head(rows[*greatest]))) greatest = i;
    if (head_n(pinned) == n && head_chain(pinned) != chain) {
      return {REWRITTEN, i,
              "the pin at witness_seq " + seq_text(rows[i]) + " holds n " + std::to_string(n) + " with the chain " +
                  head_chain(pinned) + ", but the head given has the chain " + chain +
                  "; the ledger was rewritten after it was pinned",
              std::string(contract::CHAIN_DIFFERS)};
    }
  }
  const std::size_t upto = std::min(covered, rows.size());
  std::optional<std::size_t> newest_covered;
  for (std::size_t i = 0; i < upto; ++i) {
    if (!contract_pin(rows[i])) continue;
    newest_covered = i;
  }
  for (std::size_t i = 0; i < upto; ++i) {
    if (!contract_pin(rows[i]) || !contract::same_head(pin_head(rows[i]), head)) continue;
    const std::string lead = "the pin at witness_seq " + seq_text(rows[i]) + " holds this head";
    if (greatest && head_n(pin_head(rows[*greatest])) > n) {
      return {AGREES, i,
              lead + ", but the witness holds a newer pin, n " + std::to_string(head_n(pin_head(rows[*greatest]))) +
                  " at witness_seq " + seq_text(rows[*greatest]) + "; this head is the past",
              std::string(contract::THE_PAST)};
    }
    return {AGREES, i, lead, std::string(contract::CURRENT)};
  }
  if (!newest_covered) {
    return {COULD_NOT_LOOK, std::nullopt, "no pin of the contract shape is covered by a witness signature yet",
            std::nullopt};
  }
  const witness::Json& shown = pin_head(rows[*newest_covered]);
  const std::string row(contract::replay(shown, head));
  const std::string pinned_n = std::to_string(head_n(shown));
  if (row == contract::UNKNOWN) {
    return {COULD_NOT_LOOK, std::nullopt,
            "the head given, n " + std::to_string(n) + ", is older than the newest covered pin, n " + pinned_n +
                ", and no pin holds n " + std::to_string(n) +
                "; whether it leads to the pinned head is for the checker, which holds the ledger",
            row};
  }
  return {COULD_NOT_LOOK, std::nullopt,
          "the head given, n " + std::to_string(n) + ", is newer than the newest covered pin, n " + pinned_n, row};
}

namespace {

// The verdict page, line by line, from the result map.
std::vector<std::string> verdict_page(const json& r) {
  std::vector<std::string> lines;
  const std::string verdict = r["verdict"];
  const bool listed = r["listed"];
  const std::string source = clean(r["source"].get<std::string>());
  const std::string ns = r["namespace"];
  const json& expected = r["expected_head"];
  lines.push_back(verdict + (listed ? ", held by a listed witness" : ", held by an unlisted witness"));
  if (r["witness"]["id"].is_null()) {
    lines.push_back("witness: not known, at " + source + ", unlisted");
  } else {
    std::string line = "witness: " + r["witness"]["id"].get<std::string>();
    if (listed) line += " (" + clean(r["witness"]["name"].get<std::string>()) + ")";
    line += " at " + source + (listed ? ", listed" : ", unlisted");
    lines.push_back(line);
  }
  const json& problems = r["problems"];
  if (!(verdict == COULD_NOT_LOOK && !problems.empty())) {
    const std::string reason =
        r["reason"].is_null() ? std::string("no comparison was made") : r["reason"].get<std::string>();
    lines.push_back("namespace " + ns + ", head n " + std::to_string(expected["n"].get<std::int64_t>()) + ", chain " +
                    expected["chain"].get<std::string>() + ": " + reason);
    if (!r["replay"].is_null()) lines.push_back("replay table row: " + r["replay"].get<std::string>());
  }
  for (const json& p : problems) lines.push_back(clean("problem: " + p.get<std::string>()));
  for (const json& n : r["notes"]) lines.push_back("note: " + n.get<std::string>());

  const json& waiting = r["waiting"];
  if (waiting.is_null()) {
    lines.push_back("waiting: not known, since no pin could be read and checked");
  } else if (waiting["count"] == 0) {
    const std::string day =
        waiting["fold_day"].is_null() ? std::string("none") : waiting["fold_day"].get<std::string>();
    if (r["source_is_url"]) {
      lines.push_back("waiting: no pin received after the day of the witness's newest signed fold, " + day +
                      "; whether that fold covers these rows is checked from the export by verify-export");
    } else {
      lines.push_back("waiting: no pin; the witness's signed fold of " + day + " covers every pin read");
    }
  } else {
    const std::int64_t count = waiting["count"];
    const bool one = count == 1;
    const std::string pins = one ? "1 pin, witness_seq " + waiting["seqs"][0].dump() + ","
                                 : std::to_string(count) + " pins, witness_seq " + waiting["seqs"][0].dump() + " to " +
                                       waiting["seqs"][1].dump() + ",";
    const std::string day = waiting["day"], last = waiting["last_day"];
    const std::string folds =
        day == last ? "the witness's signed fold of " + day : "the witness's signed folds of " + day + " to " + last;
    std::string line = "waiting: " + pins + " taken from " + waiting["since"].get<std::string>() + ", newest at " +
                       waiting["newest_received_at"].get<std::string>() + ": no signed fold covers " +
                       (one ? "it" : "them") + " yet, and " + folds + " would confirm " + (one ? "it" : "them");
    if (!waiting["fold_known"].get<bool>()) {
      line += "; no fold the witness signed could be read here, so every pin counts as waiting";
    }
    lines.push_back(line);
  }
  const json& holder = r["holder"];
  if (!holder.is_null()) {
    const json& seqs = holder["seqs"];
    const std::string as = seqs[0] == seqs[1] ? "as witness_seq " + seqs[0].dump()
                                              : "as witness_seq " + seqs[0].dump() + " to " + seqs[1].dump();
    lines.push_back("held by: " + holder["text"].get<std::string>() + ", since " + holder["since"].get<std::string>() +
                    ", " + as + "; shown by " + holder["backed_by"].get<std::string>());
  }
  if (!r["promise"].is_null()) lines.push_back("promise: " + r["promise"].get<std::string>());

  const json& witnessed = r["witnessed_head"];
  if (witnessed.is_null()) {
    lines.push_back(
        "latest witnessed head: none: no pin read here is covered by a witness signature, so how old the newest "
        "witnessed head is cannot be told");
  } else {
    const std::string what = witnessed["n"].is_null()
                                 ? "an old tip pin at witness_seq " + witnessed["witness_seq"].dump()
                                 : "n " + witnessed["n"].dump() + " at witness_seq " + witnessed["witness_seq"].dump();
    const std::string at = clean(witnessed["received_at"].get<std::string>());
    std::string when;
    if (witnessed["age_seconds"].is_null()) {
      when = "a time that cannot be read, so its age cannot be told";
    } else if (witnessed["age_seconds"].get<std::int64_t>() < 0) {
      when =
          at + ", later than this machine's clock reads, so one of the two clocks is wrong and its age cannot be told";
    } else {
      when = at + ", " + age_words(witnessed["age_seconds"].get<std::int64_t>()) + " ago by this machine's clock";
    }
    lines.push_back("latest witnessed head: " + what + ", received by the witness at " + when + "; shown by " +
                    witnessed["shown_by"].get<std::string>());
  }

  const json& signed_by = r["signed_by"];
  const std::int64_t on_list = signed_by["listed"];
  std::string signed_line =
      "signed by: " + std::to_string(listed ? 1 : 0) + " of " + std::to_string(on_list) + " on the list of witnesses";
  if (listed) {
    signed_line += ", key id " + signed_by["signed"].get<std::string>();
    if (on_list > 1) {
      signed_line += "; this run reads one witness, so the other " + std::to_string(on_list - 1) + " on the list " +
                     (on_list - 1 == 1 ? "was" : "were") + " not asked";
    }
  } else if (!signed_by["unlisted"].is_null()) {
    signed_line +=
        "; what was read is signed by an unlisted witness, key id " + signed_by["unlisted"].get<std::string>();
  } else {
    signed_line += "; nothing read here was shown to be signed by a witness";
  }
  lines.push_back(signed_line);

  const json& rollback = r["rollback_check"];
  if (!rollback["run"].get<bool>()) {
    lines.push_back("rollback check not run: no earlier copy of the witness's rows and no receipt kept for namespace " +
                    ns +
                    " was compared with what was read, so a witness that dropped or changed rows would read the same; "
                    "give --receipts with the receipts you kept, or compare two export copies with verify-export "
                    "--earlier");
  } else {
    const std::int64_t count = rollback["receipts"];
    const std::string receipts = count == 1 ? "the 1 receipt" : "the " + std::to_string(count) + " receipts";
    const std::string lead = "rollback check: " + receipts + " kept in " +
                             clean(rollback["folder"].get<std::string>()) + " for namespace " + ns + " " +
                             (count == 1 ? "was" : "were") + " compared with the rows read";
    if (rollback["problems"].get<bool>()) {
      lines.push_back(lead + "; the problem lines above say what does not match");
    } else {
      lines.push_back(
          lead + ", and no row a receipt names is gone or changed" +
          (rollback["copy"].get<bool>() ? ", unless a note above says this copy is too old to hold it" : "") +
          "; rows no kept receipt names were not compared with an earlier copy");
    }
  }
  lines.push_back("coverage: " + r["coverage"].get<std::string>());
  lines.push_back("expected head: n " + std::to_string(expected["n"].get<std::int64_t>()) + ", chain " +
                  expected["chain"].get<std::string>() + ", read from the head file " +
                  clean(expected["file"].get<std::string>()) + " on this machine");
  return lines;
}

}  // namespace

int verify_command(const Context& ctx) {
  const Args& args = ctx.args;
  const std::string ns = args.text("namespace");
  const std::string head_path = args.text("head");
  const std::string from = args.text("from");
  const auto receipts_given = args.optional_text("receipts");
  const auto witnesses_spec = args.optional_text("witnesses");

  // 1-9: every input is checked before anything is fetched.
  if (!contract::is_namespace(ns)) {
    throw Refused("namespace",
                  "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter "
                  "or digit");
  }
  const long long stale_after = args.whole("stale-after");
  if (stale_after < 1) throw Refused("stale_after", "must be a whole number of seconds, 1 or more");
  std::vector<std::string> fetched;
  std::vector<ListedWitness> entries;
  const bool list_is_url = witnesses_spec && is_url(*witnesses_spec);
  if (!list_is_url) entries = read_witness_entries(witnesses_spec, ctx.http);
  std::optional<std::string> owner;
  if (auto given = args.optional_text("owner")) {
    if (is_lower_hex(*given, 64)) {
      owner = *given;
    } else {
      try {
        owner = witness::key_id(witness::public_from_did(*given));
      } catch (const witness::Refused& e) {
        throw Refused("owner", "must be a key_id of 64 lower case hex characters or a did:key: it " +
                                   clean(std::string(e.what())));
      }
    }
  }
  const witness::Json head = read_head_file(head_path, "head");
  const std::int64_t n = head_n(head);
  const std::string chain = head_chain(head);
  ctx.working("expected head: n " + std::to_string(n) + ", chain " + chain + ", read from the head file " +
              clean(head_path) + " on this machine");
  ctx.working("computed here: the head, read with the contract's rules");
  std::optional<fs::path> receipts;
  if (receipts_given) receipts = fs::path(receipts_dir(*receipts_given));
  if (auto expect = args.optional_text("expect")) {
    if (!is_lower_hex(*expect, 64))
      throw Refused("expect", "must be the 64 lower case hex characters of a head's chain");
    if (*expect != chain) {
      throw Refused("expect", "the head file " + clean(head_path) + " holds n " + std::to_string(n) +
                                  " with the chain " + chain + ", not " + *expect +
                                  "; this is not the head you meant to check, so nothing was fetched");
    }
  }
  const auto wanted_key_id = args.optional_text("witness-key-id");
  if (wanted_key_id && !is_lower_hex(*wanted_key_id, 64)) {
    throw Refused("witness_key_id", "must be 64 lower case hex, the witness key id you were given");
  }
  // 10: a list given as an address is fetched only now.
  if (list_is_url) entries = read_witness_entries(witnesses_spec, ctx.http, &fetched);

  // 11: the source.
  const bool source_is_url = is_url(from);
  std::vector<std::string> computed{"the head, read from " + clean(head_path) + " with the contract's rules"};
  Look look;
  std::string base;
  if (source_is_url) {
    base = base_url(from, "from");
    look = read_witness(base, ns, ctx.http);
  } else if (from.find("://") != std::string::npos) {
    throw Refused("from", "only an http or https URL, or an export folder, is used");
  } else {
    look = read_export(from, ns);
  }
  fetched.insert(fetched.end(), look.fetched.begin(), look.fetched.end());

  if (wanted_key_id && (!look.key || look.key->key_id != *wanted_key_id)) {
    throw Refused("witness_key_id",
                  "the witness read is under the key_id " +
                      (look.key ? look.key->key_id : std::string("none, since no key could be read")) +
                      ", not the one given");
  }
  const std::string folder_text = receipts ? clean(receipts->string()) : std::string();
  if (look.rows) {
    computed.push_back(source_is_url
                           ? "the row chains and pins the witness served, and its signed receipt of its newest row, "
                             "checked again"
                           : "the row chains and pins of the export copy at " + clean(from) +
                                 ", with its statement, its folds and their signatures, checked again");
  }
  const std::vector<witness::Json> no_rows;
  const std::vector<witness::Json>& rows = look.rows ? *look.rows : no_rows;

  // Notes about the list of witnesses and the receipts folder's witness record come first.
  std::vector<std::string> notes;
  std::vector<ListedWitness> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  if (source_is_url && look.id) {
    for (const ListedWitness& entry : sorted) {
      if (entry.url == base && entry.id != *look.id) {
        notes.push_back(clean(base) + " is on the list of witnesses as " + clean(entry.name) + " (" + entry.id +
                        "), but the witness there serves another identifier");
      }
    }
  }
  std::optional<PinnedWitness> record;
  std::error_code ec;
  if (receipts && fs::is_directory(*receipts, ec)) {
    try {
      record = load_pinned_witness(*receipts);
      if (record && look.id && record->key.id != *look.id) {
        notes.push_back("witness.json records another witness, " + record->key.id +
                        ", so these are not the pins the kept receipts came from");
      }
    } catch (const Refused&) {
      notes.push_back("witness.json is not a valid witness record");
    }
  }
  notes.insert(notes.end(), look.notes.begin(), look.notes.end());

  // The owner check and the kept receipts check.
  std::vector<std::string>& problems = look.problems;
  std::vector<KeptReceipt> mine;
  bool kept_matched = false;
  if (look.rows && problems.empty()) {
    if (owner) {
      for (const witness::Json& row : rows) {
        const std::string holder = owner_of(row);
        if (holder != *owner) {
          problems.push_back("namespace " + ns + " on this witness is held by key_id " + clean(holder) +
                             ", not by the owner key given with --owner, so its pins say nothing about this ledger");
          break;
        }
      }
    }
    if (receipts && look.key) {
      const std::vector<KeptReceipt> all = kept_receipts(*receipts, *look.key, std::nullopt);
      for (const KeptReceipt& kept : all) {
        if (kept.receipt.find("namespace")->as_string() == ns) mine.push_back(kept);
      }
      if (mine.empty()) {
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
            if (look.live || (look.fold_day && at.substr(0, 10) <= *look.fold_day)) {
              problems.push_back(clean(kept.name) + " is the witness's signed receipt for witness_seq " + seq +
                                 ", received at " + at + ", but the witness does not hold that row any more");
            } else {
              not_yet.push_back(seq);
            }
            continue;
          }
          const witness::Json* pin = pin_of(*row);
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

  // Listed: the first entry, by did:key, naming a key with the read key's key_id.
  std::optional<ListedWitness> listed_entry;
  if (look.id && look.key && look.proven) {
    for (const ListedWitness& entry : sorted) {
      try {
        if (witness::key_id(witness::public_from_did(entry.id)) == look.key->key_id) {
          listed_entry = entry;
          break;
        }
      } catch (const witness::Refused&) {
      }
    }
  }

  // The waiting tail.
  std::optional<std::size_t> first_waiting;  // index of the first waiting row; rows.size() when none wait
  if (look.rows && problems.empty()) {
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
      std::size_t i = 0;
      if (look.fold_known && look.fold_day) {
        while (i < rows.size() && received_at(rows[i]).substr(0, 10) <= *look.fold_day) ++i;
      }
      first_waiting = i;
    }
  }

  // Stale and clock-ahead notes.
  const auto now = ctx.clock();
  json stale = nullptr;
  if (look.served_at && problems.empty()) {
    try {
      const auto served = contract::parse_time(*look.served_at);
      const auto age = std::chrono::floor<std::chrono::seconds>(now - served).count();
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
        const auto ahead = std::chrono::ceil<std::chrono::seconds>(served - now).count();
        notes.push_back("the witness signed this answer at " + *look.served_at + ", " + std::to_string(ahead) +
                        " seconds ahead of this machine's clock; one of the two clocks is wrong, so how old the answer "
                        "is cannot be told");
      }
    } catch (const std::exception&) {
    }
  }

  // The comparison, and pending.
  std::optional<Comparison> compared;
  std::map<std::int64_t, const KeptReceipt*> proof;
  bool has_proof = false;
  std::string why_no_proof;
  if (look.rows && problems.empty()) {
    compared = compare(head, rows, look.covered);
    computed.push_back("the head looked for among the pins");
    const std::size_t covered = std::min(look.covered, rows.size());
    if (!look.live) {
      if (!look.key) {
        why_no_proof = "the source names no witness key to check a receipt under";
      } else if (!receipts) {
        why_no_proof = "no receipts folder was given";
      } else {
        if (mine.empty()) mine = kept_receipts(*receipts, *look.key, ns);
        bool all = true;
        for (std::size_t i = covered; i < rows.size() && all; ++i) {
          const witness::Json* pin = pin_of(rows[i]);
          const KeptReceipt* found = nullptr;
          for (const KeptReceipt& kept : mine) {
            const witness::Json& r = kept.receipt;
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
        if (all && covered == rows.size()) {
          why_no_proof = "no row of namespace " + ns + " waits on a fold";
        } else if (all) {
          has_proof = true;
        }
        if (!has_proof) proof.clear();
      }
    }
    if (compared->verdict == COULD_NOT_LOOK) {
      std::optional<std::size_t> pending;
      for (std::size_t i = covered; i < rows.size(); ++i) {
        if (contract_pin(rows[i]) && contract::same_head(pin_head(rows[i]), head)) {
          pending = i;
          break;
        }
      }
      if (pending && has_proof) {
        std::optional<std::size_t> greatest;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (contract_pin(rows[i]) && (!greatest || head_n(pin_head(rows[i])) > head_n(pin_head(rows[*greatest])))) {
            greatest = i;
          }
        }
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
        compared = Comparison{PENDING, pending, reason, std::string(newer ? contract::THE_PAST : contract::CURRENT)};
      } else if (pending) {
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
    if (compared->verdict == REWRITTEN && !owner && !kept_matched) {
      notes.push_back("no kept receipt ties these pins to this ledger, and they are signed by key_id " +
                      clean(owner_of(rows.front())) +
                      "; if that is not the ledger owner's key, someone else holds this namespace: run verify again "
                      "with --owner");
    }
  }

  // The verdict.
  std::string verdict = COULD_NOT_LOOK;
  if (problems.empty() && compared) verdict = compared->verdict;
  const bool reached = problems.empty() && compared.has_value();
  const int exit = verdict == AGREES ? 0 : verdict == REWRITTEN ? 1 : verdict == PENDING ? 3 : 2;
  const std::string word = verdict == AGREES ? "VERIFIED" : verdict == REWRITTEN ? "BROKEN" : verdict;

  json result = json::object();
  // The waiting tail as a map.
  std::optional<std::size_t> tail = problems.empty() ? first_waiting : std::nullopt;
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
  if (tail && waiting_count > 0 && look.key && (source_is_url || has_proof)) {
    std::string text;
    if (listed_entry) {
      text = clean(listed_entry->name) + ", a listed witness, key id " + look.key->key_id;
    } else {
      text = "an unlisted witness, key id " + look.key->key_id;
      if (source_is_url) {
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
  if (verdict == PENDING && waiting_count > 0) {
    const std::string day = waiting["day"], last = waiting["last_day"];
    const std::string these = waiting_count == 1 ? "this pin" : "these pins";
    std::string text;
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
  if (receipts && (kept_matched || verdict == PENDING || !holder.is_null())) {
    computed.push_back("the receipts kept in " + folder_text + " matched against the rows");
  }

  // The latest witnessed head.
  json witnessed = nullptr;
  if (look.rows && problems.empty() && !rows.empty()) {
    std::optional<std::size_t> at;
    std::string shown_by;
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
  result["stale"] = source_is_url && problems.empty() ? stale : json(nullptr);
  result["witnessed_head"] = witnessed;
  result["signed_by"] = {{"listed", entries.size()},
                         {"signed", listed_entry ? key16 : std::string()},
                         {"unlisted", !listed_entry && look.proven && look.key ? json(key16) : json(nullptr)}};
  const bool run = kept_matched;
  result["rollback_check"] = {{"run", run},
                              {"receipts", run ? mine.size() : 0},
                              {"folder", run ? json(receipts->string()) : json(nullptr)},
                              {"problems", run && !problems.empty()},
                              {"copy", run && !source_is_url}};
  result["coverage"] = coverage;
  result["computed_here"] = computed;
  result["fetched"] = fetched;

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
    for (std::size_t i = 1; i < computed.size(); ++i) line += (i > 1 ? "; " : "") + computed[i];
    ctx.working(line);
  }

  // 13: the page or the JSON line.
  if (args.flag("json")) {
    ctx.result(json_line(result));
  } else {
    for (const std::string& line : verdict_page(result)) ctx.result(line);
  }
  return exit;
}

}  // namespace witness::client
