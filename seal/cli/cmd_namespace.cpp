// seal namespace NAME: seals the store's namespace, or moves it with --move.
#include "seal/cli/command.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/store_layout.h"
#include "seal/store/switch_sealing.h"

namespace seal::cli {
namespace {

// Seals a namespace for the store, or moves it to a new one. Each witness folder is taken from the
// line first and from the store's settings second, which is what this helper decides. The handler
// then refuses if receipts could exist that it cannot see, and otherwise calls seal_namespace and
// prints the chain of the resume row.
std::optional<std::filesystem::path> option_or_setting(const Args& args, const char* option,
                                                       const std::optional<std::filesystem::path>& setting) {
  if (auto given = args.get(option)) return std::filesystem::path(*given);
  return setting;
}

// Judges by file size alone: one byte is enough to count as rows. On failure file_size returns the
// largest value of its type, which is above 0, so the test of ec is what makes a missing ledger
// read as having no rows. It must come second, after the call has set ec.
bool ledger_has_rows(const std::filesystem::path& ledger) {
  std::error_code ec;
  return std::filesystem::file_size(ledger, ec) > 0 && !ec;
}

int run_namespace(Context& ctx) {
  StoreCore& store = *ctx.store;
  const std::string name = *ctx.args.get("NAME");
  std::optional<std::filesystem::path> pins = option_or_setting(ctx.args, "--pins", store.settings_or_unset().pins);
  // Pins have a last fallback inside the store folder. Receipts have none, so they can still be
  // unset at the test below.
  if (!pins) pins = StoreLayout{ctx.root}.pins();
  std::optional<std::filesystem::path> receipts =
      option_or_setting(ctx.args, "--receipts", store.settings_or_unset().receipts);
  // Without its receipts folder a store that may have been witnessed under a name would be
  // sealed blind to them.
  if (!receipts && ledger_has_rows(store.ledger()) && !sealed_namespace(store.ledger())) {
    // Reached only when all three hold: no receipts folder, a ledger with content, and no
    // namespace sealed in it. An empty ledger or an already sealed name passes without receipts.
    ctx.out.refused(
        "--receipts: the store has rows and sealed no namespace, so it may have been witnessed; name the folder that "
        "keeps its receipts with --receipts DIR or SEAL_RECEIPTS, so the receipts made under its name so far are "
        "seen");
    return 2;
  }
  // Has to be set before seal_namespace runs, since that call works on this store and looks at the
  // receipts.
  store.witness_key_id = ctx.args.get("--witness-key-id");
  auto [pause, resume] = seal_namespace(
      store, name, SealNamespaceOptions{.move = ctx.args.has("--move"), .folders = WitnessFolders{pins, receipts}});
  const std::string chain = resume["chain"].get<std::string>();
  // The wording follows the pause row, not the --move flag: "moved" is printed only if that row
  // names an earlier namespace.
  if (pause.contains("namespace_from"))
    ctx.out.line("namespace moved from " + pause["namespace_from"].get<std::string>() + " to " + name + " at chain " +
                 chain);
  else
    ctx.out.line("namespace sealed as " + name + " at chain " + chain);
  return 0;
}

}  // namespace

extern const Command NAMESPACE_COMMAND = {
    "namespace",
    "seal the store's namespace, or move it",
    [] {
      return ArgShape{{{"NAME", Positional::one, "the namespace"}},
                      {{"--move", "", false, false, "move the store from the namespace it has to NAME"},
                       {"--pins", "DIR", false, false, "the pins folder (default: SEAL_PINS, else pins in the store)"},
                       {"--receipts", "DIR", false, false, "the receipts folder (default: SEAL_RECEIPTS)"},
                       {"--witness-key-id", "HEX", false, false, "the witness whose receipts are believed"}}};
    },
    run_namespace,
};

}  // namespace seal::cli
