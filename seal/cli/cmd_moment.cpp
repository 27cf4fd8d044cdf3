// seal moment and seal check-moment: words sealed with a receipt outside the store, and the
// receipt checked against the record with one word.
#include <cstdlib>

#include "seal/cli/command.h"
#include "seal/moment/moment_receipt.h"
#include "seal/store/store_layout.h"

namespace seal::cli {
namespace {

// Two commands share this code: one seals words as a note and writes receipt files outside the
// store, the other checks such a receipt against the store. The first prints the note's path, row,
// time and code as the receipt gives them, then one line per file written. The second gathers the
// witness folders into a CheckRequest and passes on the lines and exit code that moment::check
// returns.
int run_moment(Context& ctx) {
  const std::string words = *ctx.args.get("WORDS");
  const moment::SealedNotes sealed = moment::seal_moment(*ctx.store, words, *ctx.args.get("--out"));
  const Json& r = sealed.receipt;
  ctx.out.line("sealed " + shown_path(r["note"].get<std::string>()) + " at row " +
               std::to_string(r["index"].get<std::int64_t>()) + ", " + r["sealed_at"].get<std::string>() + ", code " +
               r["code"].get<std::string>());
  for (const auto& file : sealed.files) ctx.out.line("receipt: " + file.string());
  return 0;
}

// The receipt is read before the request is built. The pins folder is always filled in from one of
// three sources, while the witness options stay unset when the line does not give them.
int run_check_moment(Context& ctx) {
  const Args& a = ctx.args;
  const Json receipt = moment::read_receipt(*a.get("RECEIPT"));
  moment::CheckRequest request;
  if (auto pins = a.get("--pins")) {
    request.pins = *pins;
  } else {
    // getenv gives null for an unset variable; an empty value is treated the same way. So the
    // order is --pins, then a non-empty SEAL_PINS, then the pins folder of the store at ctx.root.
    const char* env = std::getenv("SEAL_PINS");
    request.pins = env != nullptr && *env != '\0' ? std::filesystem::path(env) : StoreLayout{ctx.root}.pins();
  }
  request.receipts = a.get("--receipts");
  request.statement = a.get("--statement");
  request.witness_key_id = a.get("--witness-key-id");
  if (auto e = a.get("--witness-export")) request.witness_export = *e;
  const moment::Result result = moment::check(*ctx.store, receipt, request);
  for (std::size_t i = 0; i < result.lines.size(); ++i) {
    // The first line is the verdict and the others are details, so the order in result.lines
    // matters. An empty result prints nothing, yet its exit code is still returned.
    if (i == 0)
      ctx.out.verdict(result.lines[i]);
    else
      ctx.out.line(result.lines[i]);
  }
  return result.exit_code;
}

}  // namespace

extern const Command MOMENT_COMMAND = {
    "moment",
    "seal words as a new note and write its receipt outside the store",
    [] {
      return ArgShape{{{"WORDS", Positional::one, "what happened, in your own words"}},
                      {{"--out", "DIR", true, false, "the folder the receipt goes to, outside the store"}}};
    },
    run_moment,
};

// The exit codes named in the summary come straight from the result of moment::check; the handler
// does no mapping, so a change there must be matched in this text.
extern const Command CHECK_MOMENT_COMMAND = {
    "check-moment",
    "check a moment's receipt: GREEN (exit 0), AMBER (exit 3) or RED (exit 1)",
    [] {
      return ArgShape{{{"RECEIPT", Positional::one, "the receipt file"}},
                      {{"--pins", "DIR", false, false, "the pins folder (default: SEAL_PINS, else pins in the store)"},
                       {"--receipts", "DIR", false, false, "the witness's receipts folder"},
                       {"--statement", "FILE", false, false, "the witness's signed statement"},
                       {"--witness-key-id", "HEX", false, false, "the witness trusted"},
                       {"--witness-export", "DIR", false, false, "the witness's export, for outside cosignatures"}}};
    },
    run_check_moment,
};

}  // namespace seal::cli
