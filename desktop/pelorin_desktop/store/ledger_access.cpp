#include "desktop/pelorin_desktop/store/ledger_access.h"

#include <mutex>
#include <optional>

#include "desktop/pelorin_desktop/store/engine_store.h"

namespace desktop {

// The write scope a test installed over a store of its own, or none.
struct InstalledWriteScope {
  std::mutex lock;
  WritingScope scope;
};

namespace {

// The engine store under the write scope's hold. The head is read once per state of the hold:
// again after a row is appended, the tail mended or the kept leaves forgotten; asked again
// with none of those between (the seal's checks ask it one after the other), it is the head
// read then, as nothing else writes the ledger while the store's lock is held. For the same
// reason a tail mended once is mended again only after a row was appended, and the head after
// this hold's own append, once the ledger was read whole under it, is the kept leaves with the
// row added (the store keeps them so), read again only when the ledger is not exactly as long.
class EngineLedger : public LedgerAccess {
 public:
  EngineLedger(seal::Store& store, const seal::Store::Hold& hold) : store_(store), hold_(hold) {}
  seal::Head head() override {
    if (!head_ && read_whole_ && appended_) head_ = seal::StoreReads(store_).head_as_read(hold_);
    if (!head_) {
      head_ = store_.head(hold_);
      read_whole_ = true;
      appended_ = false;
    }
    return *head_;
  }
  void mend_tail() override {
    if (mended_) return;
    head_.reset();
    store_.mend_tail(hold_);
    mended_ = true;
  }
  std::optional<nlohmann::json> tip() override { return store_.tip(); }
  std::vector<nlohmann::json> rows() override { return store_.rows(); }
  void put(const std::string& path, std::string_view bytes) override { store_.put(hold_, path, bytes); }
  void keep_version_of(const std::string& path) override { store_.keep_version_of(hold_, path); }
  nlohmann::json note_row(const std::string& path, std::string_view bytes, const nlohmann::json& extra) override {
    return store_.note_row(path, bytes, seal::KIND_WRITE, extra);
  }
  nlohmann::json append(const nlohmann::json& row) override {
    head_.reset();
    mended_ = false;
    appended_ = true;
    return store_.append(hold_, row);
  }
  std::string now_ts() override { return store_.now_ts(); }
  void forget_kept() override {
    // The leaves are hashed again against the ledger's bytes at the next read and rebuilt
    // when the ledger was cut; the first-row decisions are dropped here.
    head_.reset();
    mended_ = false;
    read_whole_ = false;
    store_.forget_decisions();
  }
  std::string set_aside_first_row(const seal::FirstRowCut& cut) override {
    return store_.set_aside_first_row(hold_, cut);
  }
  void set_aside_leftover(const std::string& path) override { store_.set_aside_leftover(hold_, path); }

 private:
  seal::Store& store_;
  const seal::Store::Hold& hold_;
  std::optional<seal::Head> head_;
  bool mended_ = false;
  // Whether the ledger was read whole under this hold, and a row appended since.
  bool read_whole_ = false;
  bool appended_ = false;
};

}  // namespace

void install_write_scope(Engine& engine, WritingScope scope) {
  InstalledWriteScope& installed = engine.kept().write_scope.get();
  const std::lock_guard<std::mutex> held(installed.lock);
  installed.scope = std::move(scope);
}

void with_writing(Engine& engine, const std::function<void(LedgerAccess&)>& f) {
  WritingScope scope;
  {
    InstalledWriteScope& installed = engine.kept().write_scope.get();
    const std::lock_guard<std::mutex> held(installed.lock);
    scope = installed.scope;
  }
  if (scope) {
    scope(engine, f);
    return;
  }
  WriteScope writing(engine);
  EngineLedger ledger(writing.store(), writing.hold());
  f(ledger);
}

}  // namespace desktop
