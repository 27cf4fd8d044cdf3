#include "desktop/pelorin_desktop/verdict/store_check_ahead.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store_check/checked_head.h"
#include "desktop/pelorin_desktop/store_check/store_check_once.h"

namespace desktop {

StoreCheckAhead::StoreCheckAhead(Engine& engine, bool with_rules, bool lend)
    : engine_(engine), with_rules_(with_rules), lend_(lend) {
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
      head_ = read_head(engine_);
      if (head_) note_checked_head(engine_, *head_);
      ledger_ = seal::identity_at(engine_.root() / LEDGER);
      if (with_rules_) {
        try {
          rules_ = rules::read_sealed_rules(engine_);
        } catch (...) {
          caught_expected();
          rules_.reset();
        }
      }
    };
    const StoreChecked checked =
        lend_ ? check_store_once_lending(engine_, while_held) : check_store_once(engine_, while_held);
    passed_ = !checked.problem && checked.read_held;
  } catch (...) {
    // The thread's last guard: a busy store, a failure or a bug is met again, and said, by the
    // verdict's own check on the caller's thread.
    passed_ = false;
  }
}

std::optional<StoreCheckAhead::Answer> StoreCheckAhead::take() {
  if (!thread_.joinable()) return std::nullopt;
  thread_.join();
  if (!passed_ || !head_ || !ledger_) return std::nullopt;
  try {
    if (marker_there(engine_)) return std::nullopt;
    if (seal::identity_at(engine_.root() / LEDGER) != ledger_) return std::nullopt;
    const std::optional<seal::Head> saved = read_head(engine_);
    if (!saved || !(*saved == *head_)) return std::nullopt;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  return Answer{std::move(rules_)};
}

}  // namespace desktop
