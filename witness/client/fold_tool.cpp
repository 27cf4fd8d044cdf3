// The fold tool: opens the storage a witness service made, loads the service key without
// ever making one, folds every closed day and notes each fold beside the key file.
#include "witness/client/fold_tool.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "witness/client/key_file.h"
#include "witness/lib/folds/fold_run.h"
#include "witness/lib/log/storage.h"
#include "witness/lib/rows/log_rows.h"

namespace witness::tool {

namespace {

constexpr const char* kFoldUsage = " [-h] [--storage STORAGE] [--data DATA] [--dsn DSN] --key KEY";

int fold_usage_error(const ToolIo& io, const std::string& error) {
  io.err("usage: " + io.program + kFoldUsage);
  io.err(io.program + ": error: " + error);
  return 2;
}

void fold_help(const ToolIo& io) {
  io.out("usage: " + io.program + kFoldUsage);
  io.out("");
  io.out("Fold every closed day not yet folded.");
  io.out("");
  io.out("options:");
  io.out("  -h, --help         show this help message and exit");
  for (const storage::Option& option : storage::add_arguments()) {
    std::string left = "  " + option.name + " " + option.metavar;
    left.resize(std::max<std::size_t>(left.size() + 1, 21), ' ');
    io.out(left + option.help);
  }
  io.out("  --key KEY          the service key file, which must already exist");
}

int fold_refused(const ToolIo& io, const std::string& field, const std::string& reason, int code) {
  io.err("refused: field " + field + ": " + reason);
  return code;
}

}  // namespace

int fold_command(const ToolIo& io) {
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < io.words.size(); ++i) {
    std::string word = io.words[i];
    if (word == "-h" || word == "--help") {
      fold_help(io);
      return 0;
    }
    std::optional<std::string> inline_value;
    if (auto eq = word.find('='); word.starts_with("--") && eq != std::string::npos) {
      inline_value = word.substr(eq + 1);
      word.resize(eq);
    }
    if (word != "--storage" && word != "--data" && word != "--dsn" && word != "--key") {
      return fold_usage_error(io, "unrecognized arguments: " + io.words[i]);
    }
    if (!inline_value) {
      if (i + 1 >= io.words.size()) return fold_usage_error(io, "argument " + word + ": expected one argument");
      inline_value = io.words[++i];
    }
    values[word.substr(2)] = *inline_value;
  }
  if (!values.count("key")) return fold_usage_error(io, "the following arguments are required: --key");

  storage::Arguments arguments;
  if (values.count("storage")) arguments.storage = values["storage"];
  if (values.count("data")) arguments.data = values["data"];
  if (values.count("dsn")) arguments.dsn = values["dsn"];
  const std::filesystem::path key_path = values["key"];

  std::shared_ptr<Backend> backend;
  std::optional<client::key_file::Key> key;
  try {
    backend = storage::from_arguments(arguments, true);
    std::optional<std::filesystem::path> data_folder;
    if (backend->kind() == "files") data_folder = backend->folder();
    key = client::key_file::load(key_path, data_folder);
  } catch (const log::StorageError& e) {
    return fold_refused(io, e.field(), e.reason(), 2);
  } catch (const client::key_file::KeyFileError& e) {
    return fold_refused(io, e.field(), e.reason(), 2);
  }

  std::vector<Json> made;
  try {
    made = folds::fold_closed_days(*backend, key->key, io.now,
                                   [&](const std::string& did, const std::string& day, const std::string& chain) {
                                     client::key_file::note_signed(key_path, did, day, chain);
                                   });
  } catch (const folds::FoldRefused& e) {
    return fold_refused(io, e.field(), e.reason(), 1);
  } catch (const log::StorageError& e) {
    return fold_refused(io, e.field(), e.reason(), 1);
  } catch (const client::key_file::KeyFileError& e) {
    return fold_refused(io, e.field(), e.reason(), 1);
  } catch (const std::exception& e) {
    // A database error the run could not turn into a refusal: nothing was folded.
    return fold_refused(io, "storage", e.what(), 1);
  }
  if (made.empty()) {
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(io.now)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(today.year()),
                  static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
    io.out(std::string("nothing to fold before ") + text);
    return 0;
  }
  for (const Json& row : made) {
    io.out("folded " + row.find("day")->as_string() + ": " + row.find("rows")->integer_text() + " rows in " +
           row.find("namespaces")->integer_text() + " namespaces");
  }
  return 0;
}

}  // namespace witness::tool
