/*
 * Turns parsed command options into a shared backend object. from_arguments can first test that
 * the named folder or file exists; open_backend then matches the kind, requires the option that
 * kind uses and refuses the other one.
 */
#include "witness/lib/log/storage.h"

#include "witness/lib/log/files_backend.h"
#include "witness/lib/log/sql_backend.h"

namespace witness::storage {

namespace fs = std::filesystem;

// Only --storage has a fallback. Which of --data and --dsn is needed depends on the kind, so
// open_backend decides that later.
std::vector<Option> add_arguments(std::optional<std::string> data_help) {
  return {
      {"--storage", "STORAGE", "files", "where the log is kept: files (the default) or sql"},
      {"--data", "DATA", std::nullopt, data_help.value_or("the witness data folder, for --storage files")},
      {"--dsn", "DSN", std::nullopt, "for --storage sql: the database, in this build a database file path"},
  };
}

std::shared_ptr<Backend> open_backend(std::string_view kind, const std::optional<fs::path>& data,
                                      const std::optional<std::string>& dsn) {
  if (kind == "files") {
    if (!data) throw log::StorageError("data", "the files backend needs --data, the folder that holds the logs");
    if (dsn) throw log::StorageError("dsn", "the files backend takes --data, not --dsn");
    return std::make_shared<FilesBackend>(*data);
  }
  if (kind == "sql") {
    if (!dsn) throw log::StorageError("dsn", "the sql backend needs --dsn, the database to use");
    if (data) throw log::StorageError("data", "the sql backend takes --dsn, not --data");
    return std::make_shared<SqlBackend>(*dsn);
  }
  throw log::StorageError("storage", "must be files or sql");
}

std::shared_ptr<Backend> from_arguments(const Arguments& arguments, bool must_exist) {
  if (must_exist) {
    std::error_code ec;
    // A missing --data passes here, because open_backend has its own refusal for it. With ec
    // given, a path that cannot be examined counts as no folder instead of throwing.
    if (arguments.storage == "files" && arguments.data && !fs::is_directory(*arguments.data, ec)) {
      throw log::StorageError("data", "there is no data folder at this path");
    }
    if (arguments.storage == "sql" && arguments.dsn && arguments.dsn->find("://") == std::string::npos &&
        !fs::is_regular_file(*arguments.dsn, ec)) {
      throw log::StorageError("dsn",
                              "there is no database file at this path; the witness server makes it at its first start");
    }
  }
  return open_backend(arguments.storage, arguments.data, arguments.dsn);
}

}  // namespace witness::storage
