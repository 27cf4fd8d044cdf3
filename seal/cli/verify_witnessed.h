#pragma once
// verify's witness options: the thin interval line over the named witness's receipts (and
// the cosignatures of its export), and completing pins into a folder of complete files.
#include <filesystem>
#include <optional>
#include <string>

#include "seal/cli/args.h"
#include "seal/cli/output.h"
#include "seal/core/problem.h"

namespace seal {
class StoreCore;
}

namespace seal::cli {

struct ThinLine {
  std::string receipts, statement, witness_key_id, ns;
  std::optional<std::string> witness_export;
};

// None when no witness option is given; else the settings, tested, or Refused.
std::optional<ThinLine> thin_line_options(const Args& args, StoreCore& store);

// Prints the lines of the gathering and adds its problems.
void print_thin_line(const ThinLine& thin, StoreCore& store, Output& out, Problems& problems);

// The complete-files folder when --complete is given, tested; Refused for a wrong option or place.
std::optional<std::filesystem::path> complete_options(const Args& args, bool against_pins, StoreCore& store,
                                                      const std::optional<std::filesystem::path>& pins);

// The completion lines, and with a folder the complete files kept; gives the clash's sentence
// when a file there holds other bytes.
std::optional<std::string> print_completions(Output& out, StoreCore& store, const std::filesystem::path& pins,
                                             const std::optional<std::filesystem::path>& to_dir,
                                             std::size_t problem_count);

}  // namespace seal::cli
