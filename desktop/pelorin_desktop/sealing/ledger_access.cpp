/*
 * Gives callers a ledger to write through for the length of one function call. with_writing uses
 * the installed scope if there is one; otherwise it opens the engine's own write scope and wraps
 * its store in EngineLedger, which passes the hold along to the store calls that take it.
 */
#include "desktop/pelorin_desktop/sealing/ledger_access.h"

#include <mutex>

#include "desktop/pelorin_desktop/sealing/engine_store.h"

namespace desktop {
namespace {

// Guards the installed scope, which is shared by the whole process.
std::mutex scope_lock;
WritingScope& installed_scope() {
  static WritingScope scope;
  return scope;
}

// The engine store under the write scope's hold.
class EngineLedger : public LedgerAccess {
 public:
  // Keeps references only, so the store and the hold must outlive this object.
  EngineLedger(seal::Store& store, const seal::Store::Hold& hold) : store_(store), hold_(hold) {}
  seal::Head head() override { return store_.head(hold_); }
  void mend_tail() override { store_.mend_tail(hold_); }
  std::optional<nlohmann::json> tip() override { return store_.tip(); }
  std::vector<nlohmann::json> rows() override { return store_.rows(); }
  void put(const std::string& path, std::string_view bytes) override { store_.put(hold_, path, bytes); }
  void keep_version_of(const std::string& path) override { store_.keep_version_of(hold_, path); }
  nlohmann::json note_row(const std::string& path, std::string_view bytes, const nlohmann::json& extra) override {
    return store_.note_row(path, bytes, seal::KIND_WRITE, extra);
  }
  nlohmann::json append(const nlohmann::json& row) override { return store_.append(hold_, row); }
  std::string now_ts() override { return store_.now_ts(); }
  void forget_kept() override {
    // The leaves are hashed again against the ledger's bytes at the next read and rebuilt
    // when the ledger was cut; the first-row decisions are dropped here.
    store_.forget_decisions();
  }

 private:
  seal::Store& store_;
  const seal::Store::Hold& hold_;
};

}  // namespace

void install_write_scope(WritingScope scope) {
  const std::lock_guard<std::mutex> held(scope_lock);
  installed_scope() = std::move(scope);
}

void with_writing(const std::filesystem::path& root, const std::function<void(LedgerAccess&)>& f) {
  // Copied under the lock and run after it is let go, so a scope may itself call with_writing or
  // install another without a deadlock.
  WritingScope scope;
  {
    const std::lock_guard<std::mutex> held(scope_lock);
    scope = installed_scope();
  }
  if (scope) {
    scope(root, f);
    return;
  }
  // Declared before the ledger so that it is destroyed after it, also when f throws.
  WriteScope writing(root);
  EngineLedger ledger(writing.store(), writing.hold());
  f(ledger);
}

}  // namespace desktop
