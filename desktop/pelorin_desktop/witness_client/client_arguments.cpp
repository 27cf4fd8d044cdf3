/*
 * Builds the argument words that follow the client's command words, one function for each kind of
 * run, without starting anything. The functions only assemble what they are given, except
 * check_across_arguments, which completes a path from the current folder. Two spellings are in
 * use, option and value joined in one word or given as two neighbouring words, so a change to one
 * list does not carry over to the others. run_client appends such a list to the command words
 * unchanged.
 */
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"

#include <system_error>

namespace desktop::pins {
namespace {

// A value that begins with a dash stays inside its option's word: "--key" and "-x" give
// "--key=-x". No quotes are added, because the words go to a child process without a shell and
// would arrive with the quotes in them.
std::string joined(const char* option, const std::string& value) { return std::string(option) + "=" + value; }

}  // namespace

Arguments builtin_pin_arguments(const std::filesystem::path& head_file, const std::string& name, const std::string& key,
                                const std::string& url, const std::filesystem::path& receipts,
                                const std::string& witness_key_id, const std::optional<std::filesystem::path>& pack_key,
                                const std::optional<std::string>& client_version) {
  Arguments words = {"pin",
                     joined("--head", head_file.string()),
                     joined("--namespace", name),
                     joined("--key", key),
                     joined("--to", url),
                     joined("--receipts", receipts.string()),
                     joined("--witness-key-id", witness_key_id)};
  // An absent optional adds no word at all, rather than an option with an empty value. Nothing
  // here asks whether the client knows --client-version; takes_client_version is what answers
  // that.
  if (pack_key) words.push_back(joined("--pin-key-file", pack_key->string()));
  if (client_version) words.push_back(joined("--client-version", *client_version));
  return words;
}

Arguments typed_pin_arguments(const std::filesystem::path& head_file, const std::string& name, const std::string& key,
                              const std::string& url, const std::filesystem::path& receipts) {
  return {"pin",  "--head", head_file.string(), "--namespace",    name, "--key", key,
          "--to", url,      "--receipts",       receipts.string()};
}

Arguments help_arguments() { return {"pin", "--help"}; }

Arguments read_back_arguments(const std::filesystem::path& head_file, const std::string& name, const std::string& url,
                              const std::filesystem::path& receipts, const std::optional<std::string>& owner) {
  Arguments words = {"verify", joined("--head", head_file.string()), joined("--namespace", name), joined("--from", url),
                     joined("--receipts", receipts.string())};
  if (owner) words.push_back(joined("--owner", *owner));
  // With --json the output is of the kind verify_line reads, which takes the last non-empty line
  // as an object with a verdict.
  words.push_back("--json");
  return words;
}

Arguments card_keygen_arguments(const std::filesystem::path& key) { return {"keygen", "--key", key.string()}; }

Arguments switch_keygen_arguments(const std::filesystem::path& key) {
  return {"keygen", joined("--key", key.string())};
}

Arguments key_id_arguments(const std::string& key) { return {"key-id", "--key", key, "--json"}; }

Arguments pins_list_arguments(const std::string& key, const std::string& url, const std::string& witness_key_id) {
  return {"pins", "--key", key, "--to", url, "--witness-key-id", witness_key_id, "--json"};
}

Arguments check_across_arguments(const std::filesystem::path& head_file, const std::string& name,
                                 const std::string& url, const std::filesystem::path& witness_list,
                                 const std::filesystem::path& receipts) {
  std::error_code ec;
  // The path is completed from the current folder, so "lists/w.json" under /home/a becomes
  // "/home/a/lists/w.json". The list need not exist for this. When the current folder cannot be
  // read, ec is set and the path goes out as it was given.
  const std::filesystem::path full = std::filesystem::absolute(witness_list, ec);
  return {"verify",
          "--head",
          head_file.string(),
          "--namespace",
          name,
          "--from",
          url,
          "--witnesses",
          (ec ? witness_list : full).string(),
          "--receipts",
          receipts.string(),
          "--json"};
}

Arguments service_pin_arguments(const std::filesystem::path& service_folder, const std::string& name, std::int64_t n,
                                const std::string& key, const std::string& url,
                                const std::optional<std::filesystem::path>& pack_key,
                                const std::string& witness_key_id) {
  // Name "notes" with n 12 gives heads/notes.12.head.json inside the service folder. The number is
  // written without padding, so the file must be named the same way.
  const std::filesystem::path head = service_folder / "heads" / (name + "." + std::to_string(n) + ".head.json");
  Arguments words = {"pin",
                     "--head",
                     head.string(),
                     "--namespace",
                     name,
                     "--key",
                     key,
                     "--to",
                     url,
                     "--receipts",
                     (service_folder / "receipts").string()};
  // The witness key id and the pack's pin key file go together. Without pack_key, witness_key_id
  // is ignored even when it is filled, and the list ends at the receipts folder.
  if (pack_key) {
    words.push_back(joined("--witness-key-id", witness_key_id));
    words.push_back(joined("--pin-key-file", pack_key->string()));
  }
  return words;
}

}  // namespace desktop::pins
