#include "desktop/pelorin_desktop/rules/rules_file.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <typeinfo>

#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/changed_files.h"
#include "desktop/pelorin_desktop/sealing/file_digest.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"
#include "desktop/pelorin_desktop/sealing/sealed_rows.h"
#include "desktop/pelorin_desktop/sealing/store_busy.h"
#include "desktop/pelorin_desktop/sealing/store_check_once.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::rules {
namespace {

const std::string RULES_NAME(RULES);

[[noreturn]] void cannot(const std::string& sentence) { throw CannotCheck(sentence); }

// A text field that holds something besides white space.
bool filled_text(const Rule& rule, const char* field) {
  const auto at = rule.find(field);
  return at != rule.end() && at->is_string() && !blank(at->get_ref<const std::string&>());
}

// Step one: the store must check out, and a busy store is said as the check's own sentence. The
// ledger's bytes that checked out, read at the moment they were shown to be the bytes verified,
// or read again after a full check.
std::string checked_ledger(const std::filesystem::path& root) {
  StoreChecked checked;
  try {
    checked = check_store_once(root, true);
  } catch (const StoreBusy& busy) {
    std::string sentence = "the sealed store is busy: " + busy.who() + " held its lock";
    if (busy.seconds()) sentence += " for more than " + shortest_seconds(*busy.seconds()) + " seconds";
    cannot(sentence + ", so the text was not checked; try again in a moment");
  } catch (const std::exception& e) {
    cannot("the sealed store could not be read: " + sentence_of(e));
  }
  if (checked.problem) cannot("the sealed store does not check out: " + *checked.problem);
  if (checked.ledger) return std::move(*checked.ledger);
  std::string ledger;
  std::string why;
  if (read_plain(root / LEDGER, ledger, why) != PlainRead::read) cannot("the sealed store could not be read: " + why);
  return ledger;
}

// The newest ledger row of the rules file, or none. Only the lines that can hold it are parsed:
// a row is in the store text form (keys sorted, no blanks), where the bytes "path":"rules/..."
// can stand only as the row's own path field, never inside a text (whose quotes are escaped).
// The bytes are searched from the end, skipping along as a whole-word search does, never
// comparing at every byte.
std::optional<nlohmann::json> newest_rules_row(std::string_view ledger) {
  const std::string needle = "\"path\":\"" + RULES_NAME + "\"";
  const std::string reversed(needle.rbegin(), needle.rend());
  const std::boyer_moore_horspool_searcher searcher(reversed.begin(), reversed.end());
  std::size_t end = ledger.size();
  while (end >= needle.size()) {
    const auto from = ledger.rbegin() + static_cast<std::ptrdiff_t>(ledger.size() - end);
    const auto found = std::search(from, ledger.rend(), searcher);
    if (found == ledger.rend()) break;
    const std::size_t at = static_cast<std::size_t>(ledger.rend() - found) - needle.size();
    const std::size_t newline = ledger.rfind('\n', at);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t stop = ledger.find('\n', at);
    if (stop == std::string_view::npos) stop = ledger.size();
    const nlohmann::json row = nlohmann::json::parse(ledger.substr(start, stop - start), nullptr, false);
    const auto path = row.is_object() ? row.find("path") : row.end();
    if (row.is_object() && path != row.end() && path->is_string() && path->get_ref<const std::string&>() == RULES) {
      return row;
    }
    end = start;
  }
  return std::nullopt;
}

}  // namespace

std::string sentence_of(const std::exception& e) {
  const std::string text = e.what();
  return text.empty() ? std::string(typeid(e).name()) : text;
}

bool blank(std::string_view text) {
  const std::optional<std::u32string> points = decode_utf8(text);
  if (!points) return false;
  for (char32_t c : *points) {
    if (!is_text_space(c)) return false;
  }
  return true;
}

bool rule_on(const Rule& rule) {
  const auto at = rule.find("on");
  return at == rule.end() || (at->is_boolean() && at->get<bool>());
}

std::vector<Rule> rules_of(std::string_view bytes) {
  Rule whole;
  try {
    whole = strict_json_ordered(bytes);
  } catch (const Error& e) {
    cannot("the sealed rules/rules.json cannot be read: " + std::string(e.what()));
  }
  const std::string at = RULES_NAME + ": ";
  if (!whole.is_object()) cannot(at + "field v is not 1");
  const auto v = whole.find("v");
  if (v == whole.end() || !v->is_number_integer() || v->get<std::int64_t>() != 1) cannot(at + "field v is not 1");
  const auto list = whole.find("rules");
  if (list == whole.end() || !list->is_array()) cannot(at + "field rules is not a list");
  std::vector<Rule> rules;
  std::set<std::string, std::less<>> ids;
  std::size_t n = 0;
  for (const Rule& rule : *list) {
    ++n;
    const std::string number = std::to_string(n);
    if (!rule.is_object()) cannot(at + "rule " + number + " is not an object");
    for (const char* field : {"id", "text", "reason"}) {
      if (!filled_text(rule, field)) cannot(at + "rule " + number + " has no " + field);
    }
    const std::string& id = rule["id"].get_ref<const std::string&>();
    if (!ids.insert(id).second) cannot(at + "rule id " + id + " is given twice");
    const auto on = rule.find("on");
    if (on != rule.end() && !on->is_boolean()) cannot(at + "rule " + id + ": field on is not true or false");
    rules.push_back(rule);
  }
  return rules;
}

std::vector<Rule> load_rules(const std::filesystem::path& root) {
  const std::string ledger = checked_ledger(root);
  const std::optional<nlohmann::json> newest = newest_rules_row(ledger);
  if (!newest) cannot(RULES_NAME + " has never been sealed");
  const auto by = newest->find("by");
  const bool trusted =
      by != newest->end() && by->is_string() &&
      (by->get_ref<const std::string&>() == BY_SETUP || by->get_ref<const std::string&>() == BY_PERSON);
  if (!trusted) {
    const std::string writer = by != newest->end() && by->is_string() ? python_repr(by->get_ref<const std::string&>())
                                                                      : std::string("a writer the row does not name");
    cannot("the sealed " + RULES_NAME + " was last written by " + writer + ", not by you through the Rules page");
  }
  std::string bytes;
  std::string why;
  if (read_plain(sealed_copy(root, RULES), bytes, why) != PlainRead::read) {
    cannot("the sealed " + RULES_NAME + " cannot be read: " + why);
  }
  // Parsed before the digest is compared, so a copy that is not JSON says so first.
  std::vector<Rule> rules;
  std::optional<CannotCheck> shape;
  try {
    rules = rules_of(bytes);
  } catch (const CannotCheck& e) {
    if (std::string_view(e.what()).starts_with("the sealed ")) throw;
    shape = e;
  }
  const auto sha = newest->find("sha256");
  if (sha == newest->end() || !sha->is_string() || sha->get_ref<const std::string&>() != sha256_text(bytes)) {
    cannot("the sealed " + RULES_NAME + " does not match its row");
  }
  if (shape) throw *shape;
  return rules;
}

}  // namespace desktop::rules
