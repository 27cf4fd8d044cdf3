#pragma once
// The send step: the pin signed and sent by the person's witness client run here, or by the key
// service a second account runs, and every way it can fail said as the person reads it.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/update_check/update_check.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "desktop/pelorin_desktop/witness_client/client_version.h"

namespace desktop::pins {

// What the steps that run the witness client are handed from the program's entry: where its
// first word is looked for, the remembered answers of its help look, the built-in witness, and
// where the release statement that confirms a too-old refusal is read.
struct ClientSetting {
  guard::SearchSetting search{};
  HelpAnswers* help = nullptr;  // none: the version is never offered
  BuiltInWitness ours = built_in_witness();
  update::Sources release{};
  std::string release_address{};
  const Clock* clock = nullptr;  // none: the system's
  System system = this_system();
};

// Sends the pin of the head file under the name within seconds, with the pack's pin key file
// for the built-in witness. The finished run of the client; none through the key service, whose
// receipt is then kept in the receipts folder. PinError at step "send" (or "receipt" for a key
// service reply that cannot be kept), TooOld, KeyChanged, PinTimedOut.
std::optional<ClientRun> send_pin(Engine& engine, const Settings& settings, const std::filesystem::path& head_file,
                                  const std::string& name, double seconds,
                                  const std::optional<std::filesystem::path>& pack_key, const ClientSetting& setting);

// Whether this computer ever pinned the name on the witness of that key id. Anything that
// cannot be read counts as a pin before, so tampering never turns a changed key's red off.
bool pinned_before(Engine& engine, const std::string& name, const std::string& witness_key_id,
                   System system = this_system());

}  // namespace desktop::pins
