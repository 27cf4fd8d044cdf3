#include "desktop/pelorin_desktop/store_check/clean_again.h"

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/store/sealed_watch.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/link_safety.h"

namespace desktop {

struct KeptCleanAnswer {
  CleanBasis basis;
  std::uint64_t turn = 0;  // the watch's verify that found it clean
  MonotonicTime verified_at;
};

// The engine's clean answer, when its store was last found clean; touched only under the
// engine's process verify lock.
struct CleanAnswers {
  std::optional<KeptCleanAnswer> answer;
  // How many answers were given again.
  std::atomic<std::uint64_t> given{0};
};

namespace {

std::optional<KeptCleanAnswer>& clean_answer(Engine& engine) { return engine.kept().clean_answers.get().answer; }

bool same_ledger_reads(const LeavesFed& a, const LeavesFed& b) {
  return a.rebuilds == b.rebuilds && a.lines == b.lines;
}

}  // namespace

std::optional<std::string> folds_state(Engine& engine) {
  const std::filesystem::path folds = store_folder(engine) / "folds.jsonl";
  try {
    const std::optional<seal::FileStatus> status = seal::look(folds);
    if (!status) return std::string("none");
    // Only a plain file is vouched for by its bytes; anything else there is verified each time.
    if (seal::is_link_status(*status) || status->type != seal::EntryType::regular) return std::nullopt;
    const seal::UniqueFd fd = seal::open_to_read_if_there(folds);
    if (!fd) return std::string("none");
    // Hashed a piece at a time: a day fold is a line a day, and no folds file is held whole.
    Sha256Stream digest;
    for (std::string piece; !(piece = seal::read_at_most(fd.get(), std::size_t{1} << 20)).empty();) {
      digest.update(piece);
    }
    return "file " + digest.finish();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool clean_again(Engine& engine, const LedgerRead& read, MonotonicTime now) {
  const std::optional<KeptCleanAnswer>& k = clean_answer(engine);
  if (!k || now - k->verified_at >= std::chrono::seconds(VERIFY_FULL_SECONDS)) return false;
  const LedgerRead& was = k->basis.ledger;
  if (!(read.head == was.head) || read.stores_made != was.stores_made || !same_ledger_reads(read.fed, was.fed))
    return false;
  const std::optional<std::string> folds = folds_state(engine);
  if (!folds || *folds != k->basis.folds) return false;
  const std::optional<std::uint64_t> turn = quiet_since_clean(engine, now);
  if (!turn || *turn != k->turn) return false;
  engine.kept().clean_answers.get().given.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void keep_clean(Engine& engine, const CleanBasis& basis, MonotonicTime verified_at, MonotonicTime now) {
  forget_clean(engine);
  const std::optional<std::uint64_t> turn = quiet_since_clean(engine, now);
  if (!turn) return;
  clean_answer(engine) = KeptCleanAnswer{basis, *turn, verified_at};
}

void forget_clean(Engine& engine) { clean_answer(engine).reset(); }

std::uint64_t clean_answers_given(Engine& engine) {
  return engine.kept().clean_answers.get().given.load(std::memory_order_relaxed);
}

}  // namespace desktop
