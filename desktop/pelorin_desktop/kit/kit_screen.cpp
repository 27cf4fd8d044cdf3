// The wake screen, the one line for a harness, and the rules verdict: every name escaped, so
// no name can make a line of its own.
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::kit {
namespace {

// Caps both lists on the screen, the sealed rows and the unapproved files, each on its own.
constexpr std::size_t SHOWN = 12;
constexpr std::string_view STOPS_NONE = "This screen shows changes; it stops none.";
constexpr std::string_view NO_PIN = "No pin off this computer is checked in this version.";

// Only widens: a text longer than the column is kept whole and pushes the rest of its line along.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The type is checked before the lookup, so a head that is null or of the wrong shape reads as
// "unreadable" and the screen can still be built. A head with an empty chain, as head_of gives for
// no rows, prints as nothing instead.
std::string chain12(const nlohmann::json& head) {
  const auto it = head.is_object() ? head.find("chain") : head.end();
  if (it == head.end() || !it->is_string()) return "unreadable";
  return it->get<std::string>().substr(0, 12);
}

// A missing, negative or non-integer count reads as 0, so a damaged head shows "0 rows" beside its
// chain.
std::size_t rows_in(const nlohmann::json& head) {
  const auto it = head.is_object() ? head.find("n") : head.end();
  return it != head.end() && it->is_number_integer() && it->get<std::int64_t>() > 0 ? it->get<std::size_t>() : 0;
}

std::string text_field(const seal::Row& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The "by" word wins once trimmed. If it is missing or blank, the row's kind decides: corrections
// and synced rows count as a person's, and other kinds print as the kind itself.
std::string who_wrote(const seal::Row& row) {
  std::string by = text_field(row, "by");
  const auto start = by.find_first_not_of(" \t\r\n");
  if (start != std::string::npos) {
    by = by.substr(start, by.find_last_not_of(" \t\r\n") - start + 1);
    return by;
  }
  const std::string kind = seal::kind_of(row);
  if (kind == seal::KIND_CORRECTION || kind == seal::KIND_SYNCED) return "person";
  return kind;
}

// Kinds without a phrase of their own print as they are, so a new kind still shows something.
std::string what_it_did(const seal::Row& row) {
  const std::string kind = seal::kind_of(row);
  if (kind == seal::KIND_WRITE) return "written";
  if (kind == seal::KIND_CORRECTION) return "changed by hand, approved";
  if (kind == seal::KIND_SYNCED) return "sealed inside a pause";
  return kind;
}

}  // namespace

// Shared by the wake screen and rules_verify, so both show the same lines for one Look.
// LiveItem::sealed holds the sealed bytes, not a digest; the digest is worked out here.
std::vector<std::string> rules_lines(const Look& look) {
  std::vector<std::string> lines;
  lines.push_back("Rules (standing instructions), sealed digest: " + plural(rows_in(look.rules_head), "row") +
                  ", chain " + chain12(look.rules_head));
  for (const LiveItem& item : look.rules) {
    // "gone" passes as ok because it stands for a transient file whose absence is expected; any
    // other state but "same" is RED.
    const bool ok = item.state == "same" || item.state == "gone";
    lines.push_back(std::string("  ") + (ok ? "ok " : "RED") + " " + shown(item.path) + "  sealed sha256 " +
                    (item.sealed ? short_digest(*item.sealed) : "none") + "  " +
                    (item.state == "gone" ? "gone, transient, expected" : item.state));
  }
  // An empty list means that no rules are named only if the settings were read; otherwise nothing
  // is known, and the hint would mislead.
  if (look.settings_read && look.rules.empty()) {
    lines.push_back("  (no standing rules files named; adopt again with --rules to name them)");
  }
  return lines;
}

// Builds the lines without printing them, because wake both prints them and writes them to
// WAKE.md. When the settings could not be read, the memory line and the unapproved list are left
// out, as no coverage can be claimed without them.
std::vector<std::string> screen(const Look& look) {
  std::vector<std::string> lines;
  lines.push_back("PELORIN WAKE  " + look.verdict + "  " + (look.adapter.empty() ? "kit" : look.adapter) + "  " +
                  shown(look.folder.string()) + "  " + local_text(look.at));
  for (const std::string& reason : look.reasons) lines.push_back("RED: " + shown(reason));
  for (std::string& line : rules_lines(look)) lines.push_back(std::move(line));
  if (look.settings_read) {
    lines.push_back("Memory: " + plural(look.memory.size(), "file") + " covered, " +
                    plural(rows_in(look.memory_head), "row") + ", chain " + chain12(look.memory_head));
  }
  // No readable wake point is reported as unknown, not as 0 rows, so a lost point cannot pass for
  // a quiet spell.
  if (!look.last) {
    lines.push_back("Sealed since the last wake: unknown, the wake point cannot be read");
  } else {
    lines.push_back("Sealed since the last wake" + (look.last_at.empty() ? "" : " (" + shown(look.last_at) + ")") +
                    ": " + plural(look.since.size(), "row"));
    // The point keeps the person's reason from an accepted move, so this reminder stays on the
    // screen until a later move writes a point without it.
    const auto accepted = look.last->find("accepted");
    if (accepted != look.last->end() && accepted->is_string()) {
      lines.push_back("  The last wake point was moved by a person over a record problem: " +
                      shown(accepted->get<std::string>()));
    }
  }
  for (std::size_t i = 0; i < look.since.size() && i < SHOWN; ++i) {
    const auto& [record, row] = look.since[i];
    std::string line = "  " + padded(record, 6) + " " + padded(shown(who_wrote(row)), 8) + " " +
                       shown(text_field(row, "path")) + "  " + what_it_did(row);
    const auto reason = row.find("reason");
    if (reason != row.end() && reason->is_string()) line += ", reason: \"" + shown(reason->get<std::string>()) + "\"";
    lines.push_back(line);
  }
  // With 15 rows the loop prints 12 and this line says "... and 3 more".
  if (look.since.size() > SHOWN) lines.push_back("  ... and " + std::to_string(look.since.size() - SHOWN) + " more");
  if (look.settings_read) {
    const std::vector<const LiveItem*> waiting = look.unapproved();
    // The number is the full count, even when the list under it stops at SHOWN.
    lines.push_back("Changed outside the door and not yet approved: " +
                    (waiting.empty() ? std::string("none") : std::to_string(waiting.size())));
    for (std::size_t i = 0; i < waiting.size() && i < SHOWN; ++i) {
      std::string line = "  " + padded(waiting[i]->state, 9) + " " + shown(waiting[i]->path);
      if (waiting[i]->why) line += " (" + shown(*waiting[i]->why) + ")";
      lines.push_back(line);
    }
    if (!waiting.empty()) lines.push_back("  A person approves these with: pelorin wake FOLDER --approve \"reason\"");
  }
  // One RED rules item is enough to print the hint, and the break keeps it to a single line.
  for (const LiveItem& item : look.rules) {
    if (item.state != "same" && item.state != "gone") {
      lines.push_back("  A person approves a rules change with: pelorin rules approve FOLDER --reason \"reason\"");
      break;
    }
  }
  lines.push_back(std::string(STOPS_NONE) + " " + std::string(NO_PIN));
  return lines;
}

// Fields come in a fixed order: verdict, namespace or "-", rows since the last wake or "?", then a
// reason if there is one. Three new rows and two unapproved files give "AMBER my-agent 3 2 files
// changed outside the door, not approved".
std::string one_line(const Look& look) {
  std::string line = look.verdict + " " + (look.ns.empty() ? "-" : look.ns) + " " +
                     (look.last ? std::to_string(look.since.size()) : "?");
  std::string reason;
  // Only the first reason fits on the line, so the order in which look.reasons is filled decides
  // what a harness sees. The unapproved count is used only for an AMBER verdict with no reasons.
  if (!look.reasons.empty()) {
    reason = look.reasons.front();
  } else if (look.verdict == "AMBER") {
    reason = plural(look.unapproved().size(), "file") + " changed outside the door, not approved";
  }
  if (!reason.empty()) line += " " + shown(reason);
  return line;
}

// Takes the full look but judges by rules_reasons alone, so a memory problem listed elsewhere does
// not change the result. Gives 2 if there is a reason and 0 if there is none.
int rules_verify(const std::filesystem::path& folder, const Printer& print, const KitSettings& settings,
                 const Clock& clock) {
  const Look seen = look(folder, settings, clock);
  for (const std::string& line : rules_lines(seen)) print(line);
  for (const std::string& reason : seen.rules_reasons) print("RED: " + shown(reason));
  if (!seen.rules_reasons.empty()) {
    print("RED " + plural(seen.rules_reasons.size(), "problem"));
    return 2;
  }
  print("GREEN the standing rules are as sealed");
  return 0;
}

}  // namespace desktop::kit
