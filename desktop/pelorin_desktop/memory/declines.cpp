/*
 * Keeps the log in which a person puts off a pending fact, and judges from it which facts are
 * still put off. Reading goes through the sealed copy and a strict parse, where one bad line makes
 * the whole log unreadable. A decline is tied to the fact's path and the SHA-256 of its bytes, so
 * a changed fact counts as untouched again. Writing happens under the memory lock: the fact and
 * the log are checked, then the grown log is sealed.
 */
#include "desktop/pelorin_desktop/memory/declines.h"

#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_name.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/log_line.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/public/seal.h"

namespace desktop::memory {
namespace {

bool lower_hex_64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A character no reason shown on a status line may hold: a control, a format character, a
// surrogate, or a line or paragraph separator.
bool invisible(char32_t c) {
  const std::string_view category = general_category(c);
  return category == "Cc" || category == "Cf" || category == "Cs" || category == "Zl" || category == "Zp";
}

std::optional<Decline> decline_of(const nlohmann::json& entry) {
  // Four members, together with the four names found below, leave no room for an extra key.
  if (!entry.is_object() || entry.size() != 4) return std::nullopt;
  for (const char* key : {"declined", "reason", "sha256", "ts"}) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return std::nullopt;
  }
  Decline d{entry["declined"].get<std::string>(), entry["reason"].get<std::string>(),
            entry["sha256"].get<std::string>(), entry["ts"].get<std::string>()};
  // The reason passes the same rule as on writing, so a line that decline would have refused is
  // not accepted on reading either.
  if (!d.declined.starts_with(FACTS) || !lower_hex_64(d.sha256) || reason_problem(d.reason) || !parse_utc_micro(d.ts)) {
    return std::nullopt;
  }
  return d;
}

}  // namespace

std::optional<std::string> reason_problem(const std::optional<std::string>& value) {
  if (!value || !is_utf8_text(*value)) return "a decline needs a reason, as text";
  // White space at the ends is dropped before judging, so "later" with a line feed after it
  // passes, while a line feed in the middle is refused below. decline strips the same way before
  // it stores the reason.
  const std::string reason = strip_space(*value);
  if (reason.empty()) return "a decline needs a reason: say in a few words why not now";
  if (char_count(reason) > DECLINE_REASON_MAX) return "the reason is longer than 300 characters";
  for (std::size_t at = 0; at < reason.size();) {
    std::size_t width = 1;
    // Steps by whole code points, since the category of a character written in several bytes can't
    // be told from a single byte.
    const char32_t c = char_at(reason, at, width);
    if (invisible(c)) return "the reason holds a line break or another control or invisible character";
    at += width;
  }
  return std::nullopt;
}

