#pragma once
// The list of this computer's pins on its witness, from the person's own witness client: its
// key-id gives this computer's key, its pins asks the witness for that key's pins. Neither
// answer is trusted as it comes: every entry is checked again here, under the witness key whose
// key id the person sealed (nothing trusted on first use) and under this computer's own key.
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/pelorin_desktop/account/request_log.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"

namespace desktop::pins_list {

struct ListOptions {
  double client_seconds = pins::CLIENT_SECONDS;
  std::chrono::milliseconds time_limit{10000};  // the one HTTP read of the witness's key
  guard::SearchSetting search{};
  const ZoneOffset* zone = nullptr;  // none: the computer's own
};

// This computer's key, as the client's key-id gives it.
struct MyKey {
  std::string key_id;
  std::string public_key;  // 32 raw bytes
};
// PinsRefused when the client cannot give it or gives one that does not hold together.
MyKey my_key(const pins::Settings& settings, double seconds, const guard::SearchSetting& search);

// The refusal read from a run of the client's pins that gave no list (both outputs looked at).
PinsRefused refusal_of_run(const pins::ClientRun& run);

// The witness's public key: the one the client kept in the engine folder's receipts when its key
// id is the sealed one, else the witness's own key answer, one GET through the account request.
// PinsRefused when neither is the key whose key id the person sealed.
std::string witness_public_key(Engine& engine, const pins::Settings& settings, const account::RequestLog& log,
                               std::chrono::milliseconds time_limit);

// The answer map: on success "ok" true, "rows" (each "namespace", "seq", "checked", "line"),
// "summary", "damaged" and "key_id"; on a refusal "ok" false, "field", "line" and empty "rows".
nlohmann::json pins_list(Engine& engine, const account::RequestLog& log, const ListOptions& options = {});

}  // namespace desktop::pins_list
