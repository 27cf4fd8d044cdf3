#pragma once
// Verify's reader of switch rows: every row that carries "namespace" or "witnesses" is read
// for what it says, in order. A row the rules refuse is reported (BAD_SWITCH) and leaves the
// rule in force as it was; a list below the sealed k floor is WITNESSES_LOWERED. Reading a
// row never fails the pass.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/problem.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/witnesses_list.h"

namespace seal {

inline constexpr std::array<const char*, 2> SWITCH_FIELDS = {"namespace", "witnesses"};

// The switch fields a row carries, in the order namespace, witnesses; none for a value that
// is not an object (an unreadable line's null among them).
std::vector<std::string> switch_fields(const Row& row);

class SwitchPass {
 public:
  std::optional<SealedNamespace> in_force;
  std::optional<KFloor> floor;
  Problems problems;

  // One row (its index in the ledger) as the ledger reader gives it.
  void row(std::int64_t index, const Row& row);
  SwitchPass& rows(const std::vector<LedgerLine>& rows, std::int64_t first_index = 0);
  // Complete lines of raw bytes a clean verify passed; only lines holding a quoted switch
  // key are parsed. Returns the number of complete lines in the bytes.
  std::int64_t scan(std::string_view bytes, std::int64_t first_index = 0);
  // The ledger's bytes in pieces, in order from its first byte, cut anywhere.
  void read(std::string_view piece);
  SwitchPass copy() const { return *this; }

 private:
  std::string unfinished_;
  std::int64_t lines_read_ = 0;
};

// The switch pass over a whole ledger file, as verify runs it after the row rules.
Problems switch_problems(const std::filesystem::path& ledger);

}  // namespace seal
