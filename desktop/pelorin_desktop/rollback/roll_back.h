#pragma once
// The rollback: the notes put back, in place, to the last good version when the check says
// red, as the person's own sealed writes, then one row naming the head it replaced, the version
// it put back, the reason and the folder where everything it replaced is kept. The live sealed
// store is never moved, written over or taken away.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rollback/version_check.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::rollback {

struct RollbackAsk {
  bool owner_confirmed = false;
  std::string reason;
  Pin pin = AUTO_PIN;
  bool even_if_green = false;
};

struct RollbackResult {
  // Whether the verify after reads green.
  bool ok = false;
  std::string id;
  std::uint64_t point = 0;
  std::filesystem::path evidence;
  std::string verify;
  std::string line;
  int code = 0;
};

// Refused (desktop::Error, refused) without the owner's confirmation or a reason; RollbackError
// for every other refusal (nothing written into the engine folder before the mark) and for a
// stop part way (the mark left, the light red until a second run finishes); the memory lock's
// time-out; file-system errors while making the evidence folder.
RollbackResult roll_back(Engine& engine, std::string_view name, const RollbackAsk& ask, TimePoint now);

// Every row of the backup log written by the person with a text rolled_back, oldest first.
std::vector<nlohmann::json> rollback_rows(Engine& engine);

}  // namespace desktop::rollback
