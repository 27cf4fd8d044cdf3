#include "desktop/pelorin_desktop/sealing/ledger_access.h"

#include <mutex>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {
namespace {

std::mutex scope_lock;
WriteScope& installed_scope() {
  static WriteScope scope;
  return scope;
}

}  // namespace

void install_write_scope(WriteScope scope) {
  const std::lock_guard<std::mutex> held(scope_lock);
  installed_scope() = std::move(scope);
}

void with_writing(const std::filesystem::path& root, const std::function<void(LedgerAccess&)>& f) {
  WriteScope scope;
  {
    const std::lock_guard<std::mutex> held(scope_lock);
    scope = installed_scope();
  }
  if (!scope) refuse("nothing was sealed: this program has no way yet to write the engine store");
  scope(root, f);
}

}  // namespace desktop
