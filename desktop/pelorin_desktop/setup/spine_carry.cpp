/*
 * Decides whether the old instructions may seed AGENTS.md, and words the note for when an old
 * approval kept them out. Both public functions judge the newest ledger row that names the old
 * file: spine_bytes gives the sealed copy only if that row passes every test, and template_note
 * speaks only for a person's row that fails the trust rule. A missing copy, head or row gives
 * none.
 */
#include "desktop/pelorin_desktop/setup/spine_carry.h"

#include <stdexcept>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

// The newest row naming INSTRUCTIONS.md and its place in the ledger; none when the ledger
// cannot be read whole (a line that is not a row may name any file) or no row names it.
struct NewestRow {
  // Points into the rows that were searched, so the caller must keep those rows alive while it
  // uses this.
  const LedgerRow* row = nullptr;
  std::size_t place = 0;
};

std::optional<NewestRow> newest_instructions_row(const LedgerRows& rows) {
  if (!rows) return std::nullopt;
  std::optional<NewestRow> newest;
  // Runs to the end without stopping at a match, since a later row replaces an earlier one and an
  // unreadable row anywhere voids the answer. With matches at places 2 and 5 the result is place
  // 5.
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const LedgerRow& row = (*rows)[i];
    if (!row.readable()) return std::nullopt;
    if (row.path() == templates::OLD_INSTRUCTIONS) newest = NewestRow{&row, i};
  }
  return newest;
}

bool is_removal(const LedgerRow& row) { return row.kind() == REMOVED_KIND; }

}  // namespace

std::optional<std::string> spine_bytes(Engine& engine, std::string_view rel, bool first, bool locked) {
  // A false claim to hold the lock would skip the store check below. It is thrown outside the try
  // so that the handler cannot take it for a failed read.
  if (locked && !holds_write_lock(engine)) {
    throw std::logic_error("spine_bytes was told the store's lock is held by a thread without the write lock");
  }
  if (rel != templates::SPINE[0] || first) return std::nullopt;
  try {
    if (!locked && store_problem(engine)) return std::nullopt;
    const std::optional<std::string> copy = copy_bytes(engine, std::string(templates::OLD_INSTRUCTIONS), TEXT_FILE_MAX);
    const std::optional<seal::Head> head = read_head(engine);
    if (!copy || !head) return std::nullopt;
    const LedgerRows rows = sealed_rows(engine);
    const std::optional<NewestRow> newest = newest_instructions_row(rows);
    if (!newest) return std::nullopt;
    const LedgerRow& row = *newest->row;
    // Places count from zero and the head's size counts rows: with size 5, place 4 is covered and
    // place 5 is not. The hash ties the copy to the bytes this row recorded.
    if (static_cast<std::int64_t>(newest->place) >= head->size() || is_removal(row) ||
        row.sha256() != seal::sha256_hex(*copy) || row.has(RowField::finished) || !spine_trusted(row)) {
      return std::nullopt;
    }
    return copy;
  } catch (...) {
    caught_expected();
    // A check or a read that fails carries nothing over.
    return std::nullopt;
  }
}

std::optional<std::string> template_note(Engine& engine) {
  try {
    const LedgerRows rows = sealed_rows(engine);
    const std::optional<NewestRow> newest = newest_instructions_row(rows);
    if (!newest) return std::nullopt;
    const LedgerRow& row = *newest->row;
    if (is_removal(row) || row.by() != BY_PERSON || spine_trusted(row)) {
      return std::nullopt;
    }
    return std::string(TEMPLATE_NOTE);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

}  // namespace desktop
