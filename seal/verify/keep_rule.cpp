/*
 * Decides which saved versions of notes may lose their bytes, and words the notice about it.
 * versions_of turns ledger rows into versions and marks the current one of each note; decide
 * weighs them against a Policy, the kept reasons and the sizes on disk; notice and size_text put
 * the Decision into text. The rule is judged per version, but bytes go per sha256, since several
 * versions can share the same content. Nothing is deleted here: decide only names what is to be
 * removed.
 */
#include "seal/verify/keep_rule.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <set>

#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/tree/hash_tree.h"
#include "seal/verify/row_facts.h"

namespace seal {
namespace {

std::string noun(std::int64_t n, const std::string& word) { return n == 1 ? word : word + "s"; }

// A number written as 3.0 is a float to the JSON library and is turned down, which makes
// versions_of throw.
bool whole_size(const Json& v, std::int64_t& out) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return true;
  }
  return false;
}

// Rounds to nearest, halves to even.
double even_round(double x) {
  // nearbyint follows the thread's current rounding mode, so the mode is set for the call and then
  // put back: 2.5 gives 2 and 3.5 gives 4.
  const int before = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(x);
  std::fesetround(before);
  return r;
}

std::string with_commas(std::int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: 1234567 gets a comma before its last 6 and last 3 digits,
    // giving 1,234,567. A minus sign would be counted as a digit, so n is to be 0 or more.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

Policy::Policy(std::int64_t keep, std::int64_t window_days, bool forever)
    : keep_(keep), window_days_(window_days), forever_(forever) {
  // Both ranges are checked even when forever is set, so decide can cast keep to an unsigned size
  // and take the days off now without checking again.
  if (keep < 1)
    throw Refused("the old versions always kept per file is a whole number from 1 up, not " + std::to_string(keep));
  if (window_days < 0 || window_days > WINDOW_MAX_DAYS)
    throw Refused("the days every version is kept for is a whole number from 0 to 36500, not " +
                  std::to_string(window_days));
}

std::string Policy::name() const {
  if (forever_) return "Keep old versions forever";
  return "at most the newest " + std::to_string(keep_) + " old " + noun(keep_, "version") +
         " of each file, none older than " + std::to_string(window_days_) + " " + noun(window_days_, "day");
}

Policy policy(const std::optional<Json>& forever) {
  // Only the JSON value true turns this on; a missing setting, 1 or the text "true" gives the
  // default rule.
  return Policy(DEFAULT_KEEP, DEFAULT_WINDOW_DAYS, forever && *forever == true);
}

std::vector<Version> versions_of(const std::vector<LedgerLine>& rows) {
  std::vector<Version> out;
  std::map<std::string, std::optional<std::size_t>> latest;  // note -> its latest version, none after a removal
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const VersionFacts facts = version_facts(rows[i]);
    const auto index = static_cast<std::int64_t>(i);
    // One unreadable row stops the whole listing, because it might be the row that changes which
    // version is current.
    if (!facts.readable) throw Unclear("row " + std::to_string(index) + " of the ledger cannot be read");
    if (!facts.path) continue;
    if (facts.kind == KIND_REMOVED) {
      // After a removal the note has no current version, so all its earlier ones count as old
      // until a later row writes it again.
      latest[*facts.path] = std::nullopt;
      continue;
    }
    if (std::find(VERSION_KINDS.begin(), VERSION_KINDS.end(), facts.kind) == VERSION_KINDS.end()) continue;
    std::int64_t size = 0;
    if (!facts.sha256.is_string() || !is_hex64(facts.sha256) || !whole_size(facts.size, size))
      throw Unclear("row " + std::to_string(index) + " of the ledger names no sha256 and size this can read");
    out.push_back(Version{index, *facts.path, facts.sha256.get<std::string>(), size, facts.ts, false});
    // Holds a place in out, not a ledger index; the two drift apart as soon as a row is skipped.
    latest[*facts.path] = out.size() - 1;
  }
  for (const auto& [path, at] : latest)
    if (at) out[*at].current = true;
  return out;
}

