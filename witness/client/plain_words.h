#pragma once
// The sentences for people that follow a refusal line ("in plain words: ..."). The desktop
// program shows them as they are, so they are fixed texts.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace witness::client {

inline constexpr const char* PLAIN_BUSY =
    "The witness is busy: too many requests from this computer just now. Wait a minute and try again.";
inline constexpr const char* PLAIN_TROUBLE =
    "The witness is having trouble right now. Try again later; nothing was pinned.";
inline constexpr const char* PLAIN_UNREACHABLE =
    "The witness could not be reached. Check that this computer is online, then try again; nothing was pinned.";
inline constexpr const char* PLAIN_SENT_UNKNOWN =
    "The connection to the witness broke after the pin was sent, so it may or may not have been taken. "
    "Pin again: a pin the witness already holds is answered with its receipt.";
inline constexpr const char* PLAIN_TROUBLE_ASKING = "The witness is having trouble right now. Try again later.";
inline constexpr const char* PLAIN_UNREACHABLE_ASKING =
    "The witness could not be reached. Check that this computer is online, then try again.";
// The witness was reached but gave no answer that can be used (a reply that is not HTTP, one
// too large, or a redirect): the network is not at fault, so these never
// send the person to check that the computer is online.
inline constexpr const char* PLAIN_UNANSWERED =
    "The witness was reached, but it did not answer in a way this program can use, so nothing was pinned. Try "
    "again later; if it keeps happening, the witness address may be wrong.";
inline constexpr const char* PLAIN_UNANSWERED_ASKING =
    "The witness was reached, but it did not answer in a way this program can use. Try again later; if it keeps "
    "happening, the witness address may be wrong.";
inline constexpr const char* PLAIN_SENT_UNANSWERED =
    "The witness's answer to the pin could not be used, so the pin may or may not have been taken. Pin again: a pin "
    "the witness already holds is answered with its receipt.";
inline constexpr const char* PLAIN_SERVER =
    "The witness had a problem on its side. Your record is safe on this computer; pin again later, "
    "and a pin the witness already took is answered with its receipt.";

// The sentences for a witness record or a witness's key answer that cannot be read, which the
// field's own sentence (a witness that changed its key) would misname.
inline constexpr const char* PLAIN_RECORD_UNREADABLE =
    "The record of the witness kept in the receipts folder, witness.json, cannot be read, so it was not used. Put "
    "your saved copy back.";
inline constexpr const char* PLAIN_KEY_ANSWER_UNREADABLE =
    "The witness's answer naming its key cannot be read, so nothing was sent. Try again later.";

class Unreachable;

// The sentence after "could not reach the witness: ..." when asking the witness for its key
// or for an answer failed: `pinning` for the pin command, which adds that nothing was pinned.
std::string plain_unreachable(const Unreachable& failure, bool pinning);
// The same after the pin was sent: it may or may not have been taken.
std::string plain_sent(const Unreachable& failure);

// The sentence for one of the client's own refusals; it goes by the field alone.
std::string plain_own(const std::string& field);

// The sentence for a witness's 4xx refusal, chosen by status, field and reason as sent.
std::string plain_refusal(int status, const std::optional<nlohmann::json>& field,
                          const std::optional<nlohmann::json>& reason);

}  // namespace witness::client
