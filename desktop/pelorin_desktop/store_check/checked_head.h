#pragma once
// The head a one-off store check of this process found verified, settled and saved beside the
// store, for a seal the same process makes moments later: while the saved head is still that
// head, and the seal then finds the ledger at it under the store's lock, the ledger is the one
// verified, so it is not verified again. A process that keeps verify answers never notes one.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/public/seal.h"

namespace desktop {

// How long a noted head stands for a later seal, by the steady clock.
inline constexpr double CHECKED_HEAD_SECONDS = 30.0;

// Notes head as the one the check just verified and found saved (called under the store's lock).
void note_checked_head(Engine& engine, const seal::Head& head);

// Whether the head saved beside the store now is the one a check of this process noted less
// than CHECKED_HEAD_SECONDS ago. Never raises: a head that cannot be read is no proof.
bool saved_head_was_checked(Engine& engine);

}  // namespace desktop
