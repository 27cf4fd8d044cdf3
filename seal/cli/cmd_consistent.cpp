// seal consistent OLD_SIZE OLD_ROOT: proves the ledger now extends an earlier tree head, or
// says it was rewritten after the fact.
#include "seal/cli/command.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"

namespace seal::cli {

extern const Command CONSISTENT_COMMAND = {
    "consistent",
    "prove the ledger extends an earlier tree head",
    [] {
      return ArgShape{{{"OLD_SIZE", Positional::one, "the earlier head's size"},
                       {"OLD_ROOT", Positional::one, "the earlier head's root, 64 lowercase hex characters"}},
                      {}};
    },
    [](Context& ctx) {
      const WholeText given = whole_number_text("OLD_SIZE", *ctx.args.get("OLD_SIZE"));
      const std::string old_root = *ctx.args.get("OLD_ROOT");
      if (given.negative) throw Refused("a head's size is 0 or more");
      if (!is_hex64(std::string_view(old_root)))
        throw Refused("a head's root is 64 lowercase hex characters: " + seal::quoted(old_root));

      // One read under the lock gives the head and the proof both.
      const Tree& tree = ctx.store->current_tree();
      const std::int64_t size = tree.size();
      if (!given.value) {
        // An earlier head past 64 bits of rows: larger than any ledger, so never extended by
        // this one. Its size is shown as given, digit for digit.
        nlohmann::ordered_json old_head = {{"size", 0}, {"root", old_root}};
        std::string old_text = ascii_json(old_head);
        old_text.replace(old_text.find(": 0") + 2, 1, given.decimal);
        nlohmann::ordered_json new_head = tree.head();
        ctx.out.line("{\"old\": " + old_text + ", \"new\": " + ascii_json(new_head) + ", \"proof\": null}");
        ctx.out.verdict("FAIL rewritten after the fact: the earlier head has " + given.decimal +
                        " rows, but the ledger has only " + plural(size, "row"));
        return 1;
      }
      const long long old_size = *given.value;
      nlohmann::ordered_json shown;
      shown["old"] = {{"size", old_size}, {"root", old_root}};
      shown["new"] = tree.head();
      const std::string earlier = "the earlier head of " + plural(old_size, "row");
      if (old_size > size) {
        shown["proof"] = nullptr;
        ctx.out.line(ascii_json(shown));
        ctx.out.verdict("FAIL rewritten after the fact: the earlier head has " + plural(old_size, "row") +
                        ", but the ledger has only " + plural(size, "row"));
        return 1;
      }
      const std::vector<std::string> proof = tree.consistency_proof(old_size, size);
      shown["proof"] = proof;
      ctx.out.line(ascii_json(shown));
      const std::string current = "the current head of " + plural(size, "row");
      if (!verify_consistency(old_size, old_root, size, tree.root(), proof)) {
        ctx.out.verdict("FAIL rewritten after the fact: " + current + " cannot be proven consistent with " + earlier);
        return 1;
      }
      ctx.out.verdict("OK " + current + " is consistent with " + earlier);
      return 0;
    },
};

}  // namespace seal::cli
