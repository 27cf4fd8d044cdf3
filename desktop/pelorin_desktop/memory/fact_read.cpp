/*
 * Turns fact files into Fact values and compares facts by subject. facts lists the folder and
 * hands each name to read_fact, which loads the bytes with a size limit and passes them to
 * judge_fact for parsing and checking. What is wrong with a fact's content ends up in its problem
 * field instead of being thrown, so one bad file does not stop the rest from being listed.
 * same_subject works on such a list and is the one function here that throws Refused itself.
 */
#include "desktop/pelorin_desktop/memory/fact_read.h"

#include <algorithm>

#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_file.h"
#include "desktop/pelorin_desktop/memory/live_read.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::memory {

// A status that is present but empty counts as live too, just like a missing one, so callers can
// compare the result without testing for the empty text.
std::string Fact::status() const {
  if (fields) {
    if (auto found = fields->find("status"); found != fields->end() && !found->second.empty()) return found->second;
  }
  return std::string(LIVE);
}

std::string Fact::subject() const {
  if (fields) {
    if (auto found = fields->find("subject"); found != fields->end()) return normal_subject(found->second);
  }
  return {};
}

Fact judge_fact(std::string rel, std::string data) {
  Fact fact;
  fact.rel = std::move(rel);
  fact.data = std::move(data);
  if (!is_utf8_text(fact.data)) {
    fact.problem = "it is not UTF-8 text";
    return fact;
  }
  ParsedFact parsed;
  try {
    parsed = parse_fact(fact.data);
  } catch (const Refused& refused) {
    fact.problem = refused.what();
    return fact;
  }
  // Parsing and checking have separate try blocks because they leave different things behind: a
  // parse failure leaves neither fields nor body, while a failed check still keeps both, so
  // status() and subject() can answer for a fact that is not well formed.
  try {
    fact.fields = check_fields(parsed.fields);
  } catch (const Refused& refused) {
    fact.fields = std::move(parsed.fields);
    fact.body = std::move(parsed.body);
    fact.problem = refused.what();
    return fact;
  }
  fact.body = std::move(parsed.body);
  if (!has_visible(fact.body)) fact.problem = "the fact itself is empty";
  return fact;
}

Fact read_fact(const std::filesystem::path& root, std::string_view rel) {
  std::optional<std::string> data = read_live_within(root, rel, TEXT_FILE_MAX);
  if (!data) {
    // Too large a file gives a fact with no data and no fields, and status() therefore reports it
    // as live.
    Fact fact;
    fact.rel = std::string(rel);
    fact.problem = "it is larger than " + std::to_string(TEXT_FILE_MAX) + " bytes";
    return fact;
  }
  return judge_fact(std::string(rel), std::move(*data));
}

std::vector<Fact> facts(const std::filesystem::path& root) {
  std::vector<Fact> found;
  // FACTS ends with a slash, which is cut off here for the folder's own path and used again below
  // to build each fact's path.
  const std::string folder_rel(FACTS.substr(0, FACTS.size() - 1));
  for (const std::string& name : plain_files_in(root, folder_rel)) {
    if (!name.ends_with(".md")) continue;
    found.push_back(read_fact(root, std::string(FACTS) + name));
  }
  // same_subject reports the first match it meets, so this order decides which fact its sentence
  // names.
  std::sort(found.begin(), found.end(), [](const Fact& a, const Fact& b) { return a.rel < b.rel; });
  return found;
}

std::string normal_subject(std::string_view text) {
  const std::string folded = casefold(nfc(text));
  std::string joined;
  // skip_space gives the position after any white space, so a position it leaves unchanged is
  // inside a word. "  Tea  Time. " folds to "  tea  time. ", is joined as "tea time." and ends as
  // "tea time".
  for (std::size_t at = skip_space(folded, 0); at < folded.size();) {
    std::size_t end = at;
    while (end < folded.size() && skip_space(folded, end) == end) ++end;
    if (!joined.empty()) joined += ' ';
    joined.append(folded, at, end - at);
    at = skip_space(folded, end);
  }
  // The blank is in the set because removing a mark can uncover one: "tea !" loses the mark, then
  // the blank, and becomes "tea".
  while (!joined.empty() && std::string_view(" .,;:!?").find(joined.back()) != std::string_view::npos) {
    joined.pop_back();
  }
  return joined;
}

void same_subject(const std::vector<Fact>& found, const Fields& fields, std::string_view rel,
                  std::string_view superseded) {
  auto subject = fields.find("subject");
  const std::string written = subject == fields.end() ? std::string() : subject->second;
  const std::string wanted = normal_subject(written);
  for (const Fact& fact : found) {
    // A fact does not stand in its own way when it is written again, nor does the fact that the
    // new one replaces.
    if (fact.rel == rel || fact.rel == superseded) continue;
    const std::string status = fact.status();
    if (status != LIVE && status != PENDING) continue;
    // A fact whose subject cannot be read stands in no one's way.
    if (!fact.fields || !fact.fields->contains("subject")) continue;
    if (fact.subject() != wanted) continue;
    const std::string name = fact.rel.substr(fact.rel.rfind('/') + 1);
    const std::string what = status == LIVE ? " is already a live fact about "
                                            : " is already a fact waiting for the person to confirm it about ";
    throw Refused(fact.rel + what + quoted_literal(written) +
                  "; to replace it, add the new fact with supersedes: " + name);
  }
}

}  // namespace desktop::memory
