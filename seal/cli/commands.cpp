// The seal program's command table: add a command by adding its file and one line here.
#include "seal/cli/command.h"

namespace seal::cli {

// Joins the commands, each defined in a file of its own, into the one list that commands()
// returns. The declarations here let the table take the address of objects defined elsewhere.
// Those definitions must say extern too: a const object at namespace scope is otherwise private to
// its file, and the link would fail. A command that is declared but has no line in the table is
// not in the list.
extern const Command WRITE_COMMAND;
extern const Command CORRECT_COMMAND;
extern const Command WITNESSES_COMMAND;
extern const Command PAUSE_COMMAND;
extern const Command RESUME_COMMAND;
extern const Command NAMESPACE_COMMAND;
extern const Command ADOPT_COMMAND;
extern const Command REMOVE_COMMAND;
extern const Command SYNC_COMMAND;
extern const Command VERIFY_COMMAND;
extern const Command CHECK_COMMAND;
extern const Command HISTORY_COMMAND;
extern const Command HEAD_COMMAND;
extern const Command ROOT_COMMAND;
extern const Command PROVE_COMMAND;
extern const Command VERIFY_TIMESTAMP_COMMAND;
extern const Command CONSISTENT_COMMAND;
extern const Command EXPORT_COMMAND;
extern const Command PACKET_COMMAND;
extern const Command STAMP_COMMAND;
extern const Command MOMENT_COMMAND;
extern const Command CHECK_MOMENT_COMMAND;
extern const Command GATE_COMMAND;
extern const Command DECISIONS_COMMAND;
extern const Command VERIFY_BUNDLE_COMMAND;
extern const Command VERIFY_PROOF_COMMAND;

const std::vector<const Command*>& commands() {
  // Built on the first call and kept for the life of the program, so the reference returned stays
  // valid. It holds only addresses, so the commands are not copied.
  static const std::vector<const Command*> table = {
      &WRITE_COMMAND,
      &CORRECT_COMMAND,
      &WITNESSES_COMMAND,
      &PAUSE_COMMAND,
      &RESUME_COMMAND,
      &NAMESPACE_COMMAND,
      &ADOPT_COMMAND,
      &REMOVE_COMMAND,
      &SYNC_COMMAND,
      &VERIFY_COMMAND,
      &CHECK_COMMAND,
      &HISTORY_COMMAND,
      &HEAD_COMMAND,
      &ROOT_COMMAND,
      &PROVE_COMMAND,
      &VERIFY_PROOF_COMMAND,
      &VERIFY_TIMESTAMP_COMMAND,
      &CONSISTENT_COMMAND,
      &EXPORT_COMMAND,
      &STAMP_COMMAND,
      &MOMENT_COMMAND,
      &CHECK_MOMENT_COMMAND,
      &PACKET_COMMAND,
      &VERIFY_BUNDLE_COMMAND,
      &GATE_COMMAND,
      &DECISIONS_COMMAND,
  };
  return table;
}

}  // namespace seal::cli
