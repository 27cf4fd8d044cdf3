#pragma once
// A simulated power cut over the file layer. It watches every change the library makes
// through the layer and remembers what the disk would hold: a file's bytes as of its last
// sync, and a rename only once its folder was synced. At the cut it puts the files back that
// way, as the disk would after the page cache was lost, and from then on every change through
// the layer fails, as in a process that is no longer running.
//
// Changes made around the layer (none in the store's write path but the quarantine move) are
// not seen.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "seal/platform/file_io.h"

namespace seal::testing {

struct PowerCut : std::runtime_error {
  PowerCut() : std::runtime_error("the power was cut") {}
};

class PowerCutLayer : public FileWatch {
 public:
  // The power fails just before the cut_at-th change or sync (counting from 1); none: never.
  explicit PowerCutLayer(std::optional<int> cut_at) : cut_at_(cut_at) { before_ = watch_files(this); }
  ~PowerCutLayer() override { watch_files(before_); }
  PowerCutLayer(const PowerCutLayer&) = delete;
  PowerCutLayer& operator=(const PowerCutLayer&) = delete;

  // The power fails just before the n-th change or sync from now on (counting from 1).
  void cut_after(int n) { cut_at_ = steps_ + n; }
  int steps() const { return steps_; }
  bool cut() const { return cut_; }

  void changing(int fd) override {
    step();
    const auto id = identity(fd);
    if (dirty_.count(id) != 0) return;
    const std::filesystem::path path = path_of(fd);
    dirty_[id] = Unsynced{path, std::filesystem::exists(path) ? read(path) : std::string()};
  }
  void synced(int fd) override {
    step();
    dirty_.erase(identity(fd));
  }
  void renaming(const std::filesystem::path& from, const std::filesystem::path& to) override {
    step();
    std::optional<std::string> replaced;
    if (std::filesystem::is_regular_file(to)) replaced = read(to);
    renames_.push_back({from, to, replaced});
    // A file's unsynced bytes go with it: the power cut finds them wherever it now stands.
    for (auto& [id, file] : dirty_)
      if (file.path == from) file.path = to;
  }
  void folder_synced(const std::filesystem::path& folder) override {
    step();
    std::erase_if(renames_, [&](const Rename& r) { return r.to.parent_path() == folder; });
  }
  // A process that is no longer running removes nothing. Failed, never thrown: removals run in
  // destructors too.
  int removing(const std::filesystem::path&) override { return cut_ ? EIO : 0; }

 private:
  struct Unsynced {
    std::filesystem::path path;  // where the file stands now, by the renames made since it was changed
    std::string bytes;           // what it held on disk then
  };
  struct Rename {
    std::filesystem::path from, to;
    std::optional<std::string> replaced;
  };

  void step() {
    if (cut_) throw PowerCut();
    ++steps_;
    if (cut_at_ && steps_ == *cut_at_) {
      power_fails();
      throw PowerCut();
    }
  }

  // The disk as it was last synced: renames no folder sync made last are undone, newest
  // first, then every file changed since its last sync gets its synced bytes back.
  void power_fails() {
    cut_ = true;
    for (auto r = renames_.rbegin(); r != renames_.rend(); ++r) {
      std::error_code ec;
      std::filesystem::rename(r->to, r->from, ec);
      if (r->replaced) write(r->to, *r->replaced);
    }
    for (const auto& [id, file] : dirty_) {
      std::filesystem::path now = file.path;
      for (auto r = renames_.rbegin(); r != renames_.rend(); ++r)
        if (r->to == now) now = r->from;
      if (std::filesystem::exists(now)) write(now, file.bytes);
    }
  }

  static std::pair<dev_t, ino_t> identity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("fstat");
    return {st.st_dev, st.st_ino};
  }
  static std::filesystem::path path_of(int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::optional<int> cut_at_;
  FileWatch* before_ = nullptr;
  int steps_ = 0;
  bool cut_ = false;
  std::map<std::pair<dev_t, ino_t>, Unsynced> dirty_;
  std::vector<Rename> renames_;
};

}  // namespace seal::testing
