// seal witnesses --key KEY ... --k K: seals the witnesses list.
#include "seal/cli/command.h"
#include "seal/store/switch_sealing.h"

namespace seal::cli {
namespace {

// Takes the witness keys and the number k, and has seal_witnesses write them to the store. Both
// options are marked as required, which is what lets run_witnesses take the value of --k without a
// test.
ArgShape shape() {
  return ArgShape{{},
                  {{"--key", "KEY", true, true, "a witness key id or a cosigner's note key; one or more, in order"},
                   {"--k", "K", true, false, "how many of the keys must confirm a head"}}};
}

int run_witnesses(Context& ctx) {
  const std::int64_t k = whole_number("--k", *ctx.args.get("--k"));
  const auto& keys = ctx.args.all("--key");
  auto [pause, resume] = seal_witnesses(*ctx.store, keys, k);
  // The chain shown is the resume row's, the second of the two rows returned. With three keys and
  // --k 2 the line begins "witnesses sealed: k 2 of 3".
  ctx.out.line("witnesses sealed: k " + std::to_string(k) + " of " + std::to_string(keys.size()) + " at chain " +
               resume["chain"].get<std::string>());
  return 0;
}

}  // namespace

extern const Command WITNESSES_COMMAND = {"witnesses", "seal the witnesses list, k of n", shape, run_witnesses};

}  // namespace seal::cli
