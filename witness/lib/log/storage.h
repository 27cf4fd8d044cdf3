#pragma once
// Choosing the witness log's backend from a command line: three shared options, --storage
// (files or sql), --data (the data folder, for files) and --dsn (the database, for sql).
// Refusals are StorageError values naming the field at fault; nothing is opened or made
// on a refusal.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/log/log_backend.h"

namespace witness::storage {

// One shared option as a command shows it in its help.
struct Option {
  std::string name;
  std::string metavar;
  std::optional<std::string> fallback;
  std::string help;
};

// The shared options a command adds to its own; a command may give its own help for --data.
std::vector<Option> add_arguments(std::optional<std::string> data_help = std::nullopt);

// The options as parsed.
struct Arguments {
  std::string storage = "files";
  std::optional<std::filesystem::path> data;
  std::optional<std::string> dsn;
};

// The backend a kind ("files" or "sql"), a data folder and a database name stand for.
std::shared_ptr<Backend> open_backend(std::string_view kind, const std::optional<std::filesystem::path>& data,
                                      const std::optional<std::string>& dsn);
// The backend the parsed options name. must_exist is given by commands that only read what
// a witness service made: a data folder or database file that is not there is refused.
std::shared_ptr<Backend> from_arguments(const Arguments& arguments, bool must_exist = false);

}  // namespace witness::storage
