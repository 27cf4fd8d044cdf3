#pragma once
// The notes folder adapter: seals a folder of notes an agent already writes, without changing
// how the agent writes it. The folder is always the store's own ROOT/notes. Each operation
// runs whole under the store's lock: it reads the ledger and the files once, applies every
// guard, and only then writes, so nothing changed outside the store is sealed without a
// reason (except what the first adoption finds).
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/problem.h"
#include "seal/core/problem_codes.h"
#include "seal/store/folder_names.h"
#include "seal/store/store.h"

namespace seal {

// The codes sync lists.
inline constexpr std::array<const char*, 4> SYNC_CODES = {codes::FILE_CHANGED, codes::FILE_MISSING,
                                                          codes::FILE_NOT_REMOVED, codes::NO_ROW};

struct AdoptOptions {
  std::optional<std::string> reason = std::nullopt;
  std::optional<std::string> namespace_name = std::nullopt;
  bool namespace_from_folder = false;
};

struct SyncResult {
  Problems changes;       // every change listed (after the paths given filtered them)
  std::vector<Row> rows;  // the rows written; none without a reason
};

class SealedNotes {
 public:
  // notes_dir must be ROOT/notes, given as any path that leads there once links are followed.
  SealedNotes(std::filesystem::path root, const std::filesystem::path& notes_dir, Clock clock = {});
  // The same over a store of the caller's own kind (one whose note rows carry more fields).
  SealedNotes(std::unique_ptr<StoreCore> own_store, const std::filesystem::path& notes_dir);

  std::unique_ptr<StoreCore> store;
  std::filesystem::path root;
  std::filesystem::path notes;
  // How the system names folder entries; tests hand in a simulated folder that ignores case.
  const FolderNames* names = &system_folder_names();

  // None when the text equals the note's newest row. new_only refuses any path with a row.
  std::optional<Row> write(std::string_view relpath, std::string_view text, bool new_only = false);
  // None when nothing would change. put_back off refuses to restore a file deleted outside.
  std::optional<Row> correct(std::string_view relpath, std::string_view text, std::string_view reason,
                             bool put_back = true);
  Row remove(std::string_view relpath, std::string_view reason);
  // The adopted rows, in order (possibly none).
  std::vector<Row> adopt(const AdoptOptions& options = {});
  // Without a reason: lists every change made outside the store and writes nothing. With
  // one: seals them all, or none.
  SyncResult sync(const std::optional<std::string>& reason = std::nullopt,
                  const std::optional<std::vector<std::string>>& paths = std::nullopt);
};

// The seal command line's write (no reason) and correct (with one) over a plain store: the
// row, or none when nothing was written.
std::optional<Row> write_unless_same(StoreCore& store, std::string_view path, std::string_view text,
                                     const std::optional<std::string>& reason = std::nullopt,
                                     const FolderNames& names = system_folder_names());

}  // namespace seal
