/*
 * Checks a batch of memory files, asks the outside-read gate when the writer is the agent, and
 * seals the batch with the memory door open. The steps run in a fixed order: lock, paths, gate,
 * door, seal, listener, so a refusal by the path checks or the gate comes before anything is
 * written. The listener lives in the state the engine keeps, and it hears only of writes whose
 * sealing returned.
 */
#include "desktop/pelorin_desktop/memory/memory_write.h"

#include <system_error>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_file.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/sealing/memory_door.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {

// Who the engine tells of its memory writes.
struct MemoryListener {
  MemoryWritten told;
};

namespace {

constexpr std::size_t WRITE_ID_DIGITS = 12;

bool nothing_at(const std::filesystem::path& path) {
  try {
    return !seal::look(path).has_value();
  } catch (const std::system_error&) {
    // A look that fails counts as something there, so the caller does not take the name for a new
    // one.
    return false;
  }
}

// A new fact waiting for the person: under memory/facts/, bytes given, nothing at all at its
// name yet, UTF-8 that parses as a fact whose status reads exactly "pending".
bool new_pending_fact(Engine& engine, const MemoryItem& item) {
  if (!item.rel.starts_with(FACTS) || !item.data || !is_utf8_text(*item.data)) return false;
  // An existing name is refused even when the new bytes are pending, because the write would then
  // replace a fact instead of adding one.
  if (!nothing_at(engine.root() / item.rel)) return false;
  try {
    const ParsedFact parsed = parse_fact(*item.data);
    const auto status = parsed.fields.find("status");
    return status != parsed.fields.end() && status->second == PENDING;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::optional<GateWait> pending_check(Engine& engine, const std::string& by) {
  if (by != BY_AGENT) return std::nullopt;
  return outside_read(engine);
}

std::string tools_text(const GateWait& wait) {
  if (wait.tools.empty()) return "a tool";
  std::string joined;
  for (const std::string& tool : wait.tools) {
    if (!joined.empty()) joined += ", ";
    joined += tool;
  }
  return joined;
}

SealedRows seal_memory(Engine& engine, const std::vector<MemoryItem>& items, const std::string& by,
                       const MemoryWrite& how) {
  if (!holds_memory_lock(engine)) refuse("a write under memory/ is made only while holding the memory lock");
  // An empty batch ends here: the gate is not asked and the listener is not told.
  if (items.empty()) return {};
  for (const MemoryItem& item : items) {
    if (!item.rel.starts_with(MEMORY_DIR)) refuse(item.rel + " is not under memory/");
    // The log flag passes a shut gate below, so it is tied to this one path first; otherwise it
    // would open the gate for other files.
    if (how.log && item.rel != OUTSIDE_READS_LOG) {
      refuse("only memory/outside_reads.jsonl is written as the outside reads log");
    }
    if (item.rel == DECLINED_LOG && (by != BY_PERSON || !item.data)) {
      throw Refused(
          "only the person declines a fact waiting for them, on the Memory page; memory/declined.jsonl as it stands "
          "on disk is never approved");
    }
  }
  if (const std::optional<GateWait> wait = pending_check(engine, by)) {
    bool may = how.log;
    if (!may) {
      may = true;
      // One item that is not a new pending fact blocks the whole batch, since the batch is sealed
      // as one write.
      for (const MemoryItem& item : items) may = may && new_pending_fact(engine, item);
    }
    if (!may) {
      throw Refused("this session read outside content (" + tools_text(*wait) +
                    "), so nothing but a new fact waiting for the person is written to memory until the next "
                    "session starts");
    }
  }
  // The door stays open until this function returns, which covers the sealing and the listener's
  // call.
  const MemoryDoor door(engine);
  nlohmann::json extra = how.extra;
  // Set after the copy, so how.note replaces a "note" already in how.extra.
  extra["note"] = how.note;
  SealedRows sealed;
  if (how.write || items.size() > 1) {
    std::vector<WriteItem> whole;
    whole.reserve(items.size());
    for (const MemoryItem& item : items) {
      // An item without bytes stands for what is on disk, and only the single-file path below
      // takes that form.
      if (!item.data) refuse("a write of several files names the bytes of each");
      whole.push_back({item.rel, *item.data});
    }
    sealed = seal_many(engine, whole, by, random_hex(WRITE_ID_DIGITS), extra, {},
                       how.store_checked ? StoreCheckedBy::caller : StoreCheckedBy::seal_many);
  } else {
    SealAnswer answer = seal_now(engine, items.front().rel, items.front().data, by, extra);
    // The single answer is put into the same shape as a batch, so the listener and the callers
    // handle one type.
    sealed.rows.push_back(std::move(answer.row));
    sealed.log_failure = std::move(answer.log_failure);
  }
  if (const MemoryWritten& told = engine.kept().memory_listener.get().told) told(engine, sealed.rows);
  return sealed;
}

void on_memory_written(Engine& engine, MemoryWritten told) {
  engine.kept().memory_listener.get().told = std::move(told);
}

}  // namespace desktop::memory
