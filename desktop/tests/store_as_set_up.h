#pragma once
// An engine folder as setup leaves it, with a few more rows, for the store check's tests, and
// a row appended by a writer outside the program.
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "program_run.h"

namespace desktop::testing {

// python3 appends one row whose chain follows the tip, as a writer outside the program could.
inline constexpr const char* ROW_APPENDED_OUTSIDE = R"(
import hashlib, json, sys
path = sys.argv[1] + "/sealed/ledger.jsonl"
tip = json.loads(open(path, "rb").read().splitlines()[-1])
open(sys.argv[1] + "/sealed/notes/x.txt", "wb").close()
row = {"by": "stranger", "path": "x.txt", "prev": tip["chain"], "seq": tip["seq"] + 1,
       "sha256": hashlib.sha256(b"").hexdigest(), "size": 0, "ts": "2030-01-01T00:00:00.000000Z"}
text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((row["prev"] + text).encode()).hexdigest()[:32]
open(path, "ab").write((json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n").encode())
)";

// engine.json sealed by setup, the memory index, and three versions of notes.txt. Returns
// whether setup's seal ran; the caller asserts it.
inline bool set_up_store(Engine& at, const std::filesystem::path& home) {
  const std::filesystem::path& engine = at.root();
  std::filesystem::create_directories(engine / "sealed");
  std::ofstream(engine / "engine.json", std::ios::binary | std::ios::trunc)
      << R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})";
  std::ofstream(engine / "seal_setup.pending", std::ios::binary | std::ios::trunc);
  if (run_program(DESKTOP_TEST_HELPER, {"seal", engine.string(), "engine.json", "--by", "setup", "--setup"}, home)
          .exit_code != 0)
    return false;
  std::filesystem::remove(engine / "seal_setup.pending");
  const memory::MemoryLock lock(at);
  memory::seal_memory(at, {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"}}, "setup",
                      {.note = "the engine folder set up"});
  for (int i = 0; i < 3; ++i) seal_now(at, "notes.txt", "version " + std::to_string(i) + "\n", "watcher");
  return true;
}

}  // namespace desktop::testing
