// The person's approvals: changes made outside the door sealed with the person's reason, all
// or none. Every path is checked before a copy is touched, and the old copies are put back
// when the seal still refuses.
#include <algorithm>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"

namespace fs = std::filesystem;

namespace desktop::kit {
namespace {

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Takes the items of one look and seals them into one store. Removals are sealed one by one;
// changed and new items are copied in together and sealed by a single sync. The rows come back in
// that order.
std::vector<seal::Row> approve(const fs::path& store, const std::vector<LiveItem>& items, const std::string& reason,
                               const KitSettings& settings) {
  if (blank(reason)) throw KitError("a reason is needed to approve");
  // One unreadable item refuses the whole approval, so the person never approves a part while
  // believing it was everything.
  for (const LiveItem& item : items) {
    if (item.state == "unreadable")
      throw KitError(shown(item.path) + " " + item.why.value_or("") + "; nothing was approved");
  }
  // The seal's own checks of each name, before anything is written.
  for (const LiveItem& item : items) {
    try {
      const std::string clean = seal::note_path(item.path);
      // portable_problem hands back its complaint as text; throwing it here sends it through the
      // same catch as a failure of note_path, where both get the item's name.
      if (auto why = seal::portable_problem(clean)) throw KitError(*why);
    } catch (...) {
      const std::exception& e = caught_expected();
      throw KitError(shown(item.path) + ": " + e.what() + "; nothing was approved");
    }
  }
  seal::Sealed sealed = sealed_by(store, std::string(BY_PERSON), {}, settings);
  std::vector<seal::Row> rows;
  for (const LiveItem& item : items) {
    if (item.state == "removed") rows.push_back(sealed.remove(item.path, reason));
  }
  std::vector<std::string> paths;
  // These point into items, which is not changed while they are in use.
  std::vector<const LiveItem*> put;
  for (const LiveItem& item : items) {
    if (item.state == "changed" || item.state == "new") put.push_back(&item);
  }
  if (put.empty()) return rows;
  try {
    for (const LiveItem* item : put) {
      // The bytes come from the look and are not read from the live file again, so an edit made
      // since then is not sealed by accident. Items that are changed or new must carry live, which
      // is used here without a test.
      mirror(store, item->path, *item->live);
      paths.push_back(item->path);
    }
    seal::Sealed::SyncResult done = sealed.sync(reason, paths);
    for (seal::Row& row : done.rows) rows.push_back(std::move(row));
  } catch (...) {
    // The whole list is gone through, not only the copies already written. If the second of three
    // fails, the third is simply given its sealed bytes again. An item without sealed bytes is
    // new, so its copy is removed.
    for (const LiveItem* item : put) {
      std::error_code ec;
      if (item->sealed) {
        // An expected failure to put one copy back is dropped, so the others still get their turn
        // and the first failure is the one raised.
        try {
          mirror(store, item->path, *item->sealed);
        } catch (...) {
          caught_expected();
        }
      } else {
        fs::remove(store / "notes" / item->path, ec);
      }
    }
    throw;
  }
  return rows;
}

}  // namespace

// Unreadable items stay in the list on purpose: approve refuses on them, where leaving them out
// would hide them.
std::vector<LiveItem> memory_changes(const Look& seen) {
  std::vector<LiveItem> out;
  for (const LiveItem& item : seen.memory) {
    if (item.state != "same") out.push_back(item);
  }
  return out;
}

// Beside the rules files this lists the kit's settings file, which adopt sealed into the rules
// store under KIT_NOTE. It is compared byte for byte with its sealed copy, so even a change of
// spacing counts.
std::vector<LiveItem> rules_changes(const fs::path& folder, const Look& seen) {
  std::vector<LiveItem> out;
  for (const LiveItem& item : seen.rules) {
    if (item.state != "same" && item.state != "gone") out.push_back(item);
  }
  std::string live;
  const ReadOutcome read = read_plain(kit_dir(folder) / KIT_FILE, live);
  std::optional<std::string> copy;
  try {
    // If the copy cannot be read, copy stays empty and a readable settings file is listed as new.
    copy = copy_bytes(store_dir(folder, RULES_STORE), std::string(KIT_NOTE));
  } catch (...) {
    caught_expected();
  }
  if (read.missing || read.problem) {
    out.push_back({.path = std::string(KIT_NOTE),
                   .state = "unreadable",
                   .sealed = copy,
                   .why = read.problem.value_or("is not there")});
  } else if (!copy || *copy != live) {
    // live is filled in for both states because approve copies from it; sealed is what approve
    // puts back if the seal refuses.
    out.push_back({.path = std::string(KIT_NOTE), .state = copy ? "changed" : "new", .live = live, .sealed = copy});
  }
  return out;
}

namespace {

// The look an approval stands on: a record that cannot be read is no ground to approve on.
Look approval_look(const fs::path& folder, const KitSettings& settings, const Clock& clock) {
  (void)read_config(folder);
  return look(folder, settings, clock);
}

}  // namespace

std::vector<seal::Row> approve_memory(const fs::path& folder, const std::string& reason, const KitSettings& settings,
                                      const Clock& clock) {
  // Tested here as well as in approve, so that a blank reason is refused before the work of a
  // look.
  if (blank(reason)) throw KitError("a reason is needed to approve");
  const Look seen = approval_look(folder, settings, clock);
  return approve(store_dir(folder, MEMORY_STORE), memory_changes(seen), reason, settings);
}

std::vector<seal::Row> approve_rules(const fs::path& folder, const std::string& reason, const KitSettings& settings,
                                     const Clock& clock) {
  if (blank(reason)) throw KitError("a reason is needed to approve");
  const Look seen = approval_look(folder, settings, clock);
  // Approving the rules also approves an edited settings file, since rules_changes lists it with
  // them.
  return approve(store_dir(folder, RULES_STORE), rules_changes(folder, seen), reason, settings);
}

}  // namespace desktop::kit
