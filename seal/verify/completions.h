#pragma once
// Completing pins: a pin made before its day was folded records a tip and a root but no
// fold. Once the day is folded, the fold, the tree head at the end of that day and a
// consistency proof from the pin's head to it let anyone holding the ledger check the pin
// against the fold. A complete file is derived output handed to others, never evidence.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/contract/canonical.h"

namespace seal {

class StoreCore;

struct Completion {
  std::string name;         // the pin's file name, or its send file's when known only by that
  std::string day;          // YYYY-MM-DD
  std::optional<Json> doc;  // the complete file's object when completed
  bool failed = false;      // the day's fold does not match the ledger

  std::string line() const;
  std::string file_name() const;
};

// Every pin of the folder that records a root and no fold and agrees with the ledger's first
// rows, completed, pending or failed, oldest first. The ledger is opened only when some pin
// needs it, and read from its start no further than the pins' days require.
std::vector<Completion> completions(StoreCore& store, const std::filesystem::path& pins);

// A refusal sentence for a complete-files folder inside the pins folder, the store root or
// its notes folder, in that order; none when the folder may be used.
std::optional<std::string> refuse_place(const std::filesystem::path& to_dir, const std::filesystem::path& root,
                                        const std::filesystem::path& pins, const std::filesystem::path& notes);

struct Kept {
  std::vector<std::string> lines;
  std::optional<std::string> refusal;  // the first clash, after the other files were written
};
// Writes each completed pin's file where none is; never replaces one. Refused (the store's
// refusal) for a folder refuse_place refuses, before anything is written.
Kept keep(const std::vector<Completion>& found, const std::filesystem::path& to_dir, const std::filesystem::path& root,
          const std::filesystem::path& pins, const std::filesystem::path& notes);

// Keys sorted, two spaces of indent, ASCII only, one line feed at the end.
std::string complete_bytes(const Json& doc);

// The first reason a complete file does not hold against a ledger's rows, or none.
std::optional<std::string> check_complete(const Json& doc, const std::vector<Json>& rows);

}  // namespace seal
