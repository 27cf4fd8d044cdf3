/*
 * Both digests start from one walk that turns the store folder into a flat list of entries, each
 * with its kind, relative path and the look taken while listing. The list's order is fixed, and
 * each entry is written into one byte string whose SHA-256 is the answer. The fingerprint also
 * opens every plain file and hashes its content, on several threads when there is enough to read,
 * while the look digest uses the walk's looks alone. Nothing is kept between calls, and a failure
 * at any step gives none instead of a digest of part of the store.
 */
#include "desktop/pelorin_desktop/store/store_fingerprint.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "seal/platform/usable_cores.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

struct StoreEntry {
  bool folder = false;
  std::string rel;
  EntryLook look;
};

// The folder's entries, depth first: each folder's entries in code-point order, then each of
// its subfolders in turn. False when something there is a link or neither file nor folder, or
// a folder cannot be listed.
bool collect(const OpenFolder& folder, std::string& prefix, std::vector<StoreEntry>& out) {
  std::error_code ec;
  std::vector<std::string> names = folder.names(ec);
  if (ec) return false;
  // A folder may be listed in any order; unsorted names could give one unchanged store two
  // different digests.
  std::sort(names.begin(), names.end());
  const std::size_t first = out.size();
  for (std::string& name : names) {
    std::optional<EntryLook> look = folder.look(name.c_str(), ec);
    if (ec) return false;
    if (!look) continue;  // gone since the listing; the second fingerprint sees the change
    if (is_link_look(*look)) return false;
    if (look->kind != EntryLook::Kind::folder && look->kind != EntryLook::Kind::plain) return false;
    out.push_back({look->kind == EntryLook::Kind::folder, prefix + name, *look});
  }
  const std::size_t last = out.size();
  // Only this folder's own entries, first to last, are gone through, since each recursion appends
  // to out. With folder a and file b at the top, the range is 0 to 2; a/x lands at 2 and is left
  // to the inner call. Indexes stay good when out reallocates.
  for (std::size_t i = first; i < last; ++i) {
    if (!out[i].folder) continue;
    std::string name = out[i].rel.substr(prefix.size());
    OpenFolder sub = folder.sub(name, ec);
    if (!sub) return false;
    // prefix is one string shared by the whole recursion, so it is cut back even after a failed
    // call: "notes/" becomes "notes/a/" and then "notes/" again.
    const std::size_t before = prefix.size();
    prefix += name;
    prefix += '/';
    const bool fine = collect(sub, prefix, out);
    prefix.resize(before);
    if (!fine) return false;
  }
  return true;
}

std::optional<std::vector<StoreEntry>> entries_of(const std::filesystem::path& sealed) {
  std::error_code ec;
  std::optional<EntryLook> top = look_at(sealed, ec);
  if (ec || !top || is_link_look(*top) || top->kind != EntryLook::Kind::folder) return std::nullopt;
  OpenFolder folder = OpenFolder::at(sealed, ec);
  if (!folder) return std::nullopt;
  std::vector<StoreEntry> entries;
  std::string prefix;
  if (!collect(folder, prefix, entries)) return std::nullopt;
  return entries;
}

// Always eight bytes, lowest first, so numbers need no separator: 258 gives 2, 1 and six zeros.
void put_number(std::string& into, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) into += static_cast<char>((n >> (8 * i)) & 0xff);
}

void put_entry(std::string& into, const StoreEntry& entry) {
  into += entry.folder ? 'D' : 'F';
  put_number(into, entry.rel.size());
  into += entry.rel;
}

// Bytes hashed at a time: the store's files, the ledger among them, are hashed in pieces, never
// held whole.
constexpr std::size_t DIGEST_PIECE = std::size_t{1} << 20;

// The SHA-256 of one file's content, read never through a link; none when it cannot be read.
std::optional<std::string> content_digest(const std::filesystem::path& path, std::string& buffer) {
  std::error_code ec;
  ReadHandle file = ReadHandle::open(path, ec);
  if (!file) return std::nullopt;
  // The open file is looked at, not its path, so the check holds for the very object read even if
  // the name was given to another since the walk.
  const EntryLook opened = look_open(file.fd(), ec);
  if (ec || opened.kind != EntryLook::Kind::plain) return std::nullopt;
  buffer.resize(DIGEST_PIECE);
  seal::Sha256Pieces digest;
  for (std::int64_t at = 0;;) {
    // A read may return less than a full piece, so the offset moves by what came; only zero bytes
    // end the file.
    const std::size_t got = file.read_at(at, buffer.data(), buffer.size(), ec);
    if (ec) return std::nullopt;
    if (got == 0) break;
    digest.update(buffer.data(), got);
    at += static_cast<std::int64_t>(got);
  }
  return digest.hex_digest();
}

}  // namespace

std::optional<std::string> store_fingerprint(const std::filesystem::path& sealed, int threads) {
  std::optional<std::vector<StoreEntry>> entries = entries_of(sealed);
  if (!entries) return std::nullopt;

  std::vector<const StoreEntry*> files;
  std::uint64_t bytes = 0;
  for (const StoreEntry& entry : *entries) {
    if (!entry.folder) {
      files.push_back(&entry);
      bytes += static_cast<std::uint64_t>(entry.look.size);
    }
  }
  std::vector<std::optional<std::string>> digests(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto hash_some = [&] {
    std::string buffer;
    // fetch_add gives each index to one worker, so no two write the same slot of digests and no
    // lock is needed. A failure stops the others from taking more files.
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < files.size();) {
      digests[i] = content_digest(sealed / files[i]->rel, buffer);
      if (!digests[i]) failed.store(true);
    }
  };
  // Threads pay for themselves only over a few megabytes.
  int workers = threads > 0 ? threads : seal::usable_cores();
  // This overrules the caller's threads too: 4 threads over 3 MiB become 1.
  if (bytes < (8u << 20)) workers = 1;
  // No more workers than files, but at least one: 8 cores and 3 files make 3, two helpers and the
  // calling thread.
  workers = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(workers), std::max<std::size_t>(files.size(), 1)));
  std::vector<std::thread> helpers;
  for (int i = 1; i < workers; ++i) helpers.emplace_back(hash_some);
  hash_some();
  for (std::thread& helper : helpers) helper.join();
  if (failed.load()) return std::nullopt;

  std::string input;
  input.reserve(entries->size() * 96);
  // Counts files only, in the order files was filled, so each digest meets its own path.
  std::size_t file = 0;
  for (const StoreEntry& entry : *entries) {
    put_entry(input, entry);
    if (!entry.folder) input += *digests[file++];
  }
  return seal::sha256_hex(input);
}

std::optional<std::string> store_look_digest(const std::filesystem::path& sealed, std::int64_t now_ns) {
  std::optional<std::vector<StoreEntry>> entries = entries_of(sealed);
  if (!entries) return std::nullopt;
  const std::int64_t racy = now_ns - RACY_NS;
  std::string input;
  input.reserve(entries->size() * 80);
  for (const StoreEntry& entry : *entries) {
    put_entry(input, entry);
    if (entry.folder) continue;
    // A file touched this recently could change again without its times moving, so its look proves
    // nothing.
    if (entry.look.modified_ns >= racy || entry.look.changed_ns >= racy) return std::nullopt;
    put_number(input, static_cast<std::uint64_t>(entry.look.size));
    put_number(input, static_cast<std::uint64_t>(entry.look.modified_ns));
    put_number(input, entry.look.file_id);
    put_number(input, static_cast<std::uint64_t>(entry.look.changed_ns));
  }
  return seal::sha256_hex(input);
}

}  // namespace desktop
