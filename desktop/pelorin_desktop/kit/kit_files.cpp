/*
 * Finds, reads and writes the live files of an agent's folder for the rest of the kit. The walks
 * produce paths relative to the folder; memory_rels narrows them to memory by dropping the kit's
 * own folder and the standing rules files. collect then reads each path through read_plain and
 * sorts the results into bytes to cover and files left out with a reason. The door uses
 * link_problem before it reads or writes, and put_file for the write itself. Problems with single
 * files come back as words, not exceptions, so one bad file does not stop a whole pass.
 */
#include "desktop/pelorin_desktop/kit/kit_files.h"

#include <algorithm>
#include <set>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_config.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "seal/platform/whole_file.h"
#include "seal/public/seal.h"

namespace fs = std::filesystem;

namespace desktop::kit {

// bytes is cleared first, so a missing or refused file never leaves the caller with content from
// an earlier read. The checks run on the path and again on the opened handle, because the entry
// can change between the two.
ReadOutcome read_plain(const fs::path& path, std::string& bytes) {
  bytes.clear();
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(path, ec);
  if (ec) return {.problem = "cannot be read: " + ec.message()};
  if (!look) return {.missing = true};
  if (look->kind != EntryLook::Kind::plain) return {.problem = "is not a plain file"};
  // The limit is inclusive: a file of exactly 5242880 bytes passes and one of 5242881 does not.
  if (look->size > static_cast<std::int64_t>(FILE_MAX)) return {.problem = "is larger than 5242880 bytes"};
  ReadHandle handle = ReadHandle::open(path, ec);
  if (ec) {
    // The look above saw a plain file, so a link error here means the entry was replaced by a link
    // before the open. It gets the same words as a link found at once.
    if (is_link_error(ec)) return {.problem = "is not a plain file"};
    if (ec == std::errc::no_such_file_or_directory) return {.missing = true};
    return {.problem = "cannot be read: " + ec.message()};
  }
  const EntryLook opened = look_open(handle.fd(), ec);
  if (ec) return {.problem = "cannot be read: " + ec.message()};
  if (opened.kind != EntryLook::Kind::plain) return {.problem = "is not a plain file"};
  if (opened.size > static_cast<std::int64_t>(FILE_MAX)) return {.problem = "is larger than 5242880 bytes"};
  // The cap applies again during the read, since a file may grow after its size was taken.
  handle.read_all(bytes, FILE_MAX, ec, &opened);
  if (is_too_large(ec)) return {.problem = "is larger than 5242880 bytes"};
  if (ec) return {.problem = "cannot be read: " + ec.message()};
  return {};
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  // A failed look counts as something there, so a path that cannot be examined is not mistaken for
  // an empty one.
  return look_at(path, ec).has_value() || ec;
}

namespace {

std::string joined(const std::string& base, const std::string& name) { return base.empty() ? name : base + "/" + name; }

void walk_into(const fs::path& dir, const std::string& rel, std::vector<std::string>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) {
      // The loop condition tests ec too, so it must be cleared here; otherwise one entry without a
      // readable status would end the walk of this folder.
      ec.clear();
      continue;
    }
    if (fs::is_directory(st)) {
      walk_into(it->path(), joined(rel, name), out);
    } else if (fs::is_symlink(st)) {
      std::error_code follow;
      // A dangling link has no folder as its target, so it is listed like a file link and a later
      // read_plain gives the reason it cannot be covered.
      if (!fs::is_directory(fs::status(it->path(), follow))) out.push_back(joined(rel, name));
    } else {
      out.push_back(joined(rel, name));
    }
  }
}

void walk_all_into(const fs::path& dir, const std::string& rel, std::set<fs::path>& seen,
                   std::vector<std::string>& out) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  // The set holds resolved paths, so a link back to a parent folder ends here instead of recursing
  // without end. A folder reachable by two ways is listed under the one met first.
  if (ec || !seen.insert(real).second) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (rel.empty() && name == KIT_DIR) continue;
    std::error_code look;
    if (fs::is_directory(fs::status(it->path(), look))) {
      walk_all_into(it->path(), joined(rel, name), seen, out);
    } else {
      out.push_back(joined(rel, name));
    }
  }
}

}  // namespace

