/*
 * Checks a bundle apart from its store by working on copies of its members in a temporary folder.
 * verify_bundle leads: a manifest with problems ends the check at once, otherwise the copied store
 * is verified as a store, and its ledger becomes the measure for head.json, the index, receipts,
 * timestamps, a witness export and hosted answers. The index is read before the receipts because
 * it names the namespace and witness they are held to. Faults found in members are gathered as
 * problems so that later steps still run, while options that conflict with the bundle or cannot be
 * met by it throw BundleRefused.
 */
#include "seal/exports/bundle_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "seal/contract/contract_error.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/outside_json.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/evidence/export_replay.h"
#include "seal/evidence/hosted_record.h"
#include "seal/evidence/pin_checks.h"
#include "seal/evidence/store_head.h"
#include "seal/evidence/timestamp_check.h"
#include "seal/exports/bundle.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/manifest.h"
#include "seal/exports/manifest_check.h"
#include "seal/exports/read_plain.h"
#include "seal/platform/file_io.h"
#include "seal/platform/temporary_folder.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"
#include "seal/verify/completions.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

// Takes the code first, though Problem holds the message first and the code last; the two fields
// between stay empty.
Problem bundle_problem(std::string code, std::string message) {
  return Problem{std::move(message), {}, {}, std::move(code)};
}

