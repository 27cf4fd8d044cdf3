/*
 * Compares a zip bundle with its own manifest.json and unpacks into a working folder the members
 * that are both accepted and listed. check_manifest first sorts the zip entries into accepted and
 * refused, then reads the manifest, compares the two sets of names, and hashes each member while
 * writing it out. What it finds is gathered as problems rather than stopping at the first, except
 * where the zip or manifest is too broken to go on. spec_floor_problem runs last, because it reads
 * pins back from the unpacked copies.
 */
#include "seal/exports/manifest_check.h"

#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "seal/core/outside_json.h"
#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/exports/manifest.h"
#include "seal/exports/read_plain.h"
#include "seal/exports/zip_reader.h"
#include "seal/platform/link_safety.h"
#include "seal/store/case_key.h"

namespace seal {
namespace {

constexpr const char* UNREADABLE = "BUNDLE_UNREADABLE";
constexpr std::uint32_t ENCRYPTED_FLAG = 1 << 0;
// Bit 5 of a zip entry's general purpose flags marks compressed patched data, bit 6 strong
// encryption.
constexpr std::uint32_t PATCHED_OR_STRONG_FLAGS = (1 << 5) | (1 << 6);
// The upper 16 bits of the external attributes hold a Unix mode when the archiver wrote one. Under
// this mask mode 0100644 leaves 0100000, a regular file, and a symbolic link's 0120777 leaves
// 0120000.
constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t REGULAR_TYPE = 0100000;
constexpr std::uint32_t DOS_FOLDER = 0x10;

Problem problem(std::string code, std::string message) { return Problem{std::move(message), {}, {}, std::move(code)}; }

// JSON in which no object repeats a key and nothing nests deeper than a walk may go; none
// otherwise.
std::optional<nlohmann::json> parse_without_repeats(std::string_view text) {
  nlohmann::json value = parse_outside(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The reason an entry is refused, in the order the checks apply; none when it is taken.
struct EntryRefusal {
  std::string code, reason;
};

// Works from the entry's directory fields alone, so nothing is read from a member before it is
// taken. The first reason found is the one reported. The two sets describe the entries accepted so
// far, which makes the result depend on directory order: of two clashing names the earlier one
// stays.
std::optional<EntryRefusal> entry_refusal(const ZipMember& m, const NameRule& rule,
                                          const std::set<std::string>& accepted,
                                          const std::map<std::string, std::string>& spellings) {
  if (auto why = rule(m.name))
    return EntryRefusal{why->code == codes::MEMBER_UNKNOWN ? codes::MEMBER_UNKNOWN : codes::MEMBER_UNSAFE, why->reason};
  // A type of 0 passes, because an archive written without Unix modes leaves those bits empty. The
  // trailing slash and the DOS folder bit catch folders that carry no mode.
  const std::uint32_t type = (m.external >> 16) & TYPE_MASK;
  if (m.name.ends_with('/') || (m.external & DOS_FOLDER) || (type != 0 && type != REGULAR_TYPE))
    return EntryRefusal{codes::MEMBER_UNSAFE, "the member is a link, a folder, or not a plain file"};
  if (m.flags & ENCRYPTED_FLAG) return EntryRefusal{codes::MEMBER_UNSAFE, "the member is encrypted"};
  if (m.flags & PATCHED_OR_STRONG_FLAGS)
    return EntryRefusal{codes::MEMBER_UNSAFE,
                        "the member is marked as compressed patched data or strongly encrypted, which a "
                        "bundle never is"};
  if (m.method != 0)
    return EntryRefusal{codes::MEMBER_UNSAFE, "the member is compressed, and a bundle only stores members as they are"};
  // An exact repeat has to be caught here: its spelling equals the stored one, so the loop below
  // would let it through.
  if (accepted.count(m.name) != 0) return EntryRefusal{codes::MEMBER_UNSAFE, "the name is given twice"};
  // A key already held with the same spelling is no clash; only a different spelling under the
  // same key is refused.
  for (const auto& [key, spelling] : case_keys(m.name)) {
    auto found = spellings.find(key);
    if (found != spellings.end() && found->second != spelling)
      return EntryRefusal{codes::MEMBER_UNSAFE,
                          "the name is the same as " + seal::quoted(found->second) + " when case is ignored"};
  }
  return std::nullopt;
}

// A size must be written as a whole number: 3 passes, while 3.0 is a float and -3 is negative. The
// unsigned test comes first so that a value above the signed range is not converted to a negative
// one and turned away.
bool whole_size(const nlohmann::json& v) {
  return (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) && !v.is_boolean();
}

// A spec that is not a string is shown as its JSON text with non-ASCII escaped, so the number 5
// appears without quotes.
std::string spec_shown(const nlohmann::json& spec) {
  if (spec.is_string()) return seal::quoted(spec.get<std::string>());
  return spec.dump(-1, ' ', true);
}

std::string first12(const std::string& hex) { return hex.substr(0, 12); }

}  // namespace

// The three prefixes are cut off and replaced by their own folder, so pins/a lands at a under
// PIN_COPIES; any other name is kept whole under STORE_COPY. Nothing here tests where the path
// ends up, which is left to the caller.
std::filesystem::path member_place(const std::filesystem::path& working, std::string_view name) {
  for (const auto& [prefix, folder] : {std::pair{"pins/", PIN_COPIES}, std::pair{"receipts/", RECEIPT_COPIES},
                                       std::pair{"timestamps/", TIMESTAMP_COPIES}})
    if (name.starts_with(prefix)) return working / folder / std::string(name.substr(std::string_view(prefix).size()));
  return working / STORE_COPY / std::string(name);
}

// create_directory makes one level only, so working must exist already. A folder that is already
// there is not an error.
void make_copy_folders(const std::filesystem::path& working) {
  for (const char* folder : {STORE_COPY, PIN_COPIES, RECEIPT_COPIES, TIMESTAMP_COPIES})
    std::filesystem::create_directory(working / folder);
}

// found.manifest is filled only at the very end, so each early return leaves it as constructed,
// though spec and members may be set by then. Problems can be present together with a manifest.
ManifestFindings check_manifest(const std::filesystem::path& bundle, const std::filesystem::path& working,
                                const NameRule& rule, const std::vector<std::string>& required) {
  ManifestFindings found;
  Problems& problems = found.problems;
  std::optional<ZipReader> zip;
  try {
    // Only ZipUnreadable becomes a finding; any other exception from opening the bundle goes on to
    // the caller.
    zip.emplace(bundle);
  } catch (const ZipUnreadable&) {
    problems.push_back(problem(UNREADABLE, shown(bundle) + ": not a zip file a bundle is written as"));
    return found;
  }

  // Entries in the order of the central directory.
  std::map<std::string, const ZipMember*> accepted;
  std::set<std::string> accepted_names, refused;
  std::map<std::string, std::string> spellings;  // case key -> first spelling
  for (const ZipMember& m : zip->members()) {
    if (auto refusal = entry_refusal(m, rule, accepted_names, spellings)) {
      problems.push_back(problem(refusal->code, seal::quoted(m.name) + ": refused, " + refusal->reason));
      // Later steps skip refused names, so a listed member that was refused is not reported as
      // absent too. A name given twice can be in both sets, since its first entry stays accepted.
      refused.insert(m.name);
      continue;
    }
    // The map holds a pointer to the reader's entry, not a copy, so zip must stay alive until
    // unpacking is done.
    accepted.emplace(m.name, &m);
    accepted_names.insert(m.name);
    // Only accepted entries leave their spelling behind, and emplace keeps the first one, so a
    // refused entry cannot make a later one clash.
    for (auto& [key, spelling] : case_keys(m.name)) spellings.emplace(key, spelling);
  }

  auto manifest_entry = accepted.find(MANIFEST_MEMBER);
  if (manifest_entry == accepted.end()) {
    problems.push_back(problem(UNREADABLE, "manifest.json: missing, so no member can be checked"));
    return found;
  }
  const ZipMember& mm = *manifest_entry->second;
  // The declared size is tested before any byte is read: 1048576 is still taken, 1048577 is not.
  // The read below is given the same cap, and its length must then equal the declared size.
  if (mm.size > MANIFEST_CAP) {
    problems.push_back(problem(UNREADABLE, "manifest.json: " + std::to_string(mm.size) + " bytes, more than the " +
                                               std::to_string(MANIFEST_CAP) +
                                               " a bundle's manifest may have, so it was not read"));
    return found;
  }
  std::string text;
  const MemberRead read = zip->read(mm, MANIFEST_CAP, [&](std::string_view piece) { text.append(piece); });
  if (!read.ok || text.size() != mm.size) {
    problems.push_back(problem(UNREADABLE, "manifest.json: cannot be read from the zip"));
    return found;
  }
  const std::optional<nlohmann::json> parsed = parse_without_repeats(text);
  if (!parsed) {
    problems.push_back(problem(UNREADABLE, "manifest.json: not readable JSON"));
    return found;
  }
  const nlohmann::json& json = *parsed;
  // The contains tests must come first, because operator[] on a const json has no defined result
  // for a key that is absent.
  if (!json.is_object() || !json.contains("spec") || !json.contains("members") || !json["members"].is_array()) {
    problems.push_back(problem(UNREADABLE, "manifest.json: does not hold spec and a list of members"));
    return found;
  }
  const nlohmann::json& spec = json["spec"];
  if (!spec.is_string() || std::find(KNOWN_SPEC_VERSIONS.begin(), KNOWN_SPEC_VERSIONS.end(), spec.get<std::string>()) ==
                               KNOWN_SPEC_VERSIONS.end()) {
    problems.push_back(problem("BUNDLE_SPEC", "manifest.json: spec version " + spec_shown(spec) +
                                                  " is not one this code knows (1, 2, 3, 4, 5, 6)"));
    return found;
  }
  Manifest manifest;
  manifest.spec = spec.get<std::string>();
  found.spec = manifest.spec;
  if (json.contains("made") && json["made"].is_string()) manifest.made = json["made"].get<std::string>();
  const nlohmann::json& list = json["members"];
  // Counts the entries as listed, before the loop drops malformed or repeated ones.
  found.members = static_cast<std::int64_t>(list.size());
  // The loop goes on after a bad entry so that one run names them all. The return after it keeps
  // the comparisons below from working on a partial list, which would report sound members as
  // unlisted.
  bool entry_failed = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& e = list[i];
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("sha256") ||
        !e["sha256"].is_string() || !is_lower_hex(e["sha256"].get<std::string>(), 64) || !e.contains("size") ||
        !whole_size(e["size"])) {
      problems.push_back(
          problem(UNREADABLE, "manifest.json: entry " + std::to_string(i) + " is not a name, sha256, and size"));
      entry_failed = true;
      continue;
    }
    const std::string name = e["name"].get<std::string>();
    if (manifest.entries.count(name) != 0) {
      problems.push_back(problem(UNREADABLE, "manifest.json: lists " + printable_name(name) + " twice"));
      entry_failed = true;
      continue;
    }
    // Read as unsigned and cut to INT64_MAX, so a huge size such as 18446744073709551615 does not
    // turn into -1 in the signed field.
    const std::uint64_t size = e["size"].get<std::uint64_t>();
    manifest.entries.emplace(name, ManifestEntry{e["sha256"].get<std::string>(),
                                                 static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX))});
  }
  if (entry_failed) return found;

  // Listed names the rule refuses.
  std::set<std::string> listed_refused;
  for (const auto& [name, entry] : manifest.entries) {
    if (refused.count(name) != 0) continue;
    std::optional<NameProblem> why = rule(name);
    // The manifest was accepted from the zip, so the rule has nothing against its name; listing
    // itself needs this separate refusal.
    if (name == MANIFEST_MEMBER) why = NameProblem{codes::MEMBER_UNSAFE, "the manifest cannot list itself"};
    if (why) {
      problems.push_back(problem(why->code == codes::MEMBER_UNKNOWN ? codes::MEMBER_UNKNOWN : codes::MEMBER_UNSAFE,
                                 seal::quoted(name) + ": listed in manifest.json but refused, " + why->reason));
      listed_refused.insert(name);
    }
  }
  // Being listed or being in the zip is enough here. A required name that is listed but absent is
  // left to the next loop, so it is not reported twice.
  auto present = [&](const std::string& name) {
    return manifest.entries.count(name) != 0 || accepted.count(name) != 0;
  };
  for (const auto& name : required)
    if (!present(name)) problems.push_back(problem("MEMBER_MISSING", name + ": missing, every bundle holds it"));
  if ((manifest.spec == "5" || manifest.spec == "6") && !present(INDEX_MEMBER))
    problems.push_back(problem("MEMBER_MISSING", std::string(INDEX_MEMBER) + ": missing, every bundle of spec " +
                                                     manifest.spec + " holds it"));
  for (const auto& [name, entry] : manifest.entries)
    if (accepted.count(name) == 0 && refused.count(name) == 0 && listed_refused.count(name) == 0)
      problems.push_back(
          problem("MEMBER_MISSING", printable_name(name) + ": listed in manifest.json but not in the bundle"));
  for (const auto& [name, member] : accepted)
    if (name != MANIFEST_MEMBER && manifest.entries.count(name) == 0)
      problems.push_back(
          problem("MEMBER_UNLISTED", printable_name(name) + ": in the bundle but not listed in manifest.json"));

  // Unpack what is both accepted and listed.
  const std::filesystem::path root = working.lexically_normal();
  for (const auto& [name, member] : accepted) {
    auto listed = manifest.entries.find(name);
    if (listed == manifest.entries.end() || listed_refused.count(name) != 0) continue;
    const ManifestEntry& entry = listed->second;
    // A second guard after the name rule, worked out on the path text alone. With working /w, a
    // place that normalizes to /x is ../x relative to it and is refused. Both paths are normalized
    // first, or a .. in the middle would go unseen.
    const std::filesystem::path place = member_place(working, name).lexically_normal();
    const auto relative = place.lexically_relative(root);
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) {
      problems.push_back(
          problem(codes::MEMBER_UNSAFE, seal::quoted(name) + ": refused, it would land outside the folder"));
      continue;
    }
    Sha256 hash;
    MemberRead got;
    try {
      std::filesystem::create_directories(place.parent_path());
      UniqueFd out = open_new(place, 0600);
      // One byte beyond the listed size is enough to show that a member is too long, without
      // unpacking the rest. The cast comes before the addition, so even INT64_MAX plus one fits.
      // Hashing and writing take the same pieces, so the digest covers just what was handed to the
      // file.
      got = zip->read(*member, static_cast<std::uint64_t>(entry.size) + 1, [&](std::string_view piece) {
        hash.update(piece);
        write_all(out.get(), piece);
      });
      // Closing is checked inside the try, so an error that surfaces only then still becomes a
      // finding. The catch also covers create_directories, whose filesystem_error derives from
      // system_error.
      out.close_checked();
    } catch (const std::system_error& e) {
      problems.push_back(
          problem(codes::MEMBER_UNSAFE,
                  seal::quoted(name) + ": refused, it cannot be written on this system: " + e.code().message()));
      continue;
    }
    if (!got.ok) {
      problems.push_back(problem("MEMBER_CHANGED", printable_name(name) + ": cannot be read from the zip"));
      continue;
    }
    const std::string digest = to_hex(hash.finish().data(), 32);
    // A mismatch is recorded but the written copy stays in working, so callers must consult the
    // problems before relying on it.
    if (static_cast<std::int64_t>(got.bytes) != entry.size || digest != entry.sha256) {
      // With 10 bytes listed the read is capped at 11, so a member of 500 has no true count to
      // show and is described as more; its digest then covers only the part read.
      const std::string size_seen =
          static_cast<std::int64_t>(got.bytes) > entry.size ? std::string("more") : std::to_string(got.bytes);
      problems.push_back(
          problem("MEMBER_CHANGED", printable_name(name) + ": does not match manifest.json, which records " +
                                        std::to_string(entry.size) + " bytes with sha256 " + first12(entry.sha256) +
                                        ", the member has " + size_seen + " bytes with sha256 " + first12(digest)));
    }
  }

  // Takes the listed names that were not refused, then the accepted ones nobody listed, so leaving
  // a member out of the manifest does not hide it from the spec test. Sorting the joined list
  // makes the member named in the message independent of zip order.
  std::vector<std::string> names;
  for (const auto& [name, entry] : manifest.entries)
    if (listed_refused.count(name) == 0 && refused.count(name) == 0) names.push_back(name);
  for (const auto& [name, member] : accepted)
    if (manifest.entries.count(name) == 0) names.push_back(name);
  std::sort(names.begin(), names.end());
  if (auto floor = spec_floor_problem(manifest.spec, names, working)) problems.push_back(*floor);
  found.manifest = std::move(manifest);
  return found;
}

