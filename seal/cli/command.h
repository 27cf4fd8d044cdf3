#pragma once
// One command of the seal program. A command is one file that defines a Command and one
// line in the table in commands.cpp.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "seal/cli/args.h"
#include "seal/cli/output.h"
#include "seal/store/store.h"

namespace seal::cli {

// What a command runs with.
struct Context {
  Output& out;
  TextSource& in;  // standard input
  Args args;
  // The store folder: --root on the line, else SEAL_ROOT when set and not empty, else ".".
  std::filesystem::path root;
  // Whether --root was written on the line (before or after the command).
  bool root_on_line = false;
  // The store over root, made before the command runs unless the command needs none.
  std::unique_ptr<StoreCore> store;
};

struct Command {
  const char* name;
  const char* help;  // one line for the help text
  ArgShape (*shape)();
  int (*run)(Context& ctx);  // the exit code; refusals are thrown
  bool needs_store = true;
};

// Every command, in the order the help lists them.
const std::vector<const Command*>& commands();

}  // namespace seal::cli
