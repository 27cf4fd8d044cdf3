#pragma once
// Where each file and folder the engine keeps lies: derived from the engine folder here, and
// nowhere else. An engine file is named by its relative path with forward slashes; its sealed
// copy lies under sealed/notes/ by the same path. The paths a seal or a check asks for on every
// call are made once, when the folder is named.
#include <filesystem>
#include <string_view>

namespace desktop {

class EngineFolder {
 public:
  explicit EngineFolder(std::filesystem::path root);

  // The engine folder itself.
  const std::filesystem::path& root() const { return root_; }

  // An engine file (or folder) by its relative path, and its sealed copy.
  std::filesystem::path file(std::string_view rel) const;
  std::filesystem::path sealed_copy(std::string_view rel) const;

  // The seal store: sealed/, its ledger and its notes.
  const std::filesystem::path& sealed() const { return sealed_; }
  const std::filesystem::path& ledger() const { return ledger_; }
  const std::filesystem::path& notes() const { return notes_; }

  // Beside the store: the saved head, the pending-seal marker (each with its temporary name),
  // the seal log and setup's mark.
  const std::filesystem::path& saved_head() const { return saved_head_; }
  std::filesystem::path saved_head_tmp() const;
  const std::filesystem::path& pending_marker() const { return pending_marker_; }
  std::filesystem::path pending_marker_tmp() const;
  const std::filesystem::path& seal_log() const { return seal_log_; }
  std::filesystem::path setup_mark() const;

  // engine.json.
  std::filesystem::path config() const;
  // The program's own state files: the jobs/ folder and one file in it by name.
  std::filesystem::path jobs() const;
  std::filesystem::path job_file(std::string_view name) const;
  // The memory lock, and the outside-read note with its temporary name.
  std::filesystem::path memory_lock() const;
  std::filesystem::path outside_read() const;
  std::filesystem::path outside_read_tmp() const;
  // The single-instance lock and the show request with its temporary name.
  std::filesystem::path app_lock() const;
  std::filesystem::path show_request() const;
  std::filesystem::path show_request_tmp() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path sealed_;
  std::filesystem::path ledger_;
  std::filesystem::path notes_;
  std::filesystem::path saved_head_;
  std::filesystem::path pending_marker_;
  std::filesystem::path seal_log_;
};

}  // namespace desktop
