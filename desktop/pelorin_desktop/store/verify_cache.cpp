#include "desktop/pelorin_desktop/store/verify_cache.h"

#include <algorithm>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/store/store_fingerprint.h"

namespace desktop {
namespace {

class SteadyClock : public MonotonicClock {
 public:
  MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
};

std::int64_t wall_ns(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
}

bool folder_there(const std::filesystem::path& sealed) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::symlink_status(sealed, ec)) && !ec;
}

// The ledger's size, never through a link; none when it is not a plain file there.
std::optional<std::uintmax_t> ledger_size(const std::filesystem::path& sealed) {
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(sealed / std::filesystem::path(LEDGER).filename(), ec);
  if (ec || !look || look->kind != EntryLook::Kind::plain) return std::nullopt;
  return static_cast<std::uintmax_t>(look->size);
}

}  // namespace

const MonotonicClock& steady_clock_source() {
  static const SteadyClock clock;
  return clock;
}

VerifyCache::Kept* VerifyCache::find(const std::string& folder) {
  auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.folder == folder; });
  return found == kept_.end() ? nullptr : &*found;
}

void VerifyCache::drop(const std::string& folder) {
  std::erase_if(kept_, [&](const Kept& k) { return k.folder == folder; });
}

seal::Problems VerifyCache::answer(const std::filesystem::path& sealed, bool quick,
                                   const std::function<seal::Problems()>& verify, const Clocks& clocks) {
  const std::string folder = std::filesystem::absolute(sealed).lexically_normal().string();
  const MonotonicTime start = clocks.monotonic.now();
  Kept* kept = find(folder);
  const bool fresh = kept != nullptr && start - kept->verified_at < std::chrono::seconds(VERIFY_FULL_SECONDS);
  const bool lately = kept != nullptr && start - kept->read_at < std::chrono::seconds(QUICK_SECONDS);

  std::optional<std::string> look;
  bool looked = false;
  if (quick && fresh && lately && kept->look) {
    look = store_look_digest(sealed, wall_ns(clocks.wall));
    looked = true;
    if (look && *look == *kept->look) return kept->problems;
  }

  // A ledger whose size moved since the kept answer was read is a store that changed: no
  // fingerprint could match, so none is taken, and the verify is the only read. What is kept
  // says only the size, for the next check to make the same choice.
  const std::optional<std::uintmax_t> ledger_now = ledger_size(sealed);
  if (kept != nullptr && kept->ledger_size != ledger_now) {
    const MonotonicTime verified_at = clocks.monotonic.now();
    drop(folder);
    if (!folder_there(sealed)) return {};
    seal::Problems problems = verify();
    keep(Kept{folder, std::nullopt, ledger_now, verified_at, problems, std::nullopt, verified_at});
    return problems;
  }

  if (!looked) look = store_look_digest(sealed, wall_ns(clocks.wall));
  const MonotonicTime read_at = clocks.monotonic.now();
  const std::optional<std::string> before = store_fingerprint(sealed);
  // The look digest is kept only while a second look agrees: a file written between the two
  // has no look to trust.
  auto steady_look = [&]() -> std::optional<std::string> {
    if (!look) return std::nullopt;
    std::optional<std::string> again = store_look_digest(sealed, wall_ns(clocks.wall));
    return again == look ? look : std::nullopt;
  };

  if (kept != nullptr && before && kept->fingerprint == before && fresh) {
    kept->read_at = read_at;
    kept->look = steady_look();
    return kept->problems;
  }

  const MonotonicTime verified_at = clocks.monotonic.now();
  if (!folder_there(sealed)) {
    drop(folder);
    return {};
  }
  seal::Problems problems = verify();
  const std::optional<std::string> after = store_fingerprint(sealed);
  drop(folder);
  if (before && after == before) keep(Kept{folder, *before, ledger_now, verified_at, problems, steady_look(), read_at});
  return problems;
}

void VerifyCache::keep(Kept kept) {
  kept_.push_back(std::move(kept));
  while (kept_.size() > static_cast<std::size_t>(STORES_KEPT)) kept_.erase(kept_.begin());
}

}  // namespace desktop
