/*
 * Removes the saved copies of old note versions that the keep rule lets go, and answers which old
 * bytes are still kept. trim verifies the ledger first, then under the store's lock reads rows and
 * copies, decides and removes; afterwards it corrects the decision for copies that would not go,
 * so that the notice tells what happened. copies supplies names and sizes to the decision, the log
 * and the correction alike. report and read_copy change nothing, and report relies on read_copy to
 * tell whether a kept copy still matches its name.
 */
#include "seal/verify/trim.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/note_path.h"
#include "seal/store/store_layout.h"
#include "seal/tree/hash_tree.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

std::string nothing_notice(const std::string& why) {
  return "No old version was trimmed: " + why + ". Nothing was taken away, so nothing you may need is lost.";
}

// done stays false and decision empty, which tells this answer apart from a trim that ran and
// removed nothing.
Trim not_done(const std::string& why) {
  Trim t;
  t.why = why;
  t.notice = nothing_notice(why);
  return t;
}

std::filesystem::path versions_folder(const StoreCore& store) { return StoreLayout{store.root}.versions(); }

struct Failed {
  std::string sha256;
  std::string error;
};

// Takes the copies away, one log line each; the copies that could not be taken away.
std::vector<Failed> take_away(const StoreCore& store, const Decision& d, const std::string& ts) {
  // The log is checked and opened before the first removal, so a log that cannot be used stops the
  // trim while the copies are still there. A missing log passes this look.
  const std::filesystem::path log = StoreLayout{store.root}.trim_log();
  if (const auto st = look(log); st && (is_link_status(*st) || st->type != EntryType::regular))
    throw Refused("versions_trimmed.jsonl is not a plain file, so no old version was trimmed");
  UniqueFd fd;
  try {
    fd = open_to_append(log);
  } catch (const std::system_error&) {
    throw Refused("versions_trimmed.jsonl is not a plain file, so no old version was trimmed");
  }
  // Something put at the name between the look and the open is refused the same way.
  if (status_of(fd.get()).type != EntryType::regular)
    throw Refused("versions_trimmed.jsonl is not a plain file, so no old version was trimmed");
  const std::map<std::string, std::int64_t> listed = copies(store);
  std::map<std::string, std::vector<std::int64_t>> rows_of;
  // Versions with equal bytes share one copy, so rows 3 and 9 with the same sha256 give one log
  // line with rows [3, 9].
  for (const auto& [version, word] : d.trimmed) rows_of[version.sha256].push_back(version.index);
  std::vector<Failed> failed;
  for (const std::string& name : d.remove) {
    Json line = {{"rows", rows_of[name]},
                 {"sha256", name},
                 {"size", listed.count(name) ? listed.at(name) : 0},
                 {"ts", ts},
                 {"why", "rule"}};
    const std::filesystem::path copy = versions_folder(store) / name;
    const auto st = look(copy);
    // A copy already gone is logged but not added to failed: the wanted end is reached, and trim
    // leaves it in the decision as removed.
    if (!st) {
      line["failed"] = "it was already gone";
    } else if (is_link_status(*st) || st->type != EntryType::regular) {
      line["failed"] = "versions/" + name + " is not a plain file";
      failed.push_back(Failed{name, line["failed"].get<std::string>()});
    } else if (int e = remove_file_entry(copy); e == ENOENT) {
      line["failed"] = "it was already gone";
    } else if (e != 0) {
      line["failed"] = error_text(std::error_code(e, std::generic_category()));
      failed.push_back(Failed{name, line["failed"].get<std::string>()});
    }
    // Written after the attempt because the line records how it ended; compact JSON keeps each
    // record on one line.
    write_all_and_sync(fd.get(), line.dump(-1, ' ', true) + "\n");
  }
  sync_folder(versions_folder(store));
  return failed;
}

}  // namespace

std::map<std::string, std::int64_t> copies(const StoreCore& store) {
  const std::filesystem::path folder = versions_folder(store);
  std::map<std::string, std::int64_t> out;
  const auto st = look(folder);
  if (!st) return out;
  if (is_link_status(*st) || st->type != EntryType::directory) throw Unclear("versions/ is not a plain folder");
  std::error_code ec;
  const std::vector<std::string> names = folder_entry_names(folder, ec);
  if (ec) throw std::system_error(ec);
  for (const std::string& name : names) {
    // Other names, links and folders are passed over here and below, so they never enter the map
    // or its sizes.
    if (!is_hex64(std::string_view(name))) continue;
    const auto entry = look(folder / name);
    if (!entry || is_link_status(*entry) || entry->type != EntryType::regular) continue;
    out[name] = static_cast<std::int64_t>(entry->size);
  }
  return out;
}

