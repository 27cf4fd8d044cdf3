#pragma once
// The seal program: one command a run over one store, plain lines or one JSON result
// object, "refused: <sentence>" on standard error and an exit code a script can act on.
#include <iosfwd>
#include <string>
#include <vector>

namespace seal::cli {

// Runs the words (the program's arguments, without its name) and returns the exit code.
// When the run asks the process to end at once, end_now (if given) is set.
// process_ends: the process ends once this returns, so the store the command read is left in
// memory for the process's end instead of being taken apart (every lock, file and thread of
// it is already let go by then); a caller that goes on running leaves it false.
int run_seal(const std::vector<std::string>& words, std::istream& in, std::ostream& out, std::ostream& err,
             bool* end_now = nullptr, bool process_ends = false);

// The program's entry: the process's own arguments and streams.
int seal_main(int argc, char** argv);

}  // namespace seal::cli
