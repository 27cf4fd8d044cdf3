/*
 * Builds the folders the desktop benchmarks run on and performs the bare reads, status calls and
 * synced writes that their timings are held against. The write floor is composed from
 * write_renamed, folder syncs and one ledger append, in a fixed order. Filling a store goes
 * through seal::Store under its own hold instead, in batches.
 */
#include "desktop/bench/bench_files.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace desktop_bench {

std::size_t hash_engine_files(const std::filesystem::path& engine) {
  std::size_t files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(engine);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Only top-level folders of these names are left out; a deeper folder called "jobs" is still
    // hashed. The recursion must be switched off before the loop's ++it, which would otherwise
    // step inside.
    if (it.depth() == 0 && it->is_directory() && (name == "sealed" || name == "jobs")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string digest = seal::sha256_hex(bytes.str());
    benchmark::DoNotOptimize(digest);
    ++files;
  }
  return files;
}

std::vector<std::filesystem::path> entries_under(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> entries;
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root))
    entries.push_back(entry.path());
  return entries;
}

std::size_t status_of_each(const std::vector<std::filesystem::path>& entries) {
  std::size_t plain = 0;
  struct stat st {};
  for (const std::filesystem::path& path : entries) {
    // st is read only after lstat succeeds, so a path that has vanished counts as nothing rather
    // than reusing the previous entry's mode.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++plain;
  }
  return plain;
}

std::filesystem::path memory_folder(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
  // mkdtemp overwrites the six X characters in place, so it needs this writable string.
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  return std::filesystem::path(::mkdtemp(pattern.data()));
}

void fill_store(const std::filesystem::path& store_folder, int rows, int files,
                const std::function<std::string(int row)>& bytes) {
  seal::Store store(store_folder);
  int row = 0;
  while (row < rows) {
    // Each batch takes its own hold, covering both its puts and its append: 2,500 rows go in as
    // 1,000, 1,000 and 500. files must be above zero, since it divides row.
    const seal::Store::Hold hold = store.locked();
    std::vector<seal::Row> made;
    for (int i = 0; i < 1000 && row < rows; ++i, ++row) {
      const std::string rel = "notes/note-" + std::to_string(row % files) + ".md";
      const std::string text = bytes(row);
      store.put(hold, rel, text);
      made.push_back(store.note_row(rel, text, "write", {{"by", "watcher"}}));
    }
    store.append_all(hold, made);
  }
}

void write_renamed(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path tmp = target.string() + ".tmp";
  {
    // The inner scope closes the descriptor before the rename. The rename itself is not synced
    // here; that is left to the caller.
    seal::UniqueFd fd = seal::open_new(tmp, 0644);
    seal::write_all_and_sync(fd.get(), bytes);
  }
  std::filesystem::rename(tmp, target);
}

void one_seal_floor(const std::filesystem::path& root, const std::string& bytes, bool keep_old, bool marker_synced) {
  static const std::string row = std::string(300, 'r') + "\n";
  // Counts across calls, so each kept version gets a new name: old-1, then old-2.
  static int kept = 0;
  write_renamed(root / "seal_pending.json", "{\"v\": 1}\n");
  if (marker_synced) seal::sync_folder(root);
  if (keep_old) {
    write_renamed(root / "sealed/versions" / ("old-" + std::to_string(++kept)), bytes);
    seal::sync_folder(root / "sealed/versions");
  }
  write_renamed(root / "sealed/notes/notes.txt", bytes);
  seal::sync_folder(root / "sealed/notes");
  {
    seal::UniqueFd ledger = seal::open_to_append(root / "sealed/ledger.jsonl");
    seal::write_all_and_sync(ledger.get(), row);
  }
  write_renamed(root / "seal_head.json", "{\"v\": 1, \"size\": 1}\n");
  std::filesystem::remove(root / "seal_pending.json");
  // One sync covers both the head's rename and the marker's removal, as both happen in root.
  seal::sync_folder(root);
}

void write_back_all() { ::sync(); }

}  // namespace desktop_bench
