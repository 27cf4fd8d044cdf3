/*
 * Turns failures into the fixed sentences shown to people. There are three sources, each with its
 * own way in: a connection failure is told apart by its exception type, one of the client's own
 * refusals by its field name, and a witness's refusal by status, field and reason together. Each
 * path ends in a general sentence, so an unknown case still gets an answer. The functions keep no
 * changing state, and in the refusal chain the order of the tests decides the result.
 */
#include "witness/client/plain_words.h"

#include <map>

#include "witness/client/refusals.h"

namespace witness::client {

// The casts pick out the special kinds of Unreachable, and a failure that is none of them falls to
// the last line. Busy ignores pinning because its one sentence says nothing about pins.
std::string plain_unreachable(const Unreachable& failure, bool pinning) {
  if (dynamic_cast<const Busy*>(&failure)) return PLAIN_BUSY;
  if (dynamic_cast<const Trouble*>(&failure)) return pinning ? PLAIN_TROUBLE : PLAIN_TROUBLE_ASKING;
  if (dynamic_cast<const Unanswered*>(&failure)) return pinning ? PLAIN_UNANSWERED : PLAIN_UNANSWERED_ASKING;
  return pinning ? PLAIN_UNREACHABLE : PLAIN_UNREACHABLE_ASKING;
}

// Only Unanswered gets its own sentence here; Busy and Trouble count as a broken connection, since
// after sending the outcome is equally open.
std::string plain_sent(const Unreachable& failure) {
  return dynamic_cast<const Unanswered*>(&failure) ? PLAIN_SENT_UNANSWERED : PLAIN_SENT_UNKNOWN;
}

std::string plain_own(const std::string& field) {
  static const std::map<std::string, std::string> sentences = {
      {"key", "Your key file is missing or cannot be used. Put your saved copy back, or make a key where none is."},
      {"mode", "Your key file can be read by others on this computer, so it was not used. Make it yours alone."},
      {"v", "Your key file is not one this program can read, so it was not used."},
      {"seed", "Your key file is damaged, so it was not used. Put your saved copy back."},
      {"id", "Your key file is damaged, so it was not used. Put your saved copy back."},
      {"acl", "Your key could not be made readable by you alone, so no key was made."},
      {"head", "The record's head, the file the record's program wrote for this, could not be read."},
      {"namespace",
       "The record's name is not one a witness takes: lower case letters, digits, dots, dashes and underscores, "
       "starting with a letter or a digit."},
      {"to", "The witness address is not a web address that starts with http:// or https://."},
      {"receipts", "The folder that keeps the witness's receipts cannot be used."},
      {"key_id",
       "The witness now answers with a different key than the one kept from the first pin, so nothing was sent."},
      {"witness_key_id", "The witness answered with a key this program was not told to trust, so nothing was sent."},
      {"client-version",
       "The program's name and version given to send to the witness are not in the form name/1.2.3, so nothing "
       "was sent."},
  };
  // The field must match a key exactly, capitals and dashes included.
  auto it = sentences.find(field);
  if (it != sentences.end()) return it->second;
  return "This program could not finish this request; the line above says why.";
}

// The first match wins, so narrow cases stand above broad ones. A 402 whose reason starts with the
// pack text speaks of the pack, a 402 on the field bearer speaks of the pin key, and any other 402
// speaks of the daily allowance.
std::string plain_refusal(int status, const std::optional<nlohmann::json>& field,
                          const std::optional<nlohmann::json>& reason) {
  // The type is tested before get, which would throw on a field that is, say, a number; such a
  // field simply matches no name.
  auto field_is = [&](const char* name) { return field && field->is_string() && field->get<std::string>() == name; };
  std::string why = reason && reason->is_string() ? reason->get<std::string>() : std::string();

  if (status == 429 || field_is("address")) return PLAIN_BUSY;
  if (status == 402 && why.starts_with("no pins left in the pack")) {
    return "No pins left in the pack this pin key pays from; nothing was pinned and nothing was charged. "
           "Buy another pack on your account, or pin without the pin key to use the free allowance.";
  }
  if (field_is("bearer"))
    return "The witness did not take this pin key, so nothing was pinned and nothing was charged.";
  if (status == 402 || field_is("plan")) {
    return "This record has used its allowance for today. It starts again at midnight UTC; nothing was pinned.";
  }
  if (status == 426 || field_is("Client-Version")) {
    return "The witness says this version is too old to pin, so nothing was pinned. Your record is still sealed "
           "on this computer. Check for a newer version.";
  }
  if (status == 507) return "The witness has no room for new records right now. Try again later; nothing was pinned.";
  // Stands before the 409 test, so a record that does not verify is not answered with advice to
  // try again in a minute.
  if (field_is("namespace") && why.find("does not verify") != std::string::npos) {
    return "The witness has stopped taking pins for this record until a person there looks at it.";
  }
  if (status == 409) return "The witness could not take this pin just now. Try again in a minute.";
  if (field_is("key_id") || field_is("sig") || field_is("public_key") || field_is("by")) {
    return "The witness did not accept this computer's key for this record, so nothing was pinned.";
  }
  return "The witness refused this request; the line above says why.";
}

}  // namespace witness::client