// Looks for content that belongs to spec 5 or later under an older spec, and names the first sign
// found: receipts, then contract objects, then pins, which come last because they have to be
// opened.
std::optional<Problem> spec_floor_problem(const std::string& spec, const std::vector<std::string>& names,
                                          const std::filesystem::path& working) {
  // Compares text, which orders the single digits 1 to 6 correctly; a version 10 would sort before
  // 5.
  if (spec >= "5") return std::nullopt;
  std::optional<std::string> what;
  for (const auto& name : names)
    if (name.starts_with("receipts/")) {
      what = printable_name(name) + " is a member under receipts/, where a bundle keeps the witness's signed receipts";
      break;
    }
  if (!what)
    for (const char* object : {INDEX_MEMBER, STATEMENT_MEMBER})
      if (std::find(names.begin(), names.end(), object) != names.end()) {
        what = std::string(object) + " is a contract object";
        break;
      }
  if (!what)
    for (const auto& name : names) {
      if (!name.starts_with("pins/")) continue;
      std::string bytes;
      try {
        // Dropping the five characters of pins/ gives the name member_place stored the copy under.
        // A pin that cannot be read shows nothing about its shape and is passed over.
        bytes = read_plain(working / PIN_COPIES, name.substr(5), false, MANIFEST_CAP);
      } catch (const std::exception&) {
        continue;
      }
      const nlohmann::json pin = parse_outside(bytes);
      // Text that does not parse comes back as a discarded value, which is not an object, so it
      // counts as no sign.
      if (pin.is_object() && pin.contains("kind") && pin["kind"] == "pin") {
        what = printable_name(name) + " is a pin in the contract's shape (kind pin, v 1)";
        break;
      }
    }
  if (!what) return std::nullopt;
  return problem("BUNDLE_SPEC", "manifest.json: field spec: it names spec " + spec + ", but " + *what +
                                    ", and a bundle carries that only from spec 5; the spec was changed after export, "
                                    "so the bundle is not read under the older rules");
}

}  // namespace seal
