#include "desktop/pelorin_desktop/own_files/packet_refusal.h"

#include <algorithm>
#include <array>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

// The app's own files, whole names in lower case, beyond the engine folder's skip list (which
// holds the single-instance files, the seal's own files and the pin request files): the files of
// setup, memory, rules, pinning, the key service and backup, then those of the lifecycle and the
// tour.
constexpr std::array<std::string_view, 15> OWN_BEYOND_SKIP = {"engine.json",
                                                              "backup.json",
                                                              "restore_drills.txt",
                                                              "rules/firings.jsonl",
                                                              "pelorin-app-theme.json",
                                                              "memory/outside_reads.jsonl",
                                                              "memory/declined.jsonl",
                                                              "pinning.json",
                                                              "pinning_high.json",
                                                              "pinning_head.json",
                                                              "witness.json",
                                                              "witness_statement.json",
                                                              "last_pinned.json",
                                                              "ledger_copy.jsonl",
                                                              "backups.jsonl"};
constexpr std::array<std::string_view, 3> OWN_LATER = {"tour.json", "practice/practice_note.txt", "lifecycle.json"};
constexpr std::array<std::string_view, 7> OWN_FOLDERS = {"connect/",           "jobs/", "quarantine/", "sealed/",
                                                         "restore_drill_tmp/", "pins/", "receipts/"};

// The name as it is compared: fully case folded, so a letter that lowers to an ASCII one (the
// Kelvin sign) cannot hide an own name; bytes that are not UTF-8 only lose their ASCII capitals.
std::string folded(const std::string& name) {
  try {
    return casefold(name);
  } catch (const Error&) {
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
}

}  // namespace

bool is_app_own(std::string_view name) {
  for (std::string_view own : SKIP)
    if (name == own) return true;
  for (std::string_view own : OWN_BEYOND_SKIP)
    if (name == own) return true;
  for (std::string_view own : OWN_LATER)
    if (name == own) return true;
  for (std::string_view folder : OWN_FOLDERS) {
    if (name.starts_with(folder)) return true;
    if (name == folder.substr(0, folder.size() - 1)) return true;
  }
  return false;
}

std::optional<std::string> packet_refusal(std::string_view rel) {
  const std::string start(PACKET_REFUSAL_START);
  if (strip_space(rel).empty()) return start + "no note was named.";
  std::string slashed(rel);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string cleaned;
  try {
    cleaned = seal::clean_path(slashed);
  } catch (const seal::Error&) {
    return start + shown_text(rel) + " is not the name of a note in your engine folder.";
  }
  if (is_app_own(folded(cleaned)))
    return start + shown_text(cleaned) +
           " is one of the files the app keeps for itself, not a note. A court packet is only for your notes, such "
           "as RESUME.md or a file in memory/.";
  return std::nullopt;
}

std::string as_stamp_refusal(std::string sentence) {
  if (const auto at = sentence.find(PACKET_REFUSAL_START); at != std::string::npos)
    sentence.replace(at, PACKET_REFUSAL_START.size(), STAMP_REFUSAL_START);
  return sentence;
}

}  // namespace desktop