Trim trim(StoreCore& store, const Policy& policy, const TrimOptions& options) {
  if (policy.forever()) {
    Trim t;
    t.why = "keep old versions forever is on, so no old version is trimmed";
    return t;
  }
  const Problems problems = verify(store);
  if (!problems.empty()) return not_done("the record does not check out (" + problems.front().message + ")");
  const Moment now = options.now ? *options.now : (store.clock ? store.clock() : utc_now());
  Trim t;
  std::vector<Failed> failed;
  {
    // The lock covers reading, deciding and removing together, so nothing that takes it can add a
    // row between the decision and the removal.
    auto hold = store.locked();
    Decision d{policy, {}, {}, {}, {}, {}, 0, 0, 0};
    try {
      const std::vector<LedgerLine> rows = store.rows();
      const std::vector<Version> versions = versions_of(rows);
      std::vector<std::string> lines;
      KeptTier tier =
          kept_by_witness(rows, options.pins_dir, options.receipts_dir, options.not_kept, options.pinned, &lines);
      for (const auto& [index, reasons] : options.marks) {
        std::vector<std::string>& all = tier[index];
        // std::unique drops only neighbouring repeats, so the sort must come first: b, a joined by
        // a becomes a, a, b and then a, b.
        all.insert(all.end(), reasons.begin(), reasons.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
      }
      d = decide(versions, policy, now, tier, copies(store));
      t.lines = std::move(lines);
    } catch (const Unclear& e) {
      return not_done(e.what());
    } catch (const std::system_error& e) {
      return not_done("the old versions cannot be read (" + error_text(e.code()) + ")");
    }
    // Kept outside the try: a system_error after some copies are gone must not be answered by
    // not_done, whose notice says that nothing was taken away.
    if (!d.remove.empty()) failed = take_away(store, d, format_ts(now));
    t.decision = std::move(d);
  }
  Decision& d = *t.decision;
  if (!failed.empty()) {
    std::set<std::string> kept_back;
    const std::map<std::string, std::int64_t> have = copies(store);
    for (const Failed& f : failed) {
      kept_back.insert(f.sha256);
      // Adds back the size of a copy that stayed: with 1000 bytes before and 600 planned after, a
      // failed copy of 100 makes 700 after and 300 freed. A name that is now a link or a folder is
      // not in have and adds nothing.
      if (have.count(f.sha256)) d.bytes_after += have.at(f.sha256);
    }
    std::erase_if(d.remove, [&](const std::string& n) { return kept_back.count(n) > 0; });
    std::erase_if(d.trimmed, [&](const auto& v) { return kept_back.count(v.first.sha256) > 0; });
    d.freed = d.bytes_before - d.bytes_after;
  }
  std::string text = notice(d).value_or("");
  if (!failed.empty()) {
    std::string lines =
        failed.size() == 1 ? "1 saved copy could not be taken away and is still kept; the next trim tries again:"
                           : std::to_string(failed.size()) +
                                 " saved copies could not be taken away and are still kept; the next trim tries again:";
    for (const Failed& f : failed) lines += "\nversions/" + f.sha256 + ": " + f.error;
    text = text.empty() ? lines : text + "\n" + lines;
  }
  if (!text.empty()) t.notice = text;
  t.done = true;
  return t;
}

std::optional<std::string> read_copy(const StoreCore& store, const std::string& sha256) {
  // Checked before the path is built, so a value such as "../x" cannot name a file outside the
  // folder.
  if (!is_hex64(std::string_view(sha256))) return std::nullopt;
  try {
    std::string bytes = read_plain_file(versions_folder(store) / sha256);
    if (sha256_hex(bytes) != sha256) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> report(StoreCore& store) {
  std::vector<Version> versions;
  std::map<std::string, std::int64_t> have;
  try {
    versions = versions_of(store.rows());
    have = copies(store);
  } catch (const Unclear& e) {
    return {std::string("old versions cannot be listed: ") + e.what()};
  } catch (const std::system_error& e) {
    return {"old versions cannot be listed: " + error_text(e.code())};
  }
  std::map<std::string, bool> hashed;  // each copy hashed once
  std::vector<std::string> out;
  for (const Version& v : versions) {
    if (v.current) continue;
    std::string when = "at a time that cannot be read";
    // Characters 0 to 9 are taken as the date and 11 to 15 as hour and minute; the separator at 10
    // and whatever follows the minutes are dropped.
    if (v.ts) when = v.ts->substr(0, 10) + " " + v.ts->substr(11, 5) + " UTC";
    std::string state = "bytes not kept";
    if (have.count(v.sha256)) {
      // Versions can share a sha256, so the result is remembered and a copy is not read and hashed
      // again for the next one.
      auto it = hashed.find(v.sha256);
      if (it == hashed.end()) it = hashed.emplace(v.sha256, read_copy(store, v.sha256).has_value()).first;
      state = it->second ? "bytes kept" : "saved bytes do not match";
    }
    out.push_back("notes/" + v.path + ", row " + std::to_string(v.index) + ", sealed " + when + ": " + state);
  }
  return out;
}

}  // namespace seal
