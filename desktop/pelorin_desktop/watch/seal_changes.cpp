/*
 * Runs one pass as a funnel: the pending step, a walk, the set-aside of memory files, a split of
 * the changes into ready and waiting, the store check, then the seals. The settled map carries
 * hashes from pass to pass; it is emptied at the split, so a return after that first puts back the
 * ready files it leaves unsealed. A seal-log failure does not stop the sealing; the first one is
 * kept and becomes blocked at the end if nothing else did.
 */
#include <algorithm>
#include <stdexcept>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/watch/pass_steps.h"
#include "seal/public/seal.h"
#include "seal/public/values/errors.h"

namespace desktop {
namespace {

bool is_instruction_file(std::string_view path) { return std::find(SPINE.begin(), SPINE.end(), path) != SPINE.end(); }

// Setup's own memory files whose sealed copy does not hold exactly the bytes setup wrote, in
// path order.
std::vector<memory::MemoryItem> own_to_seal(Engine& engine, const OwnFiles* own) {
  std::vector<memory::MemoryItem> items;
  if (own == nullptr) return items;
  for (const auto& [path, bytes] : *own) {
    if (!held_memory(path)) continue;
    // Only a copy of setup's own length can hold setup's bytes: a longer one is not read.
    const std::optional<std::string> copy = copy_bytes(engine, path, bytes.size());
    if (!copy || *copy != bytes) items.push_back({path, bytes});
  }
  return items;
}

// A seal's refusal: the desktop's own, or the store's.
template <typename F>
std::optional<std::string> refusal_of(F&& seal) {
  try {
    seal();
    return std::nullopt;
  } catch (const Error& e) {
    // Another kind of desktop error is no refusal, so it goes on to the caller instead of becoming
    // the pass's blocked.
    if (e.kind() != ErrorKind::refused) throw;
    return std::string(e.what());
  } catch (const seal::Refused& e) {
    return std::string(e.what());
  }
}

}  // namespace

bool held_memory(std::string_view path) { return path.starts_with(MEMORY_DIR); }
bool held_quarantine(std::string_view path) { return path.starts_with(QUARANTINE_DIR); }

SealPass seal_changes(Engine& engine, const PassArgs& args) {
  SealPass pass;
  std::optional<std::string> log_failure;
  pass_detail::settle_into(engine, pass, log_failure);
  // Returns before the settled map is touched, so the hashes of the last full pass still count on
  // the next one.
  if (pass.blocked) return pass;
  const bool setup = args.by == BY_SETUP;
  const OwnFiles* own = setup ? args.own : nullptr;

  // One walk of the whole folder serves the set-aside's first look too; it is walked again
  // only when something was set aside, since that moved files.
  LiveFiles listing;
  auto walk = [&] {
    listing = {};
    return changed_files(engine,
                         ChangeQuery{.seen = args.seen, .quick = args.quick, .walked = &listing, .full = args.full});
  };
  Changes changes = walk();
  const memory::Quarantined moved =
      memory::quarantine(engine, {.own = own, .looked = &changes.changed, .clock = args.clock});
  pass.set_aside = moved.paths;
  pass.sealed.insert(pass.sealed.end(), moved.paths.begin(), moved.paths.end());
  pass_detail::note_log_failure(log_failure, moved.log_failure);
  if (!moved.paths.empty()) changes = walk();

  pass.refused = std::move(changes.refused);
  const std::vector<memory::MemoryItem> own_items = own_to_seal(engine, own);
  // Runs before the split, so these files enter neither waiting nor the settled map: with a map in
  // use, a file taken off hold must be seen on two passes before it is sealed.
  std::erase_if(changes.changed, [&](const ChangedFile& file) {
    return args.hold.contains(file.path) || held_memory(file.path) || held_quarantine(file.path);
  });
  pass.removed = removed_files(engine, &listing);

  std::vector<ChangedFile> ready;
  std::vector<std::string> ready_sha;
  if (args.settled != nullptr) {
    // The old map is taken out whole and a new one built, so files that no longer differ drop out
    // of it.
    const Settled before = std::move(*args.settled);
    args.settled->clear();
    for (ChangedFile& file : changes.changed) {
      std::string sha = seal::sha256_hex(file.bytes);
      const auto last = before.find(file.path);
      // A file that hashes to A on one pass and B on the next waits both times; B again on the
      // third makes it ready.
      if (last != before.end() && last->second == sha) {
        ready.push_back(std::move(file));
        ready_sha.push_back(std::move(sha));
      } else {
        (*args.settled)[file.path] = std::move(sha);
        pass.waiting.push_back(file.path);
      }
    }
  } else {
    ready = std::move(changes.changed);
  }
  // A ready file that does not go on keeps its place in the settled map, so it is ready again
  // on the next pass instead of starting over.
  auto keep_settled = [&](std::size_t i) {
    if (args.settled != nullptr) (*args.settled)[ready[i].path] = ready_sha[i];
  };
  // Outside setup, instruction files leave the ready list without being reported as waiting, so
  // they neither start a burst nor cause a store check. The two kept lists grow together because
  // ready_sha[i] must stay the hash of ready[i].
  if (!setup) {
    std::vector<ChangedFile> kept;
    std::vector<std::string> kept_sha;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      if (is_instruction_file(ready[i].path)) {
        keep_settled(i);
        continue;
      }
      kept.push_back(std::move(ready[i]));
      if (args.settled != nullptr) kept_sha.push_back(std::move(ready_sha[i]));
    }
    ready = std::move(kept);
    ready_sha = std::move(kept_sha);
  }
  // Asked even when nothing is ready, since that call is also what lets a quiet folder end the
  // burst.
  if (args.burst != nullptr && args.settled != nullptr && args.burst->hold(!ready.empty(), !pass.waiting.empty())) {
    for (std::size_t i = 0; i < ready.size(); ++i) {
      keep_settled(i);
      pass.waiting.push_back(ready[i].path);
    }
    ready.clear();
  }
  // With nothing to seal the store check is skipped, but a log failure from the pending step or
  // the set-aside is still reported.
  if (ready.empty() && own_items.empty()) {
    pass_detail::block_on_log(pass, log_failure);
    return pass;
  }

