/*
 * Writes the titles and bodies of toasts from a status's reason and the changes held for approval.
 * For a red, red_kinds sorts what changed into kinds and counts it, red_title picks a title from
 * that, and red_body words the count or the single change. Held changes take precedence over file
 * names listed in the reason, while guard parts of the reason are added in both cases. The tables
 * match on wording, so a reworded reason needs its row changed too.
 */
#include "desktop/pelorin_desktop/words/toast_words.h"

#include <array>

#include "desktop/pelorin_desktop/words/reason_sentences.h"

namespace desktop::words {
namespace {

// When an amber's headline is just this good news, amber_body puts the detail in the toast
// instead, so the person learns what needs attention.
constexpr std::string_view CHECKS_OUT_HEADLINE = "Your record checks out on this computer.";

constexpr std::array<std::string_view, 4> GUARD_STARTS{"the guard for ", "a guard file ", "the guard's trace ",
                                                       "the guard records "};

// The first row whose words a guard part holds gives its kind; an empty kind is none.
struct GuardKindRow {
  std::string_view words;
  std::string_view kind;
};
// Order matters: the two failure rows come first, so "a guard file could not be read" gets no kind
// although it also holds "guard file".
constexpr std::array<GuardKindRow, 7> GUARD_KIND_ROWS{{
    {"could not be written", ""},
    {"could not be read", ""},
    {"the program the Pelorin hooks run", HOOK_PROGRAM_KIND},
    {"as it does after a normal update of", AGENT_PROGRAM_KIND},
    {"guard file", APP_FILE_KIND},
    {"the guard record", APP_FILE_KIND},
    {"the guard's trace", APP_FILE_KIND},
}};

struct KindTitles {
  std::string_view kind;
  std::string_view one;
  std::string_view more;
};
constexpr std::array<KindTitles, 6> KIND_TITLES{{
    {MEMORY_KIND, RED_TITLE, "Memory files changed."},
    {NOTE_KIND, "A note in your agent's engine folder changed.", "Notes in your agent's engine folder changed."},
    {APP_FILE_KIND, "One of Pelorin's own files changed.", "Pelorin's own files changed."},
    {HOOK_PROGRAM_KIND, "The program your agent's hooks run changed.", "The program your agent's hooks run changed."},
    {AGENT_PROGRAM_KIND, "Your agent's program changed.", "Your agent's program changed."},
    {HOOK_SETTINGS_KIND, "Your agent's hook settings changed.", "Your agent's hook settings changed."},
}};

// Reasons that list file names after a known phrase, with the body said for them.
struct PlainRed {
  std::string_view start;
  std::string_view separator;
  std::string_view body;
};
// The third row's opening is longer than a plain "changed, not yet sealed", so it matches only
// when the watcher is not running. The separator of "cannot be sealed: " is "; " because each of
// its parts carries its own explanation after a colon.
constexpr std::array<PlainRed, 5> RED_PLAIN{{
    {"missing from the engine folder: ", ", ", "{n} missing from your agent's memory folder."},
    {"removed from the engine folder after it was sealed: ", ", ", "{n} removed from your agent's memory folder."},
    {"changed, not yet sealed, and the watcher is not running: ", ", ", "{n} changed while nothing was watching."},
    {"cannot be sealed: ", "; ", "{n} found that cannot be sealed."},
    {"changed and not sealed in time: ", ", ", "{n} changed and could not be sealed."},
}};

const PlainRed* plain_row(std::string_view reason) {
  for (const PlainRed& row : RED_PLAIN) {
    if (reason.starts_with(row.start)) return &row;
  }
  return nullptr;
}

// The row's listed files: after the phrase, up to the first " (", split, trimmed, blanks dropped.
std::vector<std::string_view> listed_files(std::string_view reason, const PlainRed& row) {
  std::string_view list = reason.substr(row.start.size());
  // Drops a trailing remark in brackets: "a.md, memory/b.md (see log)" after the opening yields
  // a.md and memory/b.md. The results are views into reason, so its text must outlive them.
  if (const std::size_t open = list.find(" ("); open != std::string_view::npos) list = list.substr(0, open);
  std::vector<std::string_view> files;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = list.find(row.separator, from);
    const std::string_view one =
        trimmed(list.substr(from, at == std::string_view::npos ? list.size() - from : at - from));
    if (!one.empty()) files.push_back(one);
    if (at == std::string_view::npos) break;
    from = at + row.separator.size();
  }
  return files;
}

std::string replaced(std::string_view text, std::string_view mark, std::string_view with) {
  std::string out(text);
  // One replacement, and the inserted text is not searched again, so a file name that holds the
  // mark is left as it is.
  if (const std::size_t at = out.find(mark); at != std::string::npos) out.replace(at, mark.size(), with);
  return out;
}

std::string files_were(std::size_t count) {
  return count == 1 ? std::string("1 file was") : std::to_string(count) + " files were";
}

}  // namespace

