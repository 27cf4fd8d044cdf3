#include "desktop/pelorin_desktop/rules/rules_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <typeinfo>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check_once.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::rules {
namespace {

const std::string RULES_NAME(RULES);

[[noreturn]] void cannot(const std::string& sentence) { throw CannotCheck(sentence); }

// A text field that holds something besides white space.
bool filled_text(const Rule& rule, const char* field) {
  const auto at = rule.find(field);
  return at != rule.end() && at->is_string() && !blank(at->get_ref<const std::string&>());
}

// Bytes read at a time when the ledger is searched from its end: a piece that stays in the
// processor's cache, whose fresh pages are few (each first touch of a page costs a fault).
constexpr std::int64_t LEDGER_PIECE = 1 << 18;

// The newest ledger row of the rules file, or none. Only the lines that can hold it are parsed:
// a row is in the store text form (keys sorted, no blanks), where the bytes "path":"rules/..."
// can stand only as the row's own path field, never inside a text (whose quotes are escaped).
// The ledger is read from its end a piece at a time into one buffer, each piece cut to whole
// lines, and searched skipping along as a whole-word search does: a hook is a fresh process, and
// a buffer the size of a large ledger would cost it a page fault for every page.
std::optional<nlohmann::json> newest_rules_row(Engine& engine) {
  const std::string unreadable = "the sealed store could not be read: ";
  std::error_code ec;
  const ReadHandle file = ReadHandle::open(engine.root() / LEDGER, ec);
  if (!file) cannot(unreadable + ec.message());
  const EntryLook look = look_open(file.fd(), ec);
  if (ec) cannot(unreadable + ec.message());
  if (look.kind != EntryLook::Kind::plain) cannot(unreadable + std::string(LEDGER) + " is not a plain file");
  const std::string needle = "\"path\":\"" + RULES_NAME + "\"";
#if !defined(__GLIBC__)
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
#endif
  // Where the needle first stands in text at or after from, or npos.
  const auto find_in = [&](std::string_view text, std::size_t from) {
#if defined(__GLIBC__)
    // The C library's search skips through the ledger's text several times faster.
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
#else
    const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), searcher);
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
#endif
  };
  std::string piece;
  std::int64_t want = LEDGER_PIECE;
  std::int64_t end = look.size;  // always the end of a line, or of the file
  std::vector<std::size_t> found;
  while (end > 0) {
    const std::int64_t from = std::max<std::int64_t>(0, end - want);
    piece.resize(static_cast<std::size_t>(end - from));
    if (file.read_at(from, piece.data(), piece.size(), ec) != piece.size() || ec) {
      cannot(unreadable + (ec ? ec.message() : std::string(LEDGER) + " was cut while it was read"));
    }
    std::string_view lines = piece;
    std::size_t partial = 0;
    if (from > 0) {
      // The first line may begin before the piece: it is left for the next one. The piece
      // ends with the line feed of its own last line, so only one before that tells where a
      // whole line begins.
      const std::size_t newline = lines.substr(0, lines.size() - 1).find('\n');
      if (newline == std::string_view::npos) {
        want *= 2;  // a line longer than the piece: read more at once
        continue;
      }
      partial = newline + 1;
      lines.remove_prefix(partial);
    }
    found.clear();
    for (std::size_t next = 0;;) {
      const std::size_t at = find_in(lines, next);
      if (at == std::string_view::npos) break;
      found.push_back(at);
      next = at + needle.size();
    }
    for (auto at = found.rbegin(); at != found.rend(); ++at) {
      const std::size_t newline = lines.rfind('\n', *at);
      const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
      std::size_t stop = lines.find('\n', *at);
      if (stop == std::string_view::npos) stop = lines.size();
      const nlohmann::json row = nlohmann::json::parse(lines.substr(start, stop - start), nullptr, false);
      const auto path = row.is_object() ? row.find("path") : row.end();
      if (row.is_object() && path != row.end() && path->is_string() && path->get_ref<const std::string&>() == RULES) {
        return row;
      }
    }
    if (from == 0) break;
    end = from + static_cast<std::int64_t>(partial);
  }
  return std::nullopt;
}

// Step one: the store must check out, and a busy store is said as the check's own sentence.
// Then the newest rules row and the sealed copy, read while the store's lock is still held after
// the check, in the bytes shown to be the ones verified; after a full check, read as they are then.
SealedRules checked_rules(Engine& engine) {
  std::optional<SealedRules> read;
  StoreChecked checked;
  try {
    checked = check_store_once(engine, [&] { read = read_sealed_rules(engine); });
  } catch (const StoreBusy& busy) {
    std::string sentence = "the sealed store is busy: " + busy.who() + " held its lock";
    if (busy.seconds()) sentence += " for more than " + shortest_seconds(*busy.seconds()) + " seconds";
    cannot(sentence + ", so the text was not checked; try again in a moment");
  } catch (...) {
    const std::exception& e = caught_expected();
    cannot("the sealed store could not be read: " + sentence_of(e));
  }
  if (checked.problem) cannot("the sealed store does not check out: " + *checked.problem);
  if (checked.read_held && read) return std::move(*read);
  return read_sealed_rules(engine);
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

SealedRules read_sealed_rules(Engine& engine) {
  SealedRules read;
  read.newest = newest_rules_row(engine);
  read.copy = read_plain(engine, sealed_copy(engine, RULES), TEXT_FILE_MAX, read.bytes, read.why);
  return read;
}

std::vector<Rule> rules_from(const SealedRules& read) {
  const std::optional<nlohmann::json>& newest = read.newest;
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
  if (read.copy != PlainRead::read) cannot("the sealed " + RULES_NAME + " cannot be read: " + read.why);
  const std::string& bytes = read.bytes;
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

std::vector<Rule> load_rules(Engine& engine) { return rules_from(checked_rules(engine)); }

}  // namespace desktop::rules
