#include "desktop/pelorin_desktop/store/engine_store.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/store/config_namespace.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "desktop/pelorin_desktop/store/sealed_watch.h"

namespace desktop {

// One store object kept on the engine's store folder, made at its first use: an engine is one
// folder.
class KeptStore {
 public:
  seal::Store& take(const std::filesystem::path& folder) {
    if (!store_) {
      // No settings handed in: the library reads nothing from the environment for it.
      store_ = std::make_unique<seal::Store>(folder);
      ++made_;
    }
    return *store_;
  }

  std::uint64_t made() const { return made_; }

 private:
  std::unique_ptr<seal::Store> store_;
  std::uint64_t made_ = 0;
};

// The read lent to the next seal, with the ledger's identity it stands for.
struct LentForWrite {
  seal::LentRead read;
  seal::FileIdentity ledger;
};

struct EngineStores {
  std::mutex verify_lock;  // guards verify, whose stores are used under the process verify lock
  KeptStore verify;
  // Used under the process write lock only.
  KeptStore write;
  std::optional<LentForWrite> lent;
};

namespace {

// The lent read for root's store, taken out of its slot: given to the write store when the
// ledger still has the identity it was lent with, else dropped.
void take_lent(Engine& engine, seal::Store& store) {
  std::optional<LentForWrite>& slot = engine.kept().stores.get().lent;
  if (!slot) return;
  LentForWrite lent = std::move(*slot);
  slot.reset();
  try {
    const std::optional<seal::FileIdentity> now = seal::identity_at(engine.root() / std::filesystem::path(LEDGER));
    if (now && *now == lent.ledger) seal::StoreReads(store).take_read(std::move(lent.read));
  } catch (...) {
    caught_expected();
    // The write scope reads the ledger itself.
  }
}

bool ledger_is_plain(Engine& engine) {
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(engine.root() / std::filesystem::path(LEDGER), ec);
  return !ec && look && look->kind == EntryLook::Kind::plain;
}

}  // namespace

std::filesystem::path store_folder(Engine& engine) { return engine.root() / SEALED; }

std::unique_ptr<seal::Store> fresh_store(Engine& engine) {
  return std::make_unique<seal::Store>(store_folder(engine),
                                       seal::StoreOptions{.namespace_given = config_namespace(engine)});
}

seal::Store& kept_verify_store(Engine& engine) {
  EngineStores& stores = engine.kept().stores.get();
  std::lock_guard<std::mutex> hold(stores.verify_lock);
  seal::Store& store = stores.verify.take(store_folder(engine));
  store.set_lock_timeout(engine.settings().lock_wait);
  return store;
}

std::uint64_t verify_stores_made(Engine& engine) {
  EngineStores& stores = engine.kept().stores.get();
  std::lock_guard<std::mutex> hold(stores.verify_lock);
  return stores.verify.made();
}

seal::Store& kept_write_store(Engine& engine) {
  seal::Store& store = engine.kept().stores.get().write.take(store_folder(engine));
  store.set_lock_timeout(engine.settings().lock_wait);
  return store;
}

void warm(Engine& engine) {
  if (!ledger_is_plain(engine) || ledger_link_problem(engine)) return;
  {
    ProcessVerifyLock verifying(engine);
    seal::StoreReads(kept_verify_store(engine)).warm();
  }
  ProcessWriteLock writing(engine);
  seal::StoreReads(kept_write_store(engine)).warm();
}

void warm_for_check(Engine& engine) {
  if (!ledger_is_plain(engine) || ledger_link_problem(engine)) return;
  ProcessVerifyLock verifying(engine);
  seal::StoreReads(kept_verify_store(engine)).warm();
}

void lend_to_write(Engine& engine, seal::LentRead read, const seal::FileIdentity& ledger) {
  ProcessWriteLock writing(engine);
  engine.kept().stores.get().lent = LentForWrite{std::move(read), ledger};
}

bool lent_for_write(Engine& engine) {
  ProcessWriteLock writing(engine);
  const std::optional<LentForWrite>& lent = engine.kept().stores.get().lent;
  return lent.has_value();
}

LeavesFed leaves_fed(seal::Store& store) {
  const seal::StoreReads::ReadCounts counts = seal::StoreReads(store).read_counts();
  return {counts.rebuilds, counts.lines};
}

WriteScope::WriteScope(Engine& engine) : write_lock_(engine), store_(&kept_write_store(engine)) {
  if (!ledger_link_problem(engine)) {
    take_lent(engine, *store_);
    seal::StoreReads(*store_).warm();
  }
  store_->set_namespace_given(config_namespace(engine));
  store_->forget_decisions();
  hold_.emplace(store_->locked());
}

WriteScope::~WriteScope() { hold_.reset(); }

namespace {

// The caller holds the process verify lock; held: its hold of the store's lock, else none.
seal::Problems verify_kept(Engine& engine, seal::Store& store, const seal::Store::Hold* held, bool quick,
                           const VerifyCache::Clocks& clocks) {
  const WatchedStore watched{store, held};
  const auto verify = [&] { return seal_verify(watched); };
  if (!engine.settings().keeps_answers) return verify();
  // Where the system reports every change under sealed/notes/, a check verifies the rows and
  // opens only the files those reports name or whose rows moved: cheaper than the
  // fingerprint, which reads every byte.
  if (std::optional<seal::Problems> problems = watched_verify(engine, watched, clocks.monotonic.now())) {
    return *problems;
  }
  return engine.kept().verify_answers.get().answer(store_folder(engine), quick, verify, clocks);
}

}  // namespace

seal::Problems engine_verify(Engine& engine, bool quick, const VerifyCache::Clocks& clocks) {
  ProcessVerifyLock verifying(engine);
  return verify_kept(engine, kept_verify_store(engine), nullptr, quick, clocks);
}

seal::Problems engine_verify_held(Engine& engine, seal::Store& store, const seal::Store::Hold& hold, bool quick,
                                  const VerifyCache::Clocks& clocks) {
  if (!holds_verify_lock(engine))
    throw std::logic_error("the engine store was verified without the process verify lock");
  return verify_kept(engine, store, &hold, quick, clocks);
}

}  // namespace desktop
