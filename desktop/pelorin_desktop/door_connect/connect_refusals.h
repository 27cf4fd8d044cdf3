#pragma once
// The connect step's two named refusals. Both are desktop::Error of the refused kind, so a
// caller that shows any refusal shows these the same way; a caller that must tell them apart
// (the page's look-then-yes) catches them by name.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::door_connect {

// The file does not parse in its app's format: not UTF-8, not JSON or TOML, not an object.
class NotValidConfig : public Error {
 public:
  explicit NotValidConfig(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// The file, the entry or the newest backup is not what was read or shown; nothing was written.
class ChangedSince : public Error {
 public:
  explicit ChangedSince(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// The sentence for a configuration whose bytes moved under the step. when: "it was read",
// "the preview" or "Undo showed what it puts back".
std::string changed_since_sentence(const std::string& config, const std::string& when);

}  // namespace desktop::door_connect
