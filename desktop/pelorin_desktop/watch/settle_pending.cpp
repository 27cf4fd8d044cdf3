#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/pending_finish.h"
#include "desktop/pelorin_desktop/sealing/pending_plan.h"
#include "desktop/pelorin_desktop/sealing/seal_log.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "desktop/pelorin_desktop/watch/pass_steps.h"
#include "seal/platform/link_safety.h"
#include "seal/public/values/errors.h"

namespace desktop {
namespace {

// Whether the ledger's tail is whole as it stands, looked at without any lock: no ledger, an
// empty one, or one plain file ending in a line feed. The mend under the store's lock would
// then change nothing, so the pass does not take the lock for it; anything else (a tail cut
// off, a write in flight, a ledger that is not one plain file, one that cannot be read) goes
// to the mend, which mends it or says why it cannot.
bool tail_whole(Engine& engine) {
  std::error_code ec;
  const ReadHandle ledger = ReadHandle::open(engine.root() / std::filesystem::path(LEDGER), ec);
  if (!ledger) return ec == std::errc::no_such_file_or_directory;
  const EntryLook look = look_open(ledger.fd(), ec);
  if (ec || look.kind != EntryLook::Kind::plain || look.links != 1) return false;
  if (look.size == 0) return true;
  char last = 0;
  return ledger.read_at(look.size - 1, &last, 1, ec) == 1 && !ec && last == '\n';
}

}  // namespace

namespace pass_detail {

bool sealed_folder_there(Engine& engine) {
  std::optional<seal::FileStatus> status;
  try {
    status = seal::look(engine.root() / SEALED);
  } catch (const std::system_error& e) {
    system_failure("sealed/ cannot be looked at: " + seal::error_text(e.code()));
  }
  return status && !seal::is_link_status(*status) && status->type == seal::EntryType::directory;
}

void note_log_failure(std::optional<std::string>& first, const std::optional<std::string>& failure) {
  if (!first && failure) first = failure;
}

void block_on_log(SealPass& pass, const std::optional<std::string>& log_failure) {
  if (!pass.blocked && log_failure) pass.blocked = std::string(LOG_FAILED) + *log_failure;
}

void settle_into(Engine& engine, SealPass& pass, std::optional<std::string>& log_failure) {
  if (std::optional<std::string> link = ledger_link_problem(engine)) {
    pass.blocked = std::move(link);
    return;
  }
  const bool store_there = sealed_folder_there(engine);
  if (store_there && !tail_whole(engine)) {
    try {
      with_writing(engine, [](LedgerAccess& ledger) { ledger.mend_tail(); });
    } catch (...) {
      const std::exception& e = caught_expected();
      pass.blocked = std::string(MEND_FAILED) + e.what();
      return;
    }
  }
  if (!marker_there(engine)) return;
  if (!store_there) {
    pass.blocked = std::string(PASS_SEALED_MISSING);
    return;
  }
  Finished finished;
  std::vector<std::string> said;
  try {
    finished = finish_pending(engine, &said);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::refused) throw;
    finished.problem = std::string(FINISH_FAILED) + e.what();
  } catch (const seal::Refused& e) {
    finished.problem = std::string(FINISH_FAILED) + e.what();
  }
  pass.restarted = std::find(said.begin(), said.end(), PLAN_RESTART) != said.end();
  if (finished.row) {
    const std::string path = finished.row->value("path", "");
    pass.sealed.push_back(path);
    try {
      append_log(engine, log_line(*finished.row, path));
    } catch (const Error& e) {
      note_log_failure(log_failure, std::string(e.what()));
    }
  }
  if (finished.problem) pass.blocked = std::move(finished.problem);
}

}  // namespace pass_detail

SealPass settle_pending(Engine& engine) {
  SealPass pass;
  std::optional<std::string> log_failure;
  pass_detail::settle_into(engine, pass, log_failure);
  pass_detail::block_on_log(pass, log_failure);
  return pass;
}

}  // namespace desktop
