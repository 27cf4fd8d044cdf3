#pragma once
// The verify the gate runs, in one place. With pins and a checkpoint it is the verify since
// that checkpoint with nothing written and no pin let vouch for it: the checkpoint is compared
// with the ledger as evidence of what an earlier clean verify saw, and every row is read all
// the same, since a pin is the seal's own unsigned note and an agent's gate takes nothing on
// its word.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal {

// The verify's outcome, with the lines it says about the checkpoint.
struct GateVerify {
  VerifyOutcome outcome;
  std::vector<std::string> checkpoint_lines;
};

// Without pins or without a checkpoint, the full verify with the options given. With both,
// the verify since the checkpoint against those pins (the pins folder also the place the
// checkpoint may never lie in), which replaces nothing, writes nothing, takes the checkpoint's
// lock only when its lock file is there and gives up that wait once abandon is set.
GateVerify gate_verify(StoreCore& store, const VerifyOptions& options,
                       const std::optional<std::filesystem::path>& checkpoint,
                       const std::shared_ptr<std::atomic<bool>>& abandon);

}  // namespace seal
