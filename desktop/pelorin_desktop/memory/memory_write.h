#pragma once
// The one write path of memory/: every write under it, whoever makes it, goes through
// seal_memory while holding the memory lock. It asks the outside-read gate first for the
// agent's writes, then seals each file as its writer's own with the memory door open.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/outside_gate.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"

namespace desktop::memory {

inline constexpr std::string_view OUTSIDE_READS_LOG = "memory/outside_reads.jsonl";
inline constexpr std::string_view DECLINED_LOG = "memory/declined.jsonl";

// One file of a memory write: its path and its bytes, or none for the bytes on disk now (the
// person's approval of a change they looked at).
struct MemoryItem {
  std::string rel;
  std::optional<std::string> data;
};

struct MemoryWrite {
  std::string note;
  // A write id even for one file.
  bool write = false;
  // The outside-reads log's own write.
  bool log = false;
  // The caller checked the store moments ago, under the memory lock it still holds (a fact
  // operation's readiness), so a write through seal_many does not check it again. One file
  // without a write id is sealed with seal_now, which checks it whatever this says.
  bool store_checked = false;
  nlohmann::json extra = nlohmann::json::object();
};

// None when a write by the writer word by may land unchanged; otherwise why the agent's write
// must wait, as the outside-read gate gives it. Only "agent" writes ever wait.
std::optional<GateWait> pending_check(Engine& engine, const std::string& by);

// The gate's tools joined with ", ", or "a tool" when it names none.
std::string tools_text(const GateWait& wait);

// Seals items as by's write with the row note; the caller holds the memory lock. Several
// files, or how.write, make one write with a new id through seal_many; one file is sealed
// with seal_now. Refused with nothing written at the first failed check.
SealedRows seal_memory(Engine& engine, const std::vector<MemoryItem>& items, const std::string& by,
                       const MemoryWrite& how);

// Told of every memory write's rows on the engine once they are sealed, on the writer's thread
// with the memory lock held (for the status, which counts memory writes sealed moments ago as
// in flight). Set once before other threads start; none by default. It must not throw.
using MemoryWritten = std::function<void(Engine& engine, const std::vector<nlohmann::json>& rows)>;
void on_memory_written(Engine& engine, MemoryWritten listener);

}  // namespace desktop::memory
