#include "desktop/pelorin_desktop/verdict/store_check_ahead.h"

#include <system_error>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/sealing/checked_head.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/sealing/store_check_once.h"

namespace desktop {

StoreCheckAhead::StoreCheckAhead(const std::filesystem::path& root, bool with_rules, bool lend)
    : root_(root), with_rules_(with_rules), lend_(lend) {
  try {
    thread_ = std::thread([this] { check(); });
  } catch (const std::system_error&) {
  }
}

StoreCheckAhead::~StoreCheckAhead() {
  if (thread_.joinable()) thread_.join();
}

void StoreCheckAhead::check() {
  try {
    const auto while_held = [&] {
      // Under the store's lock, the ledger just shown to be the bytes verified.
      head_ = read_head(root_);
      if (head_) note_checked_head(root_, *head_);
      ledger_ = seal::identity_at(root_ / LEDGER);
      if (with_rules_) {
        try {
          rules_ = rules::read_sealed_rules(root_);
        } catch (const std::exception&) {
          rules_.reset();
        }
      }
    };
    const StoreChecked checked =
        lend_ ? check_store_once_lending(root_, while_held) : check_store_once(root_, while_held);
    passed_ = !checked.problem && checked.read_held;
  } catch (...) {
    // A busy store or a failure is met again, and said, by the verdict's own check.
    passed_ = false;
  }
}

std::optional<StoreCheckAhead::Answer> StoreCheckAhead::take() {
  if (!thread_.joinable()) return std::nullopt;
  thread_.join();
  if (!passed_ || !head_ || !ledger_) return std::nullopt;
  try {
    if (marker_there(root_)) return std::nullopt;
    if (seal::identity_at(root_ / LEDGER) != ledger_) return std::nullopt;
    const std::optional<seal::Head> saved = read_head(root_);
    if (!saved || !(*saved == *head_)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return Answer{std::move(rules_)};
}

}  // namespace desktop