std::vector<std::string> walk(const fs::path& folder, const fs::path& dir) {
  std::vector<std::string> out;
  std::string base = dir.lexically_relative(folder).generic_string();
  // Walking the folder itself gives "." as the base; emptied, it yields "a.md" and not "./a.md",
  // which would not match the paths compared elsewhere.
  if (base == ".") base.clear();
  walk_into(dir, base, out);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> walk_all(const fs::path& folder) {
  std::vector<std::string> out;
  std::set<fs::path> seen;
  walk_all_into(folder, "", seen, out);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> memory_rels(const fs::path& folder, const KitConfig& config) {
  std::vector<std::string> found;
  if (!config.memory) {
    found = walk(folder, folder);
  } else {
    for (const std::string& place : *config.memory) {
      const fs::path at = folder / place;
      std::error_code ec;
      const fs::file_status st = fs::symlink_status(at, ec);
      if (ec || !fs::exists(st)) {
        // Only a place with nothing at it is dropped. One whose status fails but where something
        // may exist falls through and is listed as a file, so collect can report why it was left
        // out.
        if (!something_at(at)) continue;
      }
      if (fs::is_directory(st)) {
        for (std::string& rel : walk(folder, at)) found.push_back(std::move(rel));
      } else {
        found.push_back(fs::path(place).generic_string());
      }
    }
  }
  const std::vector<RulesEntry> set = rules_set(config);
  const std::vector<std::string> names = rules_names(config);
  std::vector<std::string> kept;
  for (std::string& rel : found) {
    if (rel == KIT_DIR || rel.starts_with(std::string(KIT_DIR) + "/")) continue;
    if (is_rules_path(rel, names)) continue;
    const bool standing = std::any_of(set.begin(), set.end(), [&](const RulesEntry& e) {
      // Absolute rules paths lie outside this comparison, since rel is relative to the folder. The
      // others are compared in generic form, so separators do not matter.
      return !fs::path(e.path).is_absolute() && fs::path(e.path).generic_string() == rel;
    });
    if (standing) continue;
    kept.push_back(std::move(rel));
  }
  std::sort(kept.begin(), kept.end());
  // Places may overlap: "notes" and "notes/a.md" both yield notes/a.md. unique removes only
  // neighbours, so the sort must come first.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

Collected collect(const fs::path& folder, const std::vector<std::string>& rels) {
  std::vector<std::string> sorted = rels;
  std::sort(sorted.begin(), sorted.end());
  Collected out;
  for (const std::string& rel : sorted) {
    std::string clean;
    try {
      clean = seal::note_path(rel);
      // Thrown so that a name which is valid but not portable ends in the same catch, and gets the
      // same wording, as one that note_path refuses.
      if (auto why = seal::portable_problem(clean)) throw seal::Refused(*why);
    } catch (...) {
      const std::exception& e = caught_expected();
      out.skipped.emplace_back(rel, std::string("its name does not travel: ") + e.what());
      continue;
    }
    std::string bytes;
    const ReadOutcome read = read_plain(folder / rel, bytes);
    if (read.missing) {
      out.skipped.emplace_back(rel, "cannot be read: it is not there");
    } else if (read.problem) {
      out.skipped.emplace_back(rel, *read.problem);
    } else if (!seal::is_strict_utf8(bytes)) {
      out.skipped.emplace_back(rel, "is not UTF-8 text");
    } else {
      out.files.emplace(clean, std::move(bytes));
    }
  }
  return out;
}

std::optional<std::string> link_problem(const fs::path& folder, const std::string& rel) {
  fs::path at = folder;
  fs::path shown_rel;
  for (const fs::path& part : fs::path(rel)) {
    at /= part;
    shown_rel /= part;
    std::error_code ec;
    const std::optional<EntryLook> look = look_at(at, ec);
    // Nothing exists from this part on, so there are no further links to find; the door may create
    // the rest.
    if (!look) break;
    if (look->kind == EntryLook::Kind::link) {
      return rel + " goes through a link at " + shown_rel.generic_string() + "; the door writes only inside the folder";
    }
  }
  std::error_code ec;
  // weakly_canonical resolves the part that exists and keeps the rest, so this works for a file
  // not yet written. It catches paths that leave the folder without a link among their own parts.
  const fs::path real = fs::weakly_canonical(folder / rel, ec);
  if (ec) return rel + " cannot be resolved: " + ec.message();
  const fs::path top = fs::weakly_canonical(folder, ec);
  if (ec) return rel + " cannot be resolved: " + ec.message();
  const fs::path inside = real.lexically_relative(top);
  // With top /a/b and real /a/c/x the relative path is ../c/x, which starts with ".." and is
  // refused. An empty result means the two have no common root.
  if (real != top && (inside.empty() || *inside.begin() == "..")) {
    return rel + " leads outside the folder (" + real.string() + "); the door writes only inside it";
  }
  return std::nullopt;
}

void put_file(const fs::path& path, std::string_view bytes) {
  // The folders must exist before the write, because the temporary file is placed beside the
  // target.
  fs::create_directories(path.parent_path());
  seal::write_whole_file(path, bytes, {.temporary_name = path.filename().string() + ".pelorin-writing"});
}

}  // namespace desktop::kit
