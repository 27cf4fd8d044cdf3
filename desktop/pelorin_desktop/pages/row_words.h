#pragma once
// The Log's words for one ledger row: who wrote it, what it did and which of the Log's groups
// it falls in, from the row's writer word, kind, note and marks.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::pages {

// The tour's practice row: marked sample and written by the tour.
bool is_practice(const LedgerRow& row);
// "You", "Your agent, through the pelorin command", ... by the row's writer word.
std::string who_wrote(const LedgerRow& row);
// The row's note when it has one, else the words for its kind; "Practice: " before a practice row.
std::string what_it_did(const LedgerRow& row);
// "approval", "outside", "correction", "removal", "pin", "system" or "write".
std::string_view group_of(const LedgerRow& row);

}  // namespace desktop::pages
