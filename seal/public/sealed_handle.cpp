// The public notes adapter: a handle over the library's own, writing through a public Store.
#include "seal/notes/sealed.h"
#include "seal/public/front_door.h"

namespace seal {

// The adapter is built first because the Store made after it borrows the store that adapter holds,
// so calls through either reach one store with one clock, lock wait and set of kept leaves. Each
// operation below goes to the adapter inside guarded.
Sealed::Sealed(const std::filesystem::path& root, const std::filesystem::path& notes, StoreOptions options) {
  guarded([&] {
    inner_ = std::make_unique<SealedNotes>(core_for(root, options), notes);
    store_.reset(new Store(*inner_->store));
    return 0;
  });
}
// Defined here, where SealedNotes is a complete type that can be deleted. store_ is declared last
// and so goes first, before the adapter it borrows from.
Sealed::~Sealed() = default;
Sealed::Sealed(Sealed&&) noexcept = default;
Sealed& Sealed::operator=(Sealed&&) noexcept = default;

Store& Sealed::store() { return *store_; }

std::optional<Row> Sealed::write(std::string_view path, std::string_view text, bool new_only) {
  return guarded([&] { return inner_->write(path, text, new_only); });
}
std::optional<Row> Sealed::correct(std::string_view path, std::string_view text, std::string_view reason,
                                   bool put_back) {
  return guarded([&] { return inner_->correct(path, text, reason, put_back); });
}
Row Sealed::remove(std::string_view path, std::string_view reason) {
  return guarded([&] { return inner_->remove(path, reason); });
}
std::vector<Row> Sealed::adopt(const std::optional<std::string>& ns, const std::optional<std::string>& reason) {
  // The arguments come as ns, then reason, while AdoptOptions lists reason first; naming the
  // fields keeps the two strings from changing places.
  return guarded([&] { return inner_->adopt(AdoptOptions{.reason = reason, .namespace_name = ns}); });
}
Sealed::SyncResult Sealed::sync(const std::optional<std::string>& reason,
                                const std::optional<std::vector<std::string>>& paths) {
  return guarded([&] {
    // Within this class the bare name SyncResult means the nested type, so the library's own
    // result needs seal:: in front.
    seal::SyncResult done = inner_->sync(reason, paths);
    return SyncResult{.changes = std::move(done.changes), .rows = std::move(done.rows)};
  });
}

}  // namespace seal