// The file names of a copies folder ending with suffix, in ascending order.
std::vector<std::string> names_ending(const std::filesystem::path& folder, std::string_view suffix) {
  std::error_code ec;
  std::vector<std::string> names;
  for (auto& name : folder_entry_names(folder, ec))
    if (name.ends_with(suffix)) names.push_back(name);
  // The order is by text, so "10.tsr" comes before "2.tsr"; timestamp_problems sorts again by
  // number.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Stricter than the library's own comparison on numbers, where 1 equals 1.0, since here the types
// must match. It is looser on objects: ordered_json compares members in their order, while this
// looks them up by key.
bool same_value(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // A parsed 5 is stored as unsigned and one computed from an int64 as signed, so the two kinds
    // must be able to match. The test for zero or more comes before the cast, because -1 cast to
    // unsigned would equal 18446744073709551615.
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      const auto& s = a.is_number_unsigned() ? b : a;
      const auto& u = a.is_number_unsigned() ? a : b;
      return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    return a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes, finding every key of a in b is enough to show that b has no extra key.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

// A missing value prints as "null", and the line end that spaced_json_line may add is cut, so the
// text fits inside a sentence.
std::string as_line(const std::optional<nlohmann::ordered_json>& value) {
  if (!value) return "null";
  std::string line = spaced_json_line(*value);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

namespace {

// Every failure, from a missing file to bad JSON, gives none. verify_bundle counts none as a head
// mismatch, so an unreadable head.json is still reported.
std::optional<nlohmann::ordered_json> read_json_member(const std::filesystem::path& folder, const std::string& name) {
  try {
    const std::string bytes = read_plain(folder, name, false);
    auto value = parse_outside<nlohmann::ordered_json>(bytes);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// index is set once bundle_index.json has been read in its proper form, and stays set when its
// head or root turns out wrong, so the receipts can still be checked against the names it gives.
struct IndexFindings {
  std::optional<Json> index;
  std::vector<std::string> lines;
  Problems problems;
};

IndexFindings index_problems(StoreCore& copy, const nlohmann::ordered_json& tree_head) {
  IndexFindings found;
  const std::filesystem::path path = copy.root / INDEX_MEMBER;
  // A bundle without an index is no problem in itself; receipt_problems reports it when there are
  // receipts that need one.
  if (!look(path)) return found;
  Json index;
  try {
    index = read_bundle_index(read_contract_object(path, INDEX_MEMBER));
  } catch (const ContractError& e) {
    found.problems.push_back(
        bundle_problem("BUNDLE_INDEX", "bundle_index.json: field " + e.field() + ": " + e.reason()));
    return found;
  }
  found.index = index;
  found.lines.push_back("namespace: " + index["namespace"].get<std::string>());
  found.lines.push_back(index.contains("witness_key_id")
                            ? "witness key_id: " + index["witness_key_id"].get<std::string>()
                            : "witness key_id: none named; the bundle names no witness");
  Json head;
  try {
    // The head is worked out again from the copied ledger. Each way this can fail becomes a
    // problem, and the namespace and witness lines gathered so far are kept.
    head = store_head(copy);
  } catch (const ContractError& e) {
    found.problems.push_back(bundle_problem(
        "BUNDLE_INDEX", "bundle_index.json: the ledger in the bundle gives no head: " + std::string(e.what())));
    return found;
  } catch (const std::invalid_argument&) {
    found.problems.push_back(bundle_problem(
        "BUNDLE_INDEX",
        "bundle_index.json: the ledger in the bundle gives no head: its last line is not a readable row"));
    return found;
  }
  // Put in front of the lines already gathered, so the report shows the contract head before the
  // namespace and witness.
  found.lines.insert(found.lines.begin(), "contract head: " + canonical_bytes(head));
  // Both sides are written canonically first, so key order and number storage cannot make equal
  // heads differ.
  if (canonical_bytes(index["head"]) != canonical_bytes(head))
    found.problems.push_back(
        bundle_problem("BUNDLE_INDEX", "bundle_index.json: the bundle's head is " + canonical_bytes(index["head"]) +
                                           ", the ledger in the bundle gives " + canonical_bytes(head)));
  const std::string root = tree_head["root"].get<std::string>();
  const std::int64_t size = tree_head["size"].get<std::int64_t>();
  // Root and row count must both match the tree over the copied ledger; tree_head is computed from
  // that ledger, not taken from head.json.
  if (index["root"].get<std::string>() != root || index["root_n"].get<std::int64_t>() != size)
    found.problems.push_back(bundle_problem(
        "BUNDLE_INDEX", "bundle_index.json: root " + index["root"].get<std::string>() + " for " +
                            plural(index["root_n"].get<std::int64_t>(), "row") +
                            " is not the root over the ledger in the bundle, " + root + " for " + plural(size, "row")));
  return found;
}

// What one step adds to the report: verify_bundle appends both lists to its own, and
// expected_witness reads those of the receipts again.
struct StepFindings {
  std::vector<std::string> lines;
  Problems problems;
};

// Works in three stages: the index gives the namespace and witness, the statement gives the key,
// and then each receipt is tested alone. Without receipts it returns at once, and the statement is
// not looked at here.
StepFindings receipt_problems(const std::filesystem::path& working, StoreCore& copy,
                              const std::vector<LedgerLine>& rows, const std::optional<Json>& index) {
  StepFindings found;
  const std::filesystem::path folder = working / RECEIPT_COPIES;
  const std::vector<std::string> receipts = names_ending(folder, ".json");
  if (receipts.empty()) return found;
  if (!index) {
    found.problems.push_back(
        bundle_problem("RECEIPT_UNREADABLE",
                       "receipts/: the bundle carries receipts but no readable bundle_index.json naming "
                       "their namespace and witness"));
    return found;
  }
  const std::string ns = (*index)["namespace"].get<std::string>();
  const std::optional<std::string> named =
      index->contains("witness_key_id") ? std::optional((*index)["witness_key_id"].get<std::string>()) : std::nullopt;
  std::optional<std::string> key;
  const std::filesystem::path statement = copy.root / STATEMENT_MEMBER;
  if (look(statement)) {
    try {
      const Json s = read_statement(read_contract_object(statement, STATEMENT_MEMBER));
      const std::string key_id = s["key_id"].get<std::string>();
      // The key is set only when the index names a witness and the statement is from that witness.
      // The loop below relies on this when it dereferences named.
      if (!named || key_id != *named) {
        found.problems.push_back(
            bundle_problem("RECEIPT_UNREADABLE", "witness_statement.json: it is the statement of witness " + key_id +
                                                     ", not of the witness the bundle names"));
      } else {
        // The statement holds the public key as hex, while signature_ok is given the decoded
        // bytes.
        key = from_hex(s["public_key"].get<std::string>());
        found.lines.push_back(
            "receipts: signatures checked under the key in witness_statement.json, which came inside the bundle: "
            "whoever made the bundle chose that key, so on its own this is not checked against a witness you trust "
            "(give the witness key_id or its export for that)");
      }
    } catch (const WeakKey& e) {
      found.problems.push_back(
          bundle_problem("WITNESS_KEY_WEAK", "witness_statement.json: field " + e.field() + ": " + e.reason()));
    } catch (const ContractError& e) {
      found.problems.push_back(
          bundle_problem("RECEIPT_UNREADABLE", "witness_statement.json: field " + e.field() + ": " + e.reason()));
    }
  }
  if (!key) {
    // Added only when nothing above has already explained why there is no key, so one cause is not
    // reported twice.
    if (found.problems.empty())
      found.problems.push_back(
          bundle_problem("RECEIPT_UNREADABLE",
                         "receipts: the bundle carries receipts but no witness_statement.json, so no "
                         "receipt's sig can be checked"));
    return found;
  }
  // Needed only for the replay text. When the ledger gives no head the receipts are still checked,
  // and index_problems has already reported that failure.
  std::optional<Json> current;
  try {
    current = store_head(copy);
  } catch (const std::exception&) {
  }
  // Each receipt yields either one problem or one line, and a bad one does not stop the rest. The
  // signature is tested before the ledger comparison, so RECEIPT_DISAGREES is said only of
  // receipts that verify under the key.
  for (const auto& name : receipts) {
    const std::string where = "receipts/" + printable_name(name);
    Json receipt;
    try {
      receipt = read_receipt(read_contract_object(folder / name, where));
    } catch (const ContractError& e) {
      found.problems.push_back(
          bundle_problem("RECEIPT_UNREADABLE", where + ": field " + e.field() + ": " + e.reason()));
      continue;
    }
    const std::string rns = receipt["namespace"].get<std::string>();
    if (rns != ns) {
      found.problems.push_back(bundle_problem(
          "RECEIPT_UNREADABLE", where + ": field namespace: it names " + rns + ", the bundle names " + ns));
      continue;
    }
    const std::string key_id = receipt["key_id"].get<std::string>();
    if (key_id != *named) {
      found.problems.push_back(bundle_problem(
          "RECEIPT_UNREADABLE",
          where + ": field key_id: it is signed for witness " + key_id + ", not the witness the bundle names"));
      continue;
    }
    if (!signature_ok(receipt, *key)) {
      found.problems.push_back(
          bundle_problem("RECEIPT_UNREADABLE", where + ": field sig: it does not verify under the witness's key"));
      continue;
    }
    const Json& head = receipt["head"];
    const std::int64_t n = head["n"].get<std::int64_t>();
    const std::string seq = receipt["witness_seq"].dump();
    // A receipt may be older than the bundle, so the ledger's head is rebuilt at the receipt's own
    // n. With 12 rows, a receipt for n 10 is compared with the head after row 10; with 8 rows
    // there is no such head, and the receipt disagrees.
    const std::optional<Json> at = ledger_head_at(rows, n);
    if (!at) {
      found.problems.push_back(bundle_problem(
          "RECEIPT_DISAGREES", where + ": field n: the witness took a head of n " + std::to_string(n) +
                                   " at witness_seq " + seq + ", but the ledger in the bundle has only " +
                                   plural(static_cast<std::int64_t>(rows.size()), "row") +
                                   "; rows the witness saw are gone"));
      continue;
    }
    // The ledger is long enough, but its first n rows lead to another chain than the one the
    // witness signed.
    if ((*at)["chain"] != head["chain"]) {
      found.problems.push_back(
          bundle_problem("RECEIPT_DISAGREES", where + ": field chain: the witness took n " + std::to_string(n) +
                                                  " with the chain " + head["chain"].get<std::string>() +
                                                  " at witness_seq " + seq + ", the ledger in the bundle gives " +
                                                  (*at)["chain"].get<std::string>() + "; the ledger was rewritten"));
      continue;
    }
    const std::string row = current ? replay(head, *current) : "none, the ledger gives no current head";
    // expected_witness counts the lines that start with "receipt " as good receipts, so this
    // opening must stay. The line about signatures above starts with "receipts:" and is therefore
    // not counted.
    found.lines.push_back("receipt " + printable_name(name) + ": witness_seq " + seq + ", head n " + std::to_string(n) +
                          ", held by the ledger in the bundle; replay table row against the bundle's head: " + row);
  }
  return found;
}

// Splits the time into a whole day and the seconds left in it: 90061 seconds after the epoch is
// day 1 and 3661 seconds, giving 1970-01-02T01:01:01Z. floor keeps the rest at zero or more for
// times before 1970 too.
std::string utc_text(std::chrono::sys_seconds at) {
  const auto day = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(at - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Needs a name that ends in ".tsr", since it cuts four characters without looking. At most 18
// digits are taken, so stoll cannot overflow an int64, which holds every 18-digit number. Other
// names give none.
std::optional<std::int64_t> token_number(const std::string& name) {
  const std::string digits = name.substr(0, name.size() - 4);
  if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
    return std::nullopt;
  return std::stoll(digits);
}

StepFindings timestamp_problems(const std::filesystem::path& working, const std::string& spec,
                                const std::vector<LedgerLine>& rows, const std::optional<std::string>& roots) {
  StepFindings found;
  const std::filesystem::path folder = working / TIMESTAMP_COPIES;
  std::vector<std::pair<std::int64_t, std::string>> tokens;
  for (const auto& name : names_ending(folder, ".tsr"))
    if (auto n = token_number(name)) tokens.emplace_back(*n, name);
  // Pairs sort by number first, so 2 is reported before 10.
  std::sort(tokens.begin(), tokens.end());
  if (tokens.empty()) return found;
  // Tested after the empty case, so a bundle of another spec passes this step as long as it
  // carries no tokens.
  if (spec != "6") {
    found.problems.push_back(
        bundle_problem("MEMBER_UNKNOWN", "timestamps/: a bundle of spec " + spec + " holds no timestamps"));
    return found;
  }
  const auto count = static_cast<std::int64_t>(rows.size());
  for (const auto& [n, name] : tokens) {
    const std::string where = "timestamps/" + name;
    // This must come before the row is fetched, since rows[n - 1] would lie outside the list for a
    // larger n.
    if (n > count) {
      found.problems.push_back(
          bundle_problem("TIMESTAMP_PAST_HEAD", where + ": a timestamp for the head after " + std::to_string(n) +
                                                    " rows, and the ledger holds " + std::to_string(count)));
      continue;
    }
    Json head;
    try {
      // A token stamps the contract head, so that head is rebuilt from the nth row; number 0 has
      // no row and uses the zero head.
      head = head_after(n, n == 0 ? nullptr : row_of(rows[static_cast<std::size_t>(n - 1)]));
    } catch (const ContractError& e) {
      found.problems.push_back(bundle_problem("TIMESTAMP_PAST_HEAD",
                                              where + ": the ledger gives no head after " + std::to_string(n) +
                                                  " rows to check it against (" + e.field() + ": " + e.reason() + ")"));
      continue;
    }
    // Without roots a token gets a line and no problem. The tests above have run by then, so one
    // past the end of the ledger is reported either way.
    if (!roots) {
      found.lines.push_back("timestamp " + std::to_string(n) +
                            ": not checked, give --tsa-roots FILE with the authority roots you trust");
      continue;
    }
    try {
      // One byte over the limit is allowed through, so that an oversized token can be told from
      // one of the full size.
      const std::string token = read_plain(folder, name, false, tsp::MAX_TOKEN + 1);
      // The token must cover the canonical bytes of the rebuilt head, so a stamp over a ledger
      // with another head at n does not pass.
      const tsp::Checked checked =
          tsp::check(token, *roots, tsp::Covered{.data = canonical_bytes(head), .digest = std::nullopt}, std::nullopt);
      found.lines.push_back("timestamp " + std::to_string(n) + ": OK, the head after " + std::to_string(n) +
                            " rows was stamped by " + checked.signer + " at " + utc_text(checked.gen_time));
    } catch (const tsp::TokenError& e) {
      found.problems.push_back(bundle_problem(e.code(), where + ": " + e.reason()));
    } catch (const BundleRefused& e) {
      found.problems.push_back(bundle_problem("TIMESTAMP_FORM", where + ": " + e.what()));
    }
  }
  return found;
}

// The line of an expected witness, or the refusal.
std::string expected_witness(const std::string& key_id, const std::optional<Json>& index, StoreCore& copy,
                             const StepFindings& receipts) {
  // Needs the receipt findings, so it can run only after receipt_problems. Each refusal below
  // rules out one way in which the given witness has signed nothing here, and the final line is
  // reached when statement and receipts both hold.
  if (!is_lower_hex(key_id, 64))
    throw BundleRefused("the witness key_id " + seal::quoted(key_id) + " must be exactly 64 lower case hex characters");
  const std::string unsigned_ = "nothing in the bundle is signed by witness " + key_id;
  if (index && index->contains("witness_key_id") && (*index)["witness_key_id"] != key_id)
    throw BundleRefused("the witness key_id given, " + key_id + ", is not the one the bundle names, " +
                        (*index)["witness_key_id"].get<std::string>());
  if (!index || !index->contains("witness_key_id"))
    throw BundleRefused(unsigned_ +
                        ": the bundle names no witness; give --witness-export too to check it against the witness's "
                        "export");
  // The index carries no signature, so its naming of the witness proves nothing; the signed
  // statement is looked for next.
  const std::filesystem::path statement = copy.root / STATEMENT_MEMBER;
  if (!look(statement))
    throw BundleRefused(unsigned_ +
                        ": the bundle carries no witness_statement.json, so only its unsigned index names "
                        "that witness");
  Json s;
  try {
    s = read_statement(read_contract_object(statement, STATEMENT_MEMBER));
  } catch (const ContractError&) {
    throw BundleRefused(unsigned_ + ": its witness_statement.json cannot be read as a signed statement");
  }
  if (s["key_id"] != key_id)
    throw BundleRefused(unsigned_ + ": its witness_statement.json is the statement of witness " +
                        s["key_id"].get<std::string>());
  // One receipt with a problem is enough to refuse, even when others verify.
  if (!receipts.problems.empty())
    throw BundleRefused(unsigned_ + ": its receipts have " + plural(receipts.problems.size(), "problem") +
                        ", the first " + receipts.problems.front().line());
  // A bundle with a statement and no receipts has no receipt problems either, so the good receipts
  // are counted to catch that case.
  const auto good = std::count_if(receipts.lines.begin(), receipts.lines.end(),
                                  [](const std::string& l) { return l.starts_with("receipt "); });
  if (good == 0)
    throw BundleRefused(unsigned_ + ": it carries no receipt that verifies under that witness's statement");
  return "witness key_id: the one given, " + key_id + ", signed the bundle's witness_statement.json and " +
         plural(good, "receipt") + " it carries";
}

}  // namespace

// Reads a contract object and accepts a single spelling of it: {"a":1} passes, while {"a": 1} or a
// trailing newline is refused. Any failure to read the file becomes a ContractError too, so
// callers have one error type to turn into a problem or a refusal.
Json read_contract_object(const std::filesystem::path& path, const std::string& what) {
  std::string bytes;
  try {
    bytes = read_plain(path.parent_path(), path.filename().string(), false);
  } catch (const std::exception&) {
    throw ContractError(what, "cannot be read");
  }
  Json value = parse(bytes, what, std::nullopt);
  if (!is_canonical(value, bytes))
    throw ContractError(what,
                        "is not its canonical bytes: no white space, keys in order, no needless escape, and no "
                        "trailing newline");
  return value;
}

// None when no receipts were copied, since the sentence concerns bundles that hold them.
std::optional<std::string> spec_lines(const std::filesystem::path& receipt_copies) {
  if (names_ending(receipt_copies, ".json").empty()) return std::nullopt;
  return "spec: the manifest's spec is under no signature; the receipts the witness signed came with spec 5, so a "
         "bundle holding them that names an older spec is refused";
}

// The steps depend on their order: the manifest check fills the copies, the copies give the ledger
// rows, the index gives the names for the receipts, and the export's answer decides which
// namespace the hosted answers are held to.
Checked verify_bundle(const std::filesystem::path& bundle, const BundleCheckOptions& options) {
  if (options.ns && !options.witness_export)
    throw BundleRefused("namespace goes with witness_export: without an export nothing can check it");
  TrustedKeys keys;
  // Keys for hosted answers are put together before the bundle is opened, so a wrong set of
  // options fails early; when no hosted option is given, keys stays empty.
  if (!options.hosted.empty() || !options.hosted_keys.empty() || !options.hosted_key_ids.empty())
    keys = trusted_keys(options.hosted.size(), options.hosted_keys, options.hosted_key_ids);

  Checked checked;
  // Declared before the lock setting and the copied store, so that it is destroyed after them and
  // its folder outlasts whatever uses it.
  TemporaryFolder work("seal-bundle-");
  const LocksKeptIn locks(work.path());
  make_copy_folders(work.path());
  ManifestFindings manifest = check_manifest(bundle, work.path());
  checked.members = manifest.members;
  checked.spec = manifest.spec;
  // When the members do not match the manifest, nothing is computed from the copies: the result
  // carries the manifest's problems, without a head or report lines.
  if (!manifest.problems.empty()) {
    checked.problems = std::move(manifest.problems);
    return checked;
  }
  checked.manifest_ok = true;
  // Relies on check_manifest having set the spec whenever it reports no problems.
  const std::string spec = *manifest.spec;
  auto& lines = checked.lines;
  lines.push_back("bundle: " + shown(bundle) + ", spec " + spec + ", manifest lists " +
                  plural(manifest.members, "member") + ", every one matches");
  if (auto line = spec_lines(work.path() / RECEIPT_COPIES)) lines.push_back(*line);

  StoreCore copy(work.path() / STORE_COPY, options.clock);
  const std::filesystem::path pin_copies = work.path() / PIN_COPIES;
  const std::int64_t carried = pin_count(names_ending(pin_copies, ".json"));
  std::optional<std::filesystem::path> pins;
  // Pins given by the caller replace those in the bundle and are not mixed with them; the line
  // says which set was used, since bundled pins were chosen by the bundle's maker.
  if (options.pins) {
    pins = options.pins;
    lines.push_back("pins: checking against the pins in " + shown(*options.pins) + ", not the " +
                    plural(carried, "pin") + " inside the bundle");
  } else if (carried > 0) {
    pins = pin_copies;
    lines.push_back("pins: checking against the " + plural(carried, "pin") +
                    " that came inside the bundle; whoever made the bundle chose " + (carried == 1 ? "it" : "them") +
                    ", so this is not an outside check (give --pins DIR for one)");
  } else {
    lines.push_back("pins: none came inside the bundle and no --pins was given, so the ledger is checked on its own");
  }
  // A limit on pin age has nothing to measure without pins, so it is refused; passing over it
  // would look like a check that was met.
  if (options.max_pin_age && !pins)
    throw BundleRefused("--max-pin-age needs pins, inside the bundle or given with --pins");

  VerifyOutcome outcome = verify_outcome(
      copy, VerifyOptions{.against_pins = pins, .max_pin_age = options.max_pin_age, .cadence = options.cadence});
  // Read once from the copied store and shared by the receipt, timestamp and hosted steps, so all
  // three judge against the same rows.
  const std::vector<LedgerLine> rows = copy.rows();

  // The head.
  const nlohmann::ordered_json tree_head = copy.head();
  const std::optional<nlohmann::ordered_json> written = read_json_member(copy.root, HEAD_MEMBER);
  Problems head_problems;
  // head.json is compared by value, so its spacing and key order do not matter; an unreadable one
  // is shown as "null" in the message.
  if (!written || !same_value(*written, tree_head))
    head_problems.push_back(bundle_problem("HEAD_MISMATCH", "head.json: the bundle's head is " + as_line(written) +
                                                                ", the ledger in the bundle gives " +
                                                                as_line(tree_head)));
  // The head reported is the one computed from the ledger, even when head.json says otherwise.
  checked.head = tree_head;
  lines.push_back("head: " + as_line(tree_head));

  IndexFindings index = index_problems(copy, tree_head);
  lines.insert(lines.end(), index.lines.begin(), index.lines.end());
  if (pins) {
    // Uses the caller's clock when there is one, the same clock the copied store was given, so pin
    // ages can be repeated in a test.
    const Moment now = options.clock ? options.clock() : utc_now();
    if (auto status = pin_status(outcome.size, *pins, now)) lines.push_back(*status);
    for (const Completion& completion : completions(copy, *pins)) lines.push_back(completion.line());
  }
  checked.windows = outcome.windows;
  Problems& problems = checked.problems;
  // Verify's problems are moved in first and the later steps append theirs, so this must come
  // before any other problem is added to the result.
  problems = std::move(outcome.problems);
  problems.insert(problems.end(), head_problems.begin(), head_problems.end());
  problems.insert(problems.end(), index.problems.begin(), index.problems.end());

  // The index is handed on even when it had problems of its own, because its names are still what
  // the receipts must match.
  const StepFindings receipts = receipt_problems(work.path(), copy, rows, index.index);
  lines.insert(lines.end(), receipts.lines.begin(), receipts.lines.end());
  problems.insert(problems.end(), receipts.problems.begin(), receipts.problems.end());

  const StepFindings tokens = timestamp_problems(work.path(), spec, rows, options.tsa_roots);
  lines.insert(lines.end(), tokens.lines.begin(), tokens.lines.end());
  problems.insert(problems.end(), tokens.problems.begin(), tokens.problems.end());

  // With an export the key id goes to against_export below, so a bundle that carries no statement
  // can still be checked for that witness.
  if (options.witness_key_id && !options.witness_export)
    lines.push_back(expected_witness(*options.witness_key_id, index.index, copy, receipts));

  const std::optional<std::string> named_ns =
      index.index ? std::optional((*index.index)["namespace"].get<std::string>()) : std::nullopt;
  bool export_agreed = false;
  if (options.witness_export) {
    const std::optional<std::string> named_key =
        index.index && index.index->contains("witness_key_id")
            ? std::optional((*index.index)["witness_key_id"].get<std::string>())
            : std::nullopt;
    // A given namespace or key id that contradicts the index is refused before the export is read.
    // After these tests two present values are equal, so taking the bundle's first below loses
    // nothing, and the option fills in where the bundle names none.
    if (options.ns && named_ns && *options.ns != *named_ns)
      throw BundleRefused("the namespace given, " + *options.ns + ", is not the one the bundle names, " + *named_ns);
    if (options.witness_key_id && named_key && *options.witness_key_id != *named_key)
      throw BundleRefused("the witness key_id given, " + *options.witness_key_id +
                          ", is not the one the bundle names, " + *named_key);
    const ExportAnswer answer =
        against_export(*options.witness_export, named_ns ? named_ns : options.ns,
                       named_key ? named_key : options.witness_key_id, copy, work.path() / RECEIPT_COPIES);
    lines.insert(lines.end(), answer.lines.begin(), answer.lines.end());
    if (answer.problem) problems.push_back(*answer.problem);
    // Both parts are needed: an answer that agrees but comes with a problem does not count as
    // agreement.
    export_agreed = answer.answer == AGREES && !answer.problem;
  }

  if (!options.hosted.empty()) {
    // The bundle's own namespace is used when there is one. Otherwise the caller's counts only if
    // the export agreed with it, since a bare option shows nothing about this ledger; failing
    // that, the hosted answers are compared with no namespace.
    const std::optional<std::string> held = named_ns ? named_ns : (export_agreed ? options.ns : std::nullopt);
    for (const auto& path : options.hosted) {
      HostedRecord record;
      try {
        record = read_hosted_file(path);
      } catch (const std::exception& e) {
        // An unreadable answer becomes a problem, and the remaining files are still read.
        problems.push_back(
            bundle_problem("HOSTED_UNREADABLE", "the hosted answer " + shown(path) + " cannot be read: " + e.what()));
        continue;
      }
      // Each hosted answer is held against the copied ledger's rows under the keys made at the
      // start; its lines and problems close the report.
      const HostedLines found = with_receipt_against_ledger(record, rows, held, keys);
      lines.insert(lines.end(), found.lines.begin(), found.lines.end());
      problems.insert(problems.end(), found.problems.begin(), found.problems.end());
    }
  }
  return checked;
}

}  // namespace seal
