/*
 * Maps a lock holder's role to the words that name it; an unknown role gives a null pointer, which
 * callers must test for.
 */
#include "desktop/pelorin_desktop/layout/words.h"

namespace desktop {

const char* role_words(std::string_view role) {
  if (role == "watcher") return "the Pelorin watcher";
  if (role == "hook") return HOOK_ROLE_WORDS;
  if (role == "setup") return "Pelorin setup";
  if (role == "door") return "the Pelorin door";
  if (role == "app") return "the Pelorin app";
  if (role == "command") return COMMAND_ROLE_WORDS;
  return nullptr;
}

}  // namespace desktop
