#include "seal/public/kept_locks.h"

#include "seal/public/front_door.h"
#include "seal/store/lock_folders.h"

namespace seal {

KeptLocks::KeptLocks(const std::filesystem::path& folder)
    : kept_(guarded([&] { return std::make_unique<LocksKeptIn>(folder); })) {}
KeptLocks::~KeptLocks() = default;
const std::filesystem::path& KeptLocks::folder() const { return kept_->folder(); }

}  // namespace seal
