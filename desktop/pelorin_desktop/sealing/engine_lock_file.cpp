#include "desktop/pelorin_desktop/sealing/engine_lock_file.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/sealing/store_busy.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

constexpr std::size_t RECORD_CAP = 512;

// The record's file, made in the lock folder only when that folder is there; taken away when
// the hold ends. A record that cannot be written never fails the lock.
class HolderRecordFile {
 public:
  explicit HolderRecordFile(const std::filesystem::path& lock_file) {
    try {
      const std::filesystem::path file = engine_lock_holder_file(lock_file);
      const std::optional<seal::FileStatus> folder = seal::look(file.parent_path());
      if (!folder || seal::is_link_status(*folder) || folder->type != seal::EntryType::directory) return;
      // A record left by a holder that crashed is stale: it goes, and a new one is made.
      seal::remove_file_entry(file);
      seal::UniqueFd fd = seal::open_new(file, 0600);
      file_ = file;
      const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      // Only a note for waiters: it need not outlast a crash, so it is not synced.
      seal::write_all(fd.get(), seal::holder_record_text(seal::process_number(), seal::current_role(), now));
    } catch (const std::exception&) {
      // Left out; the lock is held all the same.
    }
  }
  ~HolderRecordFile() {
    if (!file_.empty()) seal::remove_file_entry(file_);
  }
  HolderRecordFile(const HolderRecordFile&) = delete;
  HolderRecordFile& operator=(const HolderRecordFile&) = delete;

 private:
  std::filesystem::path file_;
};

class Held : public EngineLockHold {
 public:
  Held(seal::FileLock lock, const std::filesystem::path& lock_file) : lock_(std::move(lock)), record_(lock_file) {}
  // The record goes first, then the lock.
  ~Held() override = default;

 private:
  seal::FileLock lock_;
  HolderRecordFile record_;
};

std::optional<seal::HolderRecord> read_record(const std::filesystem::path& lock_file) {
  try {
    seal::UniqueFd fd = seal::open_to_read_if_there(engine_lock_holder_file(lock_file));
    if (!fd || seal::status_of(fd.get()).type != seal::EntryType::regular) return std::nullopt;
    return seal::parse_holder_record(seal::read_at_most(fd.get(), RECORD_CAP));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::filesystem::path engine_lock_holder_file(const std::filesystem::path& lock_file) {
  return seal::locks_folder() / (seal::sha256_hex(seal::real_path(lock_file).string()) + seal::HOLDER_SUFFIX);
}

std::unique_ptr<EngineLockHold> hold_engine_lock(const std::filesystem::path& lock_file, double seconds) {
  const std::string name = lock_file.filename().string();
  try {
    seal::FileLock lock = seal::exclusive(lock_file, seal::LockOptions{.timeout = seconds});
    return std::make_unique<Held>(std::move(lock), lock_file);
  } catch (const seal::LockTimeout&) {
    const std::string who = holder_named(read_record(lock_file));
    throw EngineLockBusy(
        "could not lock " + name + ": " + who + " held it for more than " + shortest_seconds(seconds) + " seconds",
        who);
  } catch (const seal::LockFolderUnusable& e) {
    system_failure("could not lock " + name + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    refuse(e.what());
  } catch (const std::system_error& e) {
    system_failure("could not lock " + name + ": " + seal::error_text(e.code()));
  }
}

}  // namespace desktop
