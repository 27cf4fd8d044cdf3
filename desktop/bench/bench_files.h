#pragma once
// The bare file writes the sealing benchmarks measure their floors with.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace desktop_bench {

// Every path under root, folders and files, in the order a recursive listing gives them.
std::vector<std::filesystem::path> entries_under(const std::filesystem::path& root);

// One status of each path, never following a link (lstat): the least a look at every entry of a
// folder costs. Answers how many are plain files.
std::size_t status_of_each(const std::vector<std::filesystem::path>& entries);

// Writes bytes to a new "{target}.tmp", syncs it and moves it over target: the least any crash-safe
// replace of one file costs.
void write_renamed(const std::filesystem::path& target, const std::string& bytes);

// What one seal of a small file cannot do without, in a folder holding sealed/notes: the pending
// marker written, the copy written and its folder synced, a row appended and synced, the saved
// head written, the marker removed and the folder synced. With keep_old (the folder then holds
// sealed/versions too), the copy's old bytes are first written to versions/ and that folder
// synced, as a seal that replaces a copy must. With marker_synced, the folder is also synced
// right after the marker's rename, as the seal's own order does before it touches the store.
void one_seal_floor(const std::filesystem::path& root, const std::string& bytes, bool keep_old = false,
                    bool marker_synced = false);

// A new folder in memory where the system has a memory folder (/dev/shm), else under the
// temporary folder, its name starting with prefix: a store filled with many rows, each sealed
// with its own syncs, would take the better part of an hour on a disk.
std::filesystem::path memory_folder(const std::string& prefix);

// Fills the store folder through the seal store's own write steps: each note put through a fresh
// temporary file and a thousand rows appended with one sync, row i a write of the note
// "notes/note-{i % files}.md" holding bytes(i), by the watcher. The head is saved beside the
// store by the caller.
void fill_store(const std::filesystem::path& store_folder, int rows, int files,
                const std::function<std::string(int row)>& bytes);

// Reads and hashes (SHA-256) once every engine file under the engine folder, leaving out the
// store and the jobs folder: the least a check that every file matches must read. How many
// files were hashed.
std::size_t hash_engine_files(const std::filesystem::path& engine);

// Writes every file's pending bytes to the disk and waits for it: a set-up's many writes are
// then not written back in the middle of the runs timed after it.
void write_back_all();

}  // namespace desktop_bench
