#pragma once
// The engine: one object per engine folder, made once at the program's entry from the settings
// it read there and handed down to everything that works on that folder. It knows where every
// file and folder of the engine lies and how long this process waits for the engine's locks,
// and it owns what the process keeps of the folder between calls. Two engines on two folders in
// one process share nothing; a process keeps one engine per folder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/engine/engine_part.h"
#include "desktop/pelorin_desktop/engine/per_thread.h"
#include "desktop/pelorin_desktop/layout/engine_folder.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"

namespace desktop {

class ProcessLocks;
struct CheckedHeadNote;
struct CheckedLedgerSize;
class VerifyCache;
struct EngineStores;
struct RowCache;
struct RemovalCache;
struct CleanAnswers;
struct SealedWatches;
struct SetupRuns;
struct InstalledWriteScope;
namespace memory {
struct MemoryListener;
}  // namespace memory
namespace scope {
struct ScopeCache;
}  // namespace scope
namespace guard {
class ManifestCache;
struct ParsedCopies;
struct CheckedManifestsByPath;
}  // namespace guard

// What the program's entry read for the engine.
struct EngineSettings {
  // How long the process waits for the store's lock and the engine folder's lock files: a
  // hook's short wait, or the wait of every other run.
  double lock_wait = READ_LOCK_SECONDS;
  // The process runs on and asks for the store's verdict again and again (the watcher, the
  // window): it keeps each verify answer and gives it again while nothing changed. A one-off
  // run verifies once and keeps nothing.
  bool keeps_answers = false;
};

class Engine {
 public:
  explicit Engine(std::filesystem::path root, EngineSettings settings = {});
  virtual ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineFolder& folder() const { return folder_; }
  const std::filesystem::path& root() const { return folder_.root(); }
  const EngineSettings& settings() const { return settings_; }

  // What the engine keeps of its folder between calls. Each part is defined, and made at its
  // first ask, by the folder that works it.
  struct Kept {
    // The process write lock and the process verify lock, with each thread's hold of them.
    EnginePart<ProcessLocks> process_locks;
    // The head the last check found whole, and when, so a seal right after it need not read it
    // again.
    EnginePart<CheckedHeadNote> checked_head;
    // The ledger's size at the last check, which says whether warming the store pays.
    EnginePart<CheckedLedgerSize> checked_ledger_size;
    // The seal's own verify answers, given again while nothing under sealed/ changed.
    EnginePart<VerifyCache> verify_answers;
    // The seal store objects kept for checking and for writing, with the read a store check
    // lends to the next seal.
    EnginePart<EngineStores> stores;
    // The ledger's rows as read last, and the rows pinned on each thread for one verdict.
    EnginePart<RowCache> rows;
    // The files the person removed, as the ledger said when it was read last.
    EnginePart<RemovalCache> removals;
    // The mark that the store was found clean, for a check that finds nothing changed since.
    EnginePart<CleanAnswers> clean_answers;
    // The system's reports of changes under sealed/notes/, for a check that opens only what
    // changed.
    EnginePart<SealedWatches> sealed_watches;
    // How deep each thread is inside the memory write path's door.
    PerThread<int> memory_door_depth;
    // How deep each thread is inside the memory lock.
    PerThread<int> memory_lock_depth;
    // The setup run each thread is inside, which lets a first row start an empty record.
    EnginePart<SetupRuns> setup_runs;
    // The write scope a test put in place of the store's own.
    EnginePart<InstalledWriteScope> write_scope;
    // Who is told of each memory write once it is sealed.
    EnginePart<memory::MemoryListener> memory_listener;
    // The writer words whose removal row, left without its saved head, a later pass may finish:
    // empty at start; the tour adds its word when it is loaded, before other threads start.
    std::set<std::string> removal_authors;
    // The guard records as parsed from their sealed copies, and their manifests as checked.
    EnginePart<guard::ParsedCopies> parsed_copies;
    EnginePart<guard::CheckedManifestsByPath> checked_manifests;
    // The programs the guard watches, as their last full pass found them.
    EnginePart<guard::ManifestCache> manifests;
    // How many engine files and sealed copies were read whole, for tests and benchmarks that
    // must show a look read nothing.
    std::atomic<std::uint64_t> whole_reads{0};
    // A test's stand-in for a bug of ours, raised inside the store check's quick look, which
    // lives through the failures it expects and leaves them to the full check. Empty in every
    // program.
    std::function<void()> quick_check_fault;
    // The scope lines as last rendered, with the rows and pins they were rendered from.
    EnginePart<scope::ScopeCache> scope_lines;
  };
  Kept& kept() { return kept_; }

 private:
  EngineFolder folder_;
  EngineSettings settings_;
  Kept kept_;
};

// The engine as the program's entry found it: its engine, or none with why its folder could not
// be found.
struct FoundEngine {
  Engine* engine = nullptr;
  std::string why;
};

}  // namespace desktop