  if (!pass_detail::sealed_folder_there(engine)) {
    pass.blocked = std::string(PASS_SEALED_MISSING);
  } else if (std::optional<std::string> problem =
                 args.store_check ? args.store_check(engine) : store_problem_before_seal(engine)) {
    pass.blocked = std::move(problem);
  }
  // Only the ready files need putting back: own_to_seal finds setup's own again by comparing them
  // with their sealed copies.
  if (pass.blocked) {
    for (std::size_t i = 0; i < ready.size(); ++i) keep_settled(i);
    return pass;
  }

  // The first refusal ends the loop. If the second of three files is refused, the first stays in
  // sealed, and the second and third keep their hashes for the next pass.
  for (std::size_t i = 0; i < ready.size(); ++i) {
    const ChangedFile& file = ready[i];
    std::optional<std::string> file_log;
    pass.blocked = refusal_of([&] { file_log = seal_file(engine, file.path, file.bytes, args.by).log_failure; });
    if (pass.blocked) {
      for (std::size_t later = i; later < ready.size(); ++later) keep_settled(later);
      return pass;
    }
    pass.sealed.push_back(file.path);
    pass_detail::note_log_failure(log_failure, file_log);
  }

  if (!own_items.empty()) {
    // The memory lock is taken inside refusal_of, so a refusal to give it also lands in blocked.
    // The paths are added only after seal_memory returns, so a refused call lists none of them.
    pass.blocked = refusal_of([&] {
      const memory::MemoryLock lock(engine);
      const SealedRows rows = memory::seal_memory(engine, own_items, args.by, {.note = std::string(SETUP_NOTE)});
      for (const memory::MemoryItem& item : own_items) pass.sealed.push_back(item.rel);
      pass_detail::note_log_failure(log_failure, rows.log_failure);
    });
  }
  pass_detail::block_on_log(pass, log_failure);
  return pass;
}

}  // namespace desktop
