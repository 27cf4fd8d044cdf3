#pragma once
// The desktop program's side of the key service: ask it for one pin, and keep the receipt it
// answers with in the engine folder's receipts folder once the receipt proves itself.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::keys {

inline constexpr std::string_view NOT_ANSWERING = "the key service is not running or did not answer";
// The wait when the caller gives none: the client's wait of 60 seconds and 15 more.
inline constexpr double ASK_SECONDS = 75;

// Sends the request and gives the reply once it reads as one with ok true and its file, receipt
// and witness as text. PinTimedOut at step "send" when no answer came within the seconds;
// PinError at step "send" for everything else.
nlohmann::json ask(const std::string& address, double seconds = ASK_SECONDS);

// The same checks of a reply's bytes, as ask makes them once they arrived.
nlohmann::json read_reply(std::string_view bytes);

// Writes the reply's receipt, and the witness record when none is kept, into the engine folder's
// receipts folder, once the receipt is named for the record, reads as a receipt and is signed by
// the witness the person sealed. The witness record, once kept, is never replaced: one naming
// another key refuses the reply. PinError at step "receipt" with nothing written.
void keep_reply(Engine& engine, const nlohmann::json& reply, const std::string& name,
                const std::string& witness_key_id);

}  // namespace desktop::keys