Decision decide(const std::vector<Version>& versions, const Policy& policy, Moment now, const KeptTier& kept,
                const std::map<std::string, std::int64_t>& have) {
  Decision d{policy, versions, {}, {}, {}, {}, 0, 0, 0};
  for (const auto& [index, reasons] : kept)
    if (!reasons.empty()) d.kept[index] = reasons;
  // Times are compared as text below, so since must have the same form as the versions' ts.
  const std::string since = format_ts(now - std::chrono::days(policy.window_days()));
  // Each note's newest N old versions.
  std::map<std::string, std::vector<std::int64_t>> old_of;
  for (const Version& v : versions)
    if (!v.current) old_of[v.path].push_back(v.index);
  std::set<std::int64_t> newest;
  for (const auto& [path, list] : old_of) {
    // Relies on versions being in ledger order, as versions_of gives them, so the newest stand
    // last. With 5 old versions and keep 3, from is 2 and the last three are taken.
    const std::size_t from = list.size() > static_cast<std::size_t>(policy.keep())
                                 ? list.size() - static_cast<std::size_t>(policy.keep())
                                 : 0;
    newest.insert(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
  }
  std::set<std::string> named, wanted;
  for (const Version& v : versions) {
    std::string word;
    if (v.current)
      word = "current";
    else if (d.kept.count(v.index))
      word = "kept";
    else if (policy.forever())
      word = "forever";
    else if (newest.count(v.index) && (!v.ts || *v.ts >= since))
      word = "newest";
    else
      word = "rule";
    d.why[v.index] = word;
    named.insert(v.sha256);
    // One version with any other word saves the bytes for all that share them: if row 1 falls to
    // the rule but row 6 is current with the same sha256, the bytes stay.
    if (word != "rule") wanted.insert(v.sha256);
  }
  for (const std::string& name : named) {
    const auto on_disk = have.find(name);
    // Bytes no longer on disk are neither counted nor listed, so versions trimmed earlier are not
    // announced again.
    if (on_disk == have.end()) continue;
    d.bytes_before += on_disk->second;
    if (wanted.count(name))
      d.bytes_after += on_disk->second;
    else
      d.remove.push_back(name);
  }
  const std::set<std::string> going(d.remove.begin(), d.remove.end());
  // A name is in going only when each of its versions got the word rule, so a version that shares
  // wanted bytes never shows up as trimmed.
  for (const Version& v : versions)
    if (going.count(v.sha256)) d.trimmed.emplace_back(v, d.why[v.index]);
  d.freed = d.bytes_before - d.bytes_after;
  return d;
}

std::string size_text(std::int64_t bytes) {
  if (bytes <= 0) return "0 KB";
  if (bytes < MB) {
    const auto k = static_cast<std::int64_t>(even_round(static_cast<double>(bytes) / 1024.0));
    // Anything above zero shows as at least 1 KB: 300 bytes would otherwise round to 0.
    return std::to_string(std::max<std::int64_t>(1, k)) + " KB";
  }
  const double mb = static_cast<double>(bytes) / static_cast<double>(MB);
  if (mb < 10) {
    const double tenths = even_round(mb * 10);
    // 9.97 rounds to 100 tenths and falls through to the whole-number form, giving 10 MB rather
    // than 10.0 MB.
    if (tenths < 100) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f MB", tenths / 10);
      return text;
    }
  }
  return with_commas(static_cast<std::int64_t>(even_round(mb))) + " MB";
}

std::optional<std::string> notice(const Decision& d) {
  if (d.trimmed.empty()) return std::nullopt;
  std::map<std::string, std::int64_t> lost;
  for (const auto& [version, word] : d.trimmed) ++lost[version.path];
  std::vector<std::pair<std::string, std::int64_t>> files(lost.begin(), lost.end());
  // The files come out of the map in path order and the sort is stable, so files that lost equally
  // many versions stay in path order and the text is the same on each run.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string from;
  for (std::size_t i = 0; i < files.size() && i < NOTICE_FILES; ++i) {
    if (i > 0) from += ", ";
    from += "notes/" + files[i].first + " (" + std::to_string(files[i].second) + ")";
  }
  if (files.size() > NOTICE_FILES) {
    const auto more = static_cast<std::int64_t>(files.size() - NOTICE_FILES);
    from += ", and " + std::to_string(more) + " more " + noun(more, "file");
  }
  // Counts versions, not files or distinct contents, so two versions sharing one saved copy count
  // as 2 while d.freed counts those bytes once.
  const auto n = static_cast<std::int64_t>(d.trimmed.size());
  return "Saved bytes of " + std::to_string(n) + " old " + noun(n, "version") + " expired and were trimmed (" +
         size_text(d.freed) + "). The rule keeps " + d.policy.name() +
         ", and anything a pin or a receipt points at. Their rows stay in the record; only the saved bytes are gone. "
         "From: " +
         from + ". Each one is listed in versions_trimmed.jsonl in the store folder.";
}

}  // namespace seal
