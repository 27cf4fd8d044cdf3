#pragma once
// The verify the gate runs, in one place: with a checkpoint it is to become the verify since
// that checkpoint with trust off and nothing written, which reads every row all the same.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal {

// The verify's outcome, with the lines it says about the checkpoint.
struct GateVerify {
  VerifyOutcome outcome;
  std::vector<std::string> checkpoint_lines;
};

// A full verify with the options given; a checkpoint, when named, is for now not read (the
// full verify reads every row, which is what the gate needs of it).
GateVerify gate_verify(Store& store, const VerifyOptions& options,
                       const std::optional<std::filesystem::path>& checkpoint,
                       const std::shared_ptr<std::atomic<bool>>& abandon);

}  // namespace seal
