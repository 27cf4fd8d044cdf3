/*
 * Decides which names may be members of a bundle or a one-record packet, and gives names a
 * printable form. name_problem goes from the general to the particular: the text as a whole, then
 * its parts between slashes, then the places a bundle knows, so later tests can rely on earlier
 * ones. The packet rule settles its own names first and hands the rest to the bundle rule.
 * check_names puts a whole set through the bundle rule and then looks for clashes of letter case,
 * throwing where the two rules return a reason.
 */
#include "seal/exports/member_names.h"

#include <cstdint>
#include <cstdio>

#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/core/utf8.h"
#include "seal/evidence/pin_record.h"
#include "seal/exports/bundle_refused.h"
#include "seal/store/case_key.h"
#include "seal/store/note_path.h"

namespace seal {
namespace {

// Empty parts are kept: "a//b" gives "a", "" and "b", and "pins/" gives "pins" and "". That is how
// name_problem notices a doubled or trailing slash. The result has at least one part, and its
// views point into name, so name must outlive them.
std::vector<std::string_view> parts_of(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = name.find('/', from);
    parts.push_back(name.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) return parts;
    from = slash + 1;
  }
}

// A whole number from 1 without leading zeros, then ".tsr".
bool token_name(std::string_view part) {
  if (!part.ends_with(".tsr")) return false;
  const std::string_view digits = part.substr(0, part.size() - 4);
  if (digits.empty() || digits[0] == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<NameProblem> name_problem(std::string_view name) {
  if (name.empty()) return NameProblem{codes::MEMBER_UNSAFE, "the name is not text"};
  if (!is_strict_utf8(name)) return NameProblem{codes::MEMBER_UNSAFE, "the name is not whole characters"};
  if (name.find('\0') != std::string_view::npos) return NameProblem{codes::MEMBER_UNSAFE, "the name holds a zero byte"};
  // The second-character test catches drive forms such as "C:x". Reading name[0] relies on the
  // empty name having been refused above.
  if (name.find('\\') != std::string_view::npos || name[0] == '/' || (name.size() > 1 && name[1] == ':'))
    return NameProblem{codes::MEMBER_UNSAFE, "the name is absolute or uses a separator other than /"};
  const std::vector<std::string_view> parts = parts_of(name);
  for (auto part : parts)
    if (part.empty() || part == "." || part == "..")
      return NameProblem{codes::MEMBER_UNSAFE, "the name climbs out of the folder or is not in clean form"};
  for (auto part : parts)
    if (auto why = name_part_problem(part)) return NameProblem{codes::MEMBER_UNSAFE, *why};
  for (const char* fixed : {MANIFEST_MEMBER, LEDGER_MEMBER, FOLDS_MEMBER, HEAD_MEMBER, INDEX_MEMBER, STATEMENT_MEMBER})
    if (name == fixed) return std::nullopt;
  if (name.starts_with("notes/")) {
    const std::string_view rest = name.substr(6);
    try {
      // A note path must already be in the form clean_path gives. One it would alter, and one it
      // throws invalid_argument for, both end at the refusal below.
      if (clean_path(rest) == rest) return std::nullopt;
    } catch (const std::invalid_argument&) {
    }
    return NameProblem{codes::MEMBER_UNSAFE, "the note path is not one the store could write"};
  }
  // Exactly two parts keeps these folders flat: "pins/a.json" passes, "pins/x/a.json" falls
  // through to MEMBER_UNKNOWN.
  if ((parts[0] == "pins" || parts[0] == "receipts") && parts.size() == 2 && parts[1].ends_with(".json"))
    return std::nullopt;
  if (parts[0] == "timestamps" && parts.size() == 2 && token_name(parts[1])) return std::nullopt;
  return NameProblem{codes::MEMBER_UNKNOWN, "a bundle holds nothing by that name"};
}

std::optional<NameProblem> packet_name_problem(std::string_view name) {
  // These come before the call to name_problem, which knows none of them and would refuse them as
  // unknown.
  for (const char* own : {ROW_MEMBER, PROOF_MEMBER, CONSISTENCY_MEMBER, EXHIBIT_MEMBER, CERTIFICATION_MEMBER})
    if (name == own) return std::nullopt;
  if (name == LEDGER_MEMBER || name == FOLDS_MEMBER)
    return NameProblem{codes::MEMBER_UNKNOWN, "a one record packet holds one row, never the whole ledger or its folds"};
  return name_problem(name);
}

std::string printable_name(std::string_view name) {
  if (all_printable(name)) return std::string(name);
  const std::string q = quoted(name);
  const std::string_view inner = std::string_view(q).substr(1, q.size() - 2);
  std::string out;
  std::size_t i = 0;
  while (i < inner.size()) {
    const std::size_t at = i;
    // next_code_point moves i past the character, so the bytes from at up to i are that character
    // as written.
    const std::int32_t cp = next_code_point(inner, i);
    if (cp < 0x80 && cp >= 0)
      out.append(inner.substr(at, i - at));
    else if (cp < 0)
      append_escape(out, static_cast<unsigned char>(inner[at]));  // cannot happen after quoted()
    else
      append_escape(out, static_cast<std::uint32_t>(cp));
  }
  return out;
}

void check_names(const std::set<std::string>& names) {
  for (const auto& name : names)
    if (auto why = name_problem(name))
      throw BundleRefused(seal::quoted(name) + " cannot travel in a bundle: " + why->reason +
                          "; give the note a name every system can hold");
  const std::vector<std::string> sorted(names.begin(), names.end());
  if (auto clash = case_clash(sorted))
    throw BundleRefused(seal::quoted(clash->second) + " and " + seal::quoted(clash->first) +
                        " are one name when case is ignored, so they cannot travel in one bundle");
}

std::int64_t pin_count(const std::vector<std::string>& file_names) {
  // The set drops repeated names and lets a send file look up its pin. A pin listed with its send
  // file and complete file counts 1; the send file alone also counts 1.
  const std::set<std::string> all(file_names.begin(), file_names.end());
  std::int64_t count = 0;
  for (const auto& name : all) {
    if (name.ends_with(COMPLETE_SUFFIX)) continue;
    if (name.ends_with(SEND_SUFFIX) && all.count(pin_of_send(name)) != 0) continue;
    ++count;
  }
  return count;
}

}  // namespace seal
