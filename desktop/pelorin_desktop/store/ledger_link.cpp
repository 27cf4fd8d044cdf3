/*
 * Looks at the sealed folder, then at the ledger in it, and answers with a sentence for the first
 * problem met.
 */
#include "desktop/pelorin_desktop/store/ledger_link.h"

#include "desktop/pelorin_desktop/store/store_files.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

// Starts with a space because the path goes in front, as in "sealed/ is a link or a junction".
constexpr const char* REDIRECT_TAIL =
    " is a link or a junction, so the record may be kept outside the sealed store, and nothing is read or sealed "
    "through it; restore the sealed folder from your backup, or ask for help from the Help page";

}  // namespace

std::optional<std::string> ledger_link_problem(Engine& engine) {
  const std::filesystem::path sealed = engine.root() / "sealed";
  std::optional<seal::FileStatus> folder = seal::look(sealed);
  if (!folder) return std::nullopt;
  // The folder comes first: through a redirected folder, the ledger's path would already lead
  // elsewhere.
  if (seal::redirects(sealed, &*folder)) return std::string("sealed/") + REDIRECT_TAIL;
  const std::filesystem::path ledger = sealed / LEDGER_NAME;
  std::optional<seal::FileStatus> file = seal::look(ledger);
  if (!file) return std::nullopt;
  if (seal::redirects(ledger, &*file)) return std::string("sealed/ledger.jsonl") + REDIRECT_TAIL;
  // A count of 2 means a second name reaches the same bytes; directories can count above 1
  // ordinarily.
  if (file->type != seal::EntryType::directory && file->links > 1)
    return "sealed/ledger.jsonl has another name somewhere else (a hard link), so the record may be kept outside the "
           "sealed store, and nothing is read or sealed through it; " +
           std::string(seal::HARD_LINK_NEXT_STEP);
  return std::nullopt;
}

}  // namespace desktop