std::optional<std::vector<Decline>> parse_declines(std::string_view bytes) {
  std::optional<std::vector<nlohmann::json>> lines = log_entries(bytes);
  if (!lines) return std::nullopt;
  std::vector<Decline> entries;
  for (const nlohmann::json& line : *lines) {
    std::optional<Decline> entry = decline_of(line);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<std::vector<Decline>> read_declines(const std::filesystem::path& root) {
  const SealedTwin twin = read_with_sealed_copy(root, DECLINED_LOG, TEXT_FILE_MAX);
  // No log on either side means nothing was declined yet: an empty list, unlike the none that
  // stands for an unreadable log.
  if (twin.neither) return std::vector<Decline>{};
  if (!twin.equal) return std::nullopt;
  return parse_declines(twin.bytes);
}

std::pair<std::string_view, std::optional<Decline>> decline_state(const Fact& fact,
                                                                  const std::vector<Decline>& declines, TimePoint now) {
  const std::string digest = seal::sha256_hex(fact.data);
  const Decline* newest = nullptr;
  for (const Decline& d : declines) {
    // Entries come oldest first, so the last match wins by its place in the log; the ts values are
    // not compared.
    if (d.declined == fact.rel && d.sha256 == digest) newest = &d;
  }
  if (newest == nullptr) return {UNTOUCHED, std::nullopt};
  const std::optional<TimePoint> at = parse_utc_micro(newest->ts);
  if (!at) return {RAN_OUT, *newest};
  const auto age = now - *at;
  // The age may run from five minutes ahead of this clock up to, but not including, seven days. A
  // decline dated 4 minutes ahead holds, one dated 6 minutes ahead has run out, and so has one
  // exactly 168 hours old.
  const bool lasts = age >= -std::chrono::duration_cast<TimePoint::duration>(DECLINE_AHEAD) &&
                     age < std::chrono::duration_cast<TimePoint::duration>(DECLINE_LASTS);
  return {lasts ? DECLINED : RAN_OUT, *newest};
}

Waiting waiting(const std::filesystem::path& root, TimePoint now) {
  Waiting answer;
  const std::optional<std::vector<Decline>> declines = read_declines(root);
  answer.readable = declines.has_value();
  const std::vector<Decline> none;
  for (const Fact& fact : facts(root)) {
    if (fact.status() != PENDING) continue;
    // With an unreadable log the empty list stands in, so each pending fact comes out untouched
    // and is still listed; readable tells the caller why.
    answer.facts[fact.rel] = decline_state(fact, declines ? *declines : none, now);
  }
  return answer;
}

std::string declined_until(const Decline& entry) {
  const std::optional<TimePoint> at = parse_utc_micro(entry.ts);
  if (!at) return {};
  return utc_micro_text(*at + std::chrono::duration_cast<TimePoint::duration>(DECLINE_LASTS));
}

std::optional<std::string> declines_problem(const std::filesystem::path& root) {
  if (!read_declines(root)) return std::string(DECLINES_UNREADABLE);
  return std::nullopt;
}

DeclineAnswer decline(const std::filesystem::path& root, std::string_view given_path, std::string_view seen_sha256,
                      const std::optional<std::string>& given_reason, const Clock& clock) {
  // Checked before the lock is taken, so a bad reason costs no wait. Past this line given_reason
  // is known to hold a value, which the next line relies on.
  if (const std::optional<std::string> problem = reason_problem(given_reason)) throw Refused(*problem);
  const std::string reason = strip_space(*given_reason);
  // Held to the end of the function, so the fact and the log are read and the new log sealed under
  // one hold.
  const MemoryLock lock(root);
  ready(root);
  const std::string path = fact_rel(given_path);
  const std::vector<Fact> found = facts(root);
  const Fact& fact = pending_fact(found, path, seen_sha256, true);
  const SealedTwin twin = read_with_sealed_copy(root, DECLINED_LOG, TEXT_FILE_MAX);
  // A log that doesn't exist yet may be started, but one that differs from its sealed copy or
  // doesn't parse stops the decline, because sealing a grown version would give its bad content a
  // seal.
  if (!twin.neither && (!twin.equal || !parse_declines(twin.bytes))) {
    throw Refused("memory/declined.jsonl cannot be read, so nothing is added to it");
  }
  // The digest comes from the bytes just read under the lock, the same value decline_state later
  // compares with.
  Decline entry{path, reason, seal::sha256_hex(fact.data), utc_micro_text(clock.now())};
  const nlohmann::json line = {
      {"declined", entry.declined}, {"reason", entry.reason}, {"sha256", entry.sha256}, {"ts", entry.ts}};
  const std::string bytes = grown_log(twin.bytes, log_line(line));
  // The whole grown log is sealed, not just the new line, and the note repeats the path and the
  // reason.
  SealedRows sealed = seal_memory(root, {{std::string(DECLINED_LOG), bytes}}, std::string(BY_PERSON),
                                  {.note = "declined " + path + " for now: " + reason});
  return {path, std::string(PENDING), entry, declined_until(entry), std::move(sealed.rows)};
}

}  // namespace desktop::memory
