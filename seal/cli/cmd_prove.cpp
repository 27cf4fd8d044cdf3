// seal prove INDEX: the inclusion proof of one row under the head now, checked before it is
// called good.
#include "seal/cli/command.h"
#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"

namespace seal::cli {

// Prints the inclusion proof of one row and then verifies it. The index is read as a whole number
// of any size, so that one too large for 64 bits gets the same kind of refusal as a negative one.
// The proof is printed before it is checked, so a failing one can still be seen above its FAIL
// verdict.
extern const Command PROVE_COMMAND = {
    "prove",
    "print the inclusion proof of one row and check it",
    [] {
      return ArgShape{{{"INDEX", Positional::one, "the row's place, counting from 0"}}, {}};
    },
    [](Context& ctx) {
      const WholeText given = whole_number_text("INDEX", *ctx.args.get("INDEX"));
      if (given.negative) throw Refused("there is no row " + given.decimal + ", rows count from 0");
      // For 9223372036854775808, one past the largest signed 64-bit value, there is no number to
      // use, so the message shows the decimal text.
      if (!given.value)  // past 64 bits, so past any ledger's end
        throw Refused("there is no row " + given.decimal + ", the ledger has " +
                      plural(ctx.store->current_tree().size(), "row"));
      const long long index = *given.value;
      const nlohmann::ordered_json proof = ctx.store->inclusion_proof(index);
      ctx.out.line(ascii_json(proof));
      // Taken from the proof instead of a second look at the tree, so the check and the verdict
      // speak of the same head.
      const auto size = proof["size"].get<std::int64_t>();
      const bool holds =
          verify_inclusion(proof["leaf"].get<std::string>(), index, size, proof["root"].get<std::string>(),
                           proof["proof"].get<std::vector<std::string>>());
      const std::string head = "the head of " + plural(size, "row");
      if (!holds) {
        ctx.out.verdict("FAIL the proof for row " + std::to_string(index) + " does not lead to " + head);
        return 1;
      }
      ctx.out.verdict("OK row " + std::to_string(index) + " is in " + head);
      return 0;
    },
};

}  // namespace seal::cli