bool is_guard_part(std::string_view part) {
  for (std::string_view start : GUARD_STARTS) {
    if (part.starts_with(start)) return true;
  }
  return false;
}

std::vector<std::string_view> guard_parts(std::string_view reason) {
  std::vector<std::string_view> parts;
  for (std::string_view part : reason_parts(reason)) {
    if (is_guard_part(part)) parts.push_back(part);
  }
  return parts;
}

std::vector<std::optional<std::string>> guard_kinds(std::string_view reason) {
  std::vector<std::optional<std::string>> kinds;
  for (std::string_view part : guard_parts(reason)) {
    // The fallback for a guard part that no row matches. An empty optional is different: it means
    // a row matched and gives no kind.
    std::optional<std::string> kind = std::string(HOOK_SETTINGS_KIND);
    for (const GuardKindRow& row : GUARD_KIND_ROWS) {
      if (part.find(row.words) == std::string_view::npos) continue;
      kind = row.kind.empty() ? std::nullopt : std::optional<std::string>(row.kind);
      break;
    }
    kinds.push_back(std::move(kind));
  }
  return kinds;
}

// Both prefixes include the slash, so a file named "memory.md" counts as a note and not as memory.
std::string_view path_kind(std::string_view rel) {
  if (rel.starts_with("memory/")) return MEMORY_KIND;
  if (rel.starts_with("connect/guards/")) return APP_FILE_KIND;
  return NOTE_KIND;
}

RedKinds red_kinds(const Status& status, const std::vector<Held>& held) {
  RedKinds out;
  const std::string_view reason = status.reason();
  if (!held.empty()) {
    // A set-aside file is judged by the memory path it came from, not by where it lies now.
    for (const Held& one : held) out.kinds.emplace(path_kind(one.set_aside_from ? *one.set_aside_from : one.path));
    out.files = held.size();
  } else if (const PlainRed* row = plain_row(reason)) {
    const std::vector<std::string_view> files = listed_files(reason, *row);
    for (std::string_view file : files) {
      // A part of "cannot be sealed: " names its file before the colon that says why.
      if (row->separator == "; ") file = file.substr(0, file.find(':'));
      out.kinds.emplace(path_kind(file));
    }
    out.files = files.size();
  }
  const std::vector<std::optional<std::string>> guards = guard_kinds(reason);
  for (const std::optional<std::string>& kind : guards) {
    if (kind) out.kinds.insert(*kind);
  }
  // Each guard part counts as one more file, which can turn a title from its singular to its
  // plural form.
  out.files += guards.size();
  return out;
}

std::string red_title(const Status& status, const std::vector<Held>& held) {
  const RedKinds named = red_kinds(status, held);
  // One memory file together with a changed guard file makes two kinds and gives the mixed title.
  // With no kind at all, or one that has no row, the general record title is used.
  if (named.kinds.size() > 1) return std::string(MIXED_TITLE);
  if (named.kinds.empty()) return std::string(RECORD_TITLE);
  for (const KindTitles& row : KIND_TITLES) {
    if (row.kind == *named.kinds.begin()) return std::string(named.files <= 1 ? row.one : row.more);
  }
  return std::string(RECORD_TITLE);
}

std::string red_body(const Status& status, const std::vector<Held>& held) {
  if (held.size() == 1) return held.front().path + " changed at " + held.front().changed + " and was not approved.";
  if (held.size() > 1) {
    return std::to_string(held.size()) + " files changed and were not approved. The newest change was at " +
           held.back().changed + ".";
  }
  if (const PlainRed* row = plain_row(status.reason())) {
    const std::size_t count = listed_files(status.reason(), *row).size();
    // An opening with no names after it is still worded as one file, giving "1 file was missing
    // from your agent's memory folder." and not "0 files were".
    return replaced(row->body, "{n}", files_were(count == 0 ? 1 : count));
  }
  return std::string(RED_RECORD);
}

std::string unreadable_body(const Status& status) {
  const std::optional<std::vector<std::string>> names = unreadable_names(status.reason());
  // An empty body tells ToastPolicy::decide that this red is not about unreadable files.
  if (!names) return {};
  std::string joined;
  for (const std::string& name : *names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return replaced(UNREADABLE_DETAIL, "{names}", joined);
}

std::string amber_body(const Status& status) {
  // Called without a WordsInput, so times and pins are unknown here; only the headline and detail
  // are used.
  const Words said = words(status);
  const std::string& head = said.headline == CHECKS_OUT_HEADLINE ? said.detail : said.headline;
  return replaced(AMBER_BODY, "{head}", head);
}

}  // namespace desktop::words
