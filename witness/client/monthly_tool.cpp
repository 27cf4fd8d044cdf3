// The monthly tool: opens the storage a witness service made, loads the service key without
// ever making one, checks it against the witness statement the store keeps, and writes the
// signed statement of one owner key for one finished month into a folder of its own.
#include "witness/client/monthly_tool.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "witness/client/key_file.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/folds/monthly.h"
#include "witness/lib/log/statement.h"
#include "witness/lib/log/storage.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/lib/rows/usage.h"

namespace witness::tool {

namespace {

constexpr const char* kMonthlyUsage =
    " [-h] [--storage STORAGE] [--data DATA] [--dsn DSN] --key KEY --month MONTH --key-id KEY_ID --out OUT"
    " [--plans PLANS] [--grace-hours GRACE_HOURS] [--json]";

struct Own {
  const char* name;
  const char* metavar;
  const char* help;
};
constexpr Own kOwnOptions[] = {
    {"--key", "KEY", "the service key file, which must already exist"},
    {"--month", "MONTH", "the month, YYYY-MM, counted in UTC; it must have ended"},
    {"--key-id", "KEY_ID", "the owner's key_id, 64 hex"},
    {"--out", "OUT", "the folder to write the statement into; never inside the data folder"},
    {"--plans", "PLANS", "optional: the plans file the witness runs with"},
    {"--grace-hours", "GRACE_HOURS", "the grace window after a counted pin, in whole hours; default 24"},
};

int monthly_usage_error(const ToolIo& io, const std::string& error) {
  io.err("usage: " + io.program + kMonthlyUsage);
  io.err(io.program + ": error: " + error);
  return 2;
}

void help_line(const ToolIo& io, std::string left, const std::string& help) {
  left.resize(std::max<std::size_t>(left.size() + 1, 29), ' ');
  io.out(left + help);
}

void monthly_help(const ToolIo& io) {
  io.out("usage: " + io.program + kMonthlyUsage);
  io.out("");
  io.out("Write the signed monthly statement for one owner key.");
  io.out("");
  io.out("options:");
  help_line(io, "  -h, --help", "show this help message and exit");
  for (const storage::Option& option : storage::add_arguments()) {
    help_line(io, "  " + option.name + " " + option.metavar, option.help);
  }
  for (const Own& option : kOwnOptions) {
    help_line(io, std::string("  ") + option.name + " " + option.metavar, option.help);
  }
  help_line(io, "  --json", "print the statement's canonical JSON instead of its words");
}

int monthly_refused(const ToolIo& io, const std::string& field, const std::string& reason) {
  io.out("refused: field " + field + ": " + reason);
  return 2;
}

std::optional<std::int64_t> whole_number(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\n"));
  text.erase(text.find_last_not_of(" \t\n") + 1);
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_lower_hex(const std::string& text, std::size_t size) {
  return text.size() == size &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

int monthly_command(const ToolIo& io) {
  std::map<std::string, std::string> values;
  bool json = false;
  for (std::size_t i = 0; i < io.words.size(); ++i) {
    std::string word = io.words[i];
    if (word == "-h" || word == "--help") {
      monthly_help(io);
      return 0;
    }
    if (word == "--json") {
      json = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (auto eq = word.find('='); word.starts_with("--") && eq != std::string::npos) {
      inline_value = word.substr(eq + 1);
      word.resize(eq);
    }
    const bool known = word == "--storage" || word == "--data" || word == "--dsn" ||
                       std::any_of(std::begin(kOwnOptions), std::end(kOwnOptions),
                                   [&word](const Own& option) { return word == option.name; });
    if (!known) return monthly_usage_error(io, "unrecognized arguments: " + io.words[i]);
    if (!inline_value) {
      if (i + 1 >= io.words.size()) return monthly_usage_error(io, "argument " + word + ": expected one argument");
      inline_value = io.words[++i];
    }
    values[word.substr(2)] = *inline_value;
  }
  std::string missing;
  for (const char* name : {"key", "month", "key-id", "out"}) {
    if (!values.count(name)) missing += (missing.empty() ? "--" : ", --") + std::string(name);
  }
  if (!missing.empty()) return monthly_usage_error(io, "the following arguments are required: " + missing);
  std::int64_t grace_hours = monthly::DEFAULT_GRACE_HOURS;
  if (values.count("grace-hours")) {
    const auto given = whole_number(values["grace-hours"]);
    if (!given) {
      return monthly_usage_error(io, "argument --grace-hours: invalid int value: '" + values["grace-hours"] + "'");
    }
    grace_hours = *given;
  }

  // The values first, before anything is opened.
  const std::string& owner = values["key-id"];
  if (!is_lower_hex(owner, 64)) {
    return monthly_refused(io, "key_id", "the owner key_id must be exactly 64 lower case hex characters");
  }
  try {
    monthly::parse_month(values["month"]);
  } catch (const monthly::MonthlyError& e) {
    return monthly_refused(io, e.field(), e.reason());
  }
  if (grace_hours < 1 || grace_hours > monthly::MAX_GRACE_HOURS) {
    return monthly_refused(io, "grace_hours",
                           "must be a whole number of hours from 1 to " + std::to_string(monthly::MAX_GRACE_HOURS));
  }

  storage::Arguments arguments;
  if (values.count("storage")) arguments.storage = values["storage"];
  if (values.count("data")) arguments.data = values["data"];
  if (values.count("dsn")) arguments.dsn = values["dsn"];

  std::shared_ptr<Backend> backend;
  std::optional<client::key_file::Key> key;
  std::optional<std::filesystem::path> data_folder;
  std::optional<usage::Plans> plans;
  try {
    backend = storage::from_arguments(arguments, true);
    if (backend->kind() == "files") data_folder = backend->folder();
    try {
      key = client::key_file::load(values["key"], data_folder);
    } catch (const client::key_file::KeyFileError& e) {
      return monthly_refused(io, e.field() == "path" ? "key" : e.field(), e.reason());
    }
    std::optional<Json> kept;
    try {
      kept = statement::read(*backend);
    } catch (const statement::StatementError& e) {
      return monthly_refused(io, e.field(), e.reason());
    }
    if (!kept)
      return monthly_refused(io, "statement",
                             "the witness keeps no witness_statement yet; start the witness once first");
    if (kept->find("public_key")->as_string() != to_hex(public_bytes(key->key))) {
      return monthly_refused(io, "key", "the key file is not the key the witness_statement names");
    }
    if (values.count("plans")) {
      try {
        plans = usage::load_plans(values["plans"]);
      } catch (const usage::PlansError& e) {
        return monthly_refused(io, e.field() == "plans" ? "plans" : "plans." + e.field(), e.reason());
      }
    }
  } catch (const log::StorageError& e) {
    return monthly_refused(io, e.field(), e.reason());
  }

  Json made;
  std::filesystem::path written;
  try {
    made = monthly::make(key->key, *backend, owner, values["month"], io.now, grace_hours, plans ? &*plans : nullptr);
    written = monthly::write(values["out"], made, data_folder);
  } catch (const monthly::MonthlyError& e) {
    return monthly_refused(io, e.field(), e.reason());
  } catch (const log::StorageError& e) {
    return monthly_refused(io, e.field(), e.reason());
  } catch (const std::exception& e) {
    // A database error the reading could not turn into a refusal: nothing was written.
    return monthly_refused(io, "storage", e.what());
  }
  if (json) {
    io.out(contract::canonical(made));
    return 0;
  }
  for (const Json& line : made.find("text")->as_array()) io.out(line.as_string());
  io.out("written to " + written.string());
  return 0;
}

}  // namespace witness::tool
