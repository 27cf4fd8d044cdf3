// The walk of the decision log: every row read, its form and chain checked, and every nonce
// compared with those before it.
#include <algorithm>
#include <map>
#include <set>

#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/gate/decision_log.h"
#include "seal/platform/line_reader.h"

namespace seal {
namespace {

// Every row must hold all of these. A key found neither here nor in OPTIONAL is reported as one
// the log never writes, so a new field has to be added to one of the two lists.
const std::vector<std::string> FIELDS = {"action", "chain", "codes",  "ledger_bytes", "ledger_chain", "nonce",
                                         "prev",   "seq",   "source", "ts",           "verdict"};
const std::vector<std::string> OPTIONAL = {"claimed_ts", "cosigned", "pin", "reason", "witnesses"};
// The message in field_problems spells the sources out in its own words, so a change here needs
// one there.
const std::vector<std::string> SOURCES = {RULE, PERSON, DEADLINE, UNUSABLE};

bool lower_hex(const Json& v, std::size_t length) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool whole_at_least(const Json& v, std::int64_t least) {
  if (!whole(v)) return false;
  if (v.is_number_unsigned()) return true;
  return v.get<std::int64_t>() >= least;
}

// Keys in an object are distinct, so equal counts and every key found in the set mean the two are
// the same. Callers put this first because they then index the keys without asking whether they
// exist.
bool exact_keys(const Json& v, const std::set<std::string>& keys) {
  if (!v.is_object() || v.size() != keys.size()) return false;
  for (const auto& [k, _] : v.items())
    if (keys.count(k) == 0) return false;
  return true;
}

bool action_form(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  // An empty action is accepted because the gate records one when the name it was given could not
  // be normalized.
  if (s.empty()) return true;
  try {
    // A name is in normal form when normalizing leaves it unchanged. A name that normal_action
    // refuses by throwing counts as the wrong form, not as an error of the walk.
    return normal_action(s) == s;
  } catch (const std::exception&) {
    return false;
  }
}

bool codes_form(const Json& v) {
  if (!v.is_array()) return false;
  std::vector<std::string> codes;
  for (const Json& c : v) {
    if (!c.is_string() || !is_problem_code(c.get_ref<const std::string&>())) return false;
    codes.push_back(c.get<std::string>());
  }
  // Sorting a copy and dropping repeats gives back the same list only if it was sorted and
  // distinct already: [B, A] comes back as [A, B], and [A, A] as [A]. An empty list passes here,
  // and field_problems decides whether the row may have one.
  std::vector<std::string> sorted = codes;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted == codes;
}

bool pin_form(const Json& v) {
  return exact_keys(v, {"n", "name", "sha256"}) && whole_at_least(v["n"], 0) && v["name"].is_string() &&
         lower_hex(v["sha256"], 64);
}

bool cosigned_form(const Json& v) {
  // An empty list is refused, since the gate leaves the field out when it has no cosigned entry to
  // record.
  if (!v.is_array() || v.empty()) return false;
  for (const Json& c : v) {
    if (!exact_keys(c, {"index", "key_id", "name", "tree_size", "witness_seq"})) return false;
    if (!whole_at_least(c["index"], 0) || !lower_hex(c["key_id"], 8) || !c["name"].is_string() ||
        !whole(c["tree_size"]) || !whole_at_least(c["witness_seq"], 1))
      return false;
    // The index counts from 0, so a tree of size 5 has indexes 0 to 4, and index 5 with size 5 is
    // refused.
    if (c["tree_size"].get<std::int64_t>() <= c["index"].get<std::int64_t>()) return false;
  }
  return true;
}

bool witnesses_form(const Json& v) {
  if (!exact_keys(v, {"k", "n", "row"}) || !whole(v["k"]) || !whole(v["n"]) || !whole_at_least(v["row"], 0))
    return false;
  const auto k = v["k"].get<std::int64_t>();
  // Two of three passes, while four of three and zero of three do not. As k is at least 1, n must
  // be as well.
  return k >= 1 && k <= v["n"].get<std::int64_t>();
}

// Gives one phrase for each field that is wrong, worded as what was expected, for verify_log to
// join into a single problem. The row must already hold every name in FIELDS, because a const
// object is indexed here without asking.
std::vector<std::string> field_problems(const Row& row) {
  std::vector<std::string> out;
  const Json& source = row["source"];
  const bool rule = source == RULE;
  if (!action_form(row["action"])) out.push_back("action as a normalized name, or empty");
  if (row["verdict"] != ALLOW && row["verdict"] != REFUSE) out.push_back("verdict as ALLOW or REFUSE");
  if (!source.is_string() ||
      std::find(SOURCES.begin(), SOURCES.end(), source.get_ref<const std::string&>()) == SOURCES.end())
    out.push_back("source as one of rule, person, deadline, unusable");
  const Json& codes = row["codes"];
  // The tests form one chain, so only the first that fails is told: a list of the wrong form is
  // not also judged against the verdict. An ALLOW row needs both an empty list and the source
  // rule, and a REFUSE row needs a code.
  if (!codes_form(codes)) {
    out.push_back("codes as a sorted list of distinct codes from the problem code table");
  } else if (row["verdict"] == ALLOW && (!codes.empty() || !rule)) {
    out.push_back("codes as an empty list and source as rule, on an ALLOW row");
  } else if (row["verdict"] == REFUSE && codes.empty()) {
    out.push_back("codes as at least one code, on a REFUSE row");
  } else if (source == DEADLINE && codes != Json::array({"DEADLINE_PASSED"})) {
    out.push_back("codes as DEADLINE_PASSED alone, on a row with source deadline");
  }
  if (!row["ledger_chain"].is_string()) out.push_back("ledger_chain as text");
  if (!whole_at_least(row["ledger_bytes"], 0)) out.push_back("ledger_bytes as a whole number 0 or more");
  if (!lower_hex(row["nonce"], 32)) out.push_back("nonce as 32 lowercase hex characters");
  if (row.contains("pin") && !pin_form(row["pin"])) out.push_back("pin as {n, name, sha256}");
  // The optional fields are tied to the source that writes them: a deadline or unusable row comes
  // from a check that gave no verdict of its own, so it has no witnesses to name. A pin is checked
  // for its form alone.
  if (row.contains("cosigned") && !(rule && cosigned_form(row["cosigned"])))
    out.push_back(
        "cosigned as a list of {index, key_id, name, tree_size, witness_seq}, on a row with source rule only");
  if (row.contains("witnesses") && !(rule && witnesses_form(row["witnesses"])))
    out.push_back("witnesses as {k, n, row}, on a row with source rule only");
  if (row.contains("reason") && !(source == UNUSABLE && row["reason"].is_string()))
    out.push_back("reason as text, on a row with source unusable only");
  if (row.contains("claimed_ts") && !valid_ts(row["claimed_ts"])) out.push_back("claimed_ts as a time");
  return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}

// The first 80 characters of a line.
std::string start_of(std::string_view line) {
  const std::string text = utf8_replacing(line);
  std::size_t i = 0;
  // Each turn takes one byte and then the continuation bytes after it, those whose top two bits
  // are 10, so the cut never falls inside a character. A two-byte letter counts once.
  for (int n = 0; n < 80 && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Text is quoted and anything else is shown as JSON, so a seq written as the text "7" can be told
// from the number 7 in a message.
std::string shown(const Json& value) {
  if (value.is_string()) return seal::quoted(value.get_ref<const std::string&>());
  return utf8_replacing(value.dump());
}

// The messages count rows from 1 and the problem's row index from 0, so decision row 1 is given
// index 0.
Problem at(std::int64_t n, const char* code, std::string message) {
  return Problem{std::move(message), n - 1, std::nullopt, code};
}

}  // namespace

// Walks the log once, carrying three things from row to row: the chain the next prev must equal,
// the last valid time, and the first row of each nonce. A problem is noted and the walk goes on,
// so one bad row does not hide the rest. The count takes in unreadable lines, and a log that could
// not be opened as a file descriptor gives no problems and 0.
std::pair<Problems, std::int64_t> verify_log(const std::filesystem::path& folder) {
  const UniqueFd fd = open_log(folder);
  Problems problems;
  // Empty means the row above gave no chain to compare with. If row 5 is unreadable, the prev of
  // row 6 is not judged, and row 7 is again held against row 6.
  std::optional<std::string> expected = GENESIS;
  std::optional<std::string> last_ts;
  std::map<std::string, std::int64_t> nonces;
  std::int64_t count = 0;
  // A line at a time, none longer than the longest row kept: a line past it is not a row,
  // and only its start is kept to show it.
  LineReader lines(fd.get(), MAX_ROW_BYTES);
  while (fd) {
    const std::optional<LineReader::Line> line = lines.next();
    if (!line) break;
    const std::int64_t n = ++count;
    const std::string_view piece = line->bytes;
    const std::string row_n = "decision row " + std::to_string(n) + ": ";
    // For a line that is too long only the start is kept, so a carriage return at the end of the
    // piece says nothing about how the line ended. A row with a wrong ending is still parsed and
    // checked below.
    if ((!piece.empty() && piece.back() == '\r' && !line->too_long) || !line->ends_in_lf)
      problems.push_back(
          at(n, codes::ROW_FORM, row_n + "not ended by a single line feed, as the log writes every row"));
    const LineRead read = line->too_long ? LineRead{} : parse_line_body(piece);
    if (line->too_long || read.placeholder()) {
      problems.push_back(at(n, codes::ROW_UNREADABLE, row_n + "not a row: " + seal::quoted(start_of(piece))));
      expected.reset();
      continue;
    }
    const Row& row = read.row;
    // Such a row still parsed, so its fields and its chain are judged as well.
    if (!read.fixed)
      problems.push_back(at(n, codes::ROW_FORM, row_n + "not written in the one fixed text form the log writes"));
    std::vector<std::string> unknown;
    for (const auto& [key, _] : row.items())
      if (std::find(FIELDS.begin(), FIELDS.end(), key) == FIELDS.end() &&
          std::find(OPTIONAL.begin(), OPTIONAL.end(), key) == OPTIONAL.end())
        unknown.push_back(key);
    if (!unknown.empty())
      problems.push_back(at(n, codes::ROW_FORM, row_n + "fields the log never writes: " + joined(unknown, ", ")));
    std::vector<std::string> missing;
    for (const auto& f : FIELDS)
      if (!row.contains(f)) missing.push_back(f);
    // Indexing needs the keys to be there, so the types are asked only when nothing is missing. A
    // prev or chain that is not text is reported as missing, because the string references taken
    // below would throw on it.
    if (missing.empty()) {
      for (const char* f : {"prev", "chain"})
        if (!row[f].is_string()) missing.push_back(f);
    }
    if (!missing.empty()) {
      problems.push_back(at(n, codes::MISSING_FIELDS, row_n + "missing fields " + joined(missing, ", ")));
      expected.reset();
      continue;
    }
    if (auto wrong = field_problems(row); !wrong.empty())
      problems.push_back(
          at(n, codes::MISSING_FIELDS, row_n + "missing fields of the type the log gives: " + joined(wrong, "; ")));
    const std::string& prev = row["prev"].get_ref<const std::string&>();
    const std::string& chain = row["chain"].get_ref<const std::string&>();
    if (expected && prev != *expected)
      problems.push_back(at(n, codes::CHAIN_BROKEN,
                            n == 1
                                ? row_n + "chain broken, the first row's prev is not " + GENESIS
                                : row_n + "chain broken, prev does not match decision row " + std::to_string(n - 1)));
    // The row's own prev is used, not the chain expected from above, which keeps two kinds of
    // damage apart. A field changed in row 3 makes row 3's value wrong, while taking row 3 out
    // shows in the next row as a prev that does not match.
    if (chain_from(prev, *read.text_without_chain) != chain)
      problems.push_back(at(n, codes::CHAIN_VALUE,
                            row_n + "chain value does not match the row, so it was changed or forged after it was "
                                    "written"));
    // The number is the line's place in the file, and unreadable lines count too, so the rows
    // after one keep the seq they were written with.
    if (!(whole(row["seq"]) && row["seq"].get<std::int64_t>() == n))
      problems.push_back(at(n, codes::SEQ_MISMATCH,
                            row_n + "seq is " + shown(row["seq"]) + ", but the row is number " + std::to_string(n) +
                                ", so a row was removed, added or moved"));
    const Json& ts = row["ts"];
    if (!valid_ts(ts)) {
      problems.push_back(at(n, codes::BAD_TS, row_n + "ts is not a time in the store's form: " + shown(ts)));
    } else {
      const std::string& t = ts.get_ref<const std::string&>();
      // Times are compared as text, and equal times are in order. The last time moves even after a
      // row out of order, so with 10:00, 09:00 and 09:30 only the second is reported; a time that
      // is not valid leaves it as it was.
      if (last_ts && t < *last_ts)
        problems.push_back(at(n, codes::TS_ORDER, row_n + "dated " + t + ", before the row above it, " + *last_ts));
      last_ts = t;
    }
    if (row["nonce"].is_string()) {
      const std::string& nonce = row["nonce"].get_ref<const std::string&>();
      // Only the first row with a nonce is kept. If rows 2, 5 and 9 share one, rows 5 and 9 are
      // both reported against row 2. A nonce that is not text was already reported by
      // field_problems.
      if (auto seen = nonces.find(nonce); seen != nonces.end())
        problems.push_back(at(n, codes::NONCE_REPEATED,
                              row_n + "nonce " + nonce + " is the nonce of decision row " +
                                  std::to_string(seen->second) +
                                  "; the gate draws a new one for every row, so one of them was copied"));
      else
        nonces.emplace(nonce, n);
    }
    // The chain the row states is carried on even when it did not fit the row, so one changed row
    // does not make the next one's link look broken as well.
    expected = chain;
  }
  return {std::move(problems), count};
}

}  // namespace seal
