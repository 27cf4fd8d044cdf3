#pragma once
// A check's own temporary folder "pelorin-selftest-…": every store made inside it keeps its
// lock file inside it while it lives, and the folder goes with all it holds when it ends.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/setup_report.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "seal/platform/temporary_folder.h"
#include "seal/public/kept_locks.h"

namespace desktop::self_testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::filesystem::path& temp);
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  seal::TemporaryFolder folder_;
  // Let go before the folder is removed.
  seal::KeptLocks locks_;
};

// An engine on a folder inside a scratch folder, the tour loaded as the program's entry does.
class ScratchEngine : public Engine {
 public:
  explicit ScratchEngine(const std::filesystem::path& root);
};

// Setup with the self-test's names, the always-held files and, when given, the backup folder.
SetupReport set_up(Engine& engine, const std::optional<std::filesystem::path>& backup = std::nullopt,
                   const std::optional<std::filesystem::path>& home = std::nullopt);

// The engine folder's own judgement, as a command beside no watcher finds it.
Status folder_light(Engine& engine);

// A file's bytes (empty when it cannot be read), and a file written whole, its folders made;
// raises CheckFailed when it cannot be written.
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// Raises CheckFailed with the sentence unless holds.
void expect(bool holds, const std::string& sentence);

}  // namespace desktop::self_testing
