// seal packet NOTE --out FILE: one note with only the objects that prove it.
#include "seal/cli/command.h"
#include "seal/cli/export_options.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/exports/member_names.h"
#include "seal/exports/packet.h"

namespace seal::cli {

// Writes a packet for one note and describes it from the summary that write_packet returns. The
// first line gives the row, the size of the head it is proven to and the number of receipts. The
// second says how far the packet shows an outside time, with one of three wordings chosen from the
// receipts. All of them end in exit code 0, as a packet without a receipt is still written.
extern const Command PACKET_COMMAND = {
    "packet",
    "write the one-record packet of a note's newest row",
    [] {
      return ArgShape{
          {{"NOTE", Positional::one, "the note's path"}},
          {{"--out", "FILE", true, false, "the packet to write; never written over"},
           {"--pins", "DIR", false, false, "the pins folder (default: SEAL_PINS, else pins in the store folder)"},
           {"--receipts", "DIR", false, false, "the witness's receipts, kept outside the store"},
           {"--statement", "FILE", false, false, "the witness's signed statement"},
           {"--namespace", "NAME", false, false, "the namespace to name when the store has sealed none"},
           {"--witness-key-id", "HEX", false, false, "the witness the packet names"}}};
    },
    [](Context& ctx) {
      const std::string out = *ctx.args.get("--out");
      PacketOptions options{.pins = pins_folder(ctx, true),
                            .receipts = path_option(ctx.args, "--receipts"),
                            .ns = ctx.args.get("--namespace"),
                            .statement = path_option(ctx.args, "--statement"),
                            .witness_key_id = ctx.args.get("--witness-key-id")};
      const PacketSummary s = write_packet(*ctx.store, *ctx.args.get("NOTE"), out, options);
      // Turned into text once because two of the messages below name the row.
      const std::string index = std::to_string(s.index);
      // For row 4 under a head of 9 rows this reads "row 4, proof to the head of 9 rows": the
      // index counts from 0, while n is a count.
      ctx.out.line("packet of " + printable_name(s.path) + ", row " + index + ", proof to the head of " +
                   plural(s.n, "row") + ", " + plural(static_cast<std::int64_t>(s.receipts.size()), "receipt") +
                   ", to " + printable(out));
      // The order of the branches matters: tied first, then receipts that are present but not
      // tied, then none at all. front() on an empty vector is undefined, so tied() must be true
      // only when there is at least one receipt.
      if (s.tied())
        ctx.out.line("witnessed: received at " + s.receipts.front().received_at);
      else if (!s.receipts.empty())
        ctx.out.line("witness: the earliest head the witness signed that holds row " + index +
                     " comes after rows the packet does not carry, so " + FULL_BUNDLE +
                     "; verify-proof says UNVERIFIED");
      else
        ctx.out.line("witnessed: no receipt holds the row yet, so the packet shows no outside time");
      return 0;
    },
};

}  // namespace seal::cli
