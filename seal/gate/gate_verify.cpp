#include "seal/gate/gate_verify.h"

namespace seal {

GateVerify gate_verify(Store& store, const VerifyOptions& options,
                       const std::optional<std::filesystem::path>& checkpoint,
                       const std::shared_ptr<std::atomic<bool>>& abandon) {
  (void)checkpoint;
  (void)abandon;
  return GateVerify{verify_outcome(store, options), {}};
}

}  // namespace seal
