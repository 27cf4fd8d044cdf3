#pragma once
// The arguments after the client's words for every run the desktop program makes of the
// witness client, each in one place. The runs to the built-in witness, its read back and the
// key the switch makes give each value in the same word as its option (--name=value), so no
// value can be read as an option.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop::pins {

using Arguments = std::vector<std::string>;

// A pin to the built-in witness; the pack's pin key file when a pack pays, the version when
// the client takes it.
Arguments builtin_pin_arguments(const std::filesystem::path& head_file, const std::string& name, const std::string& key,
                                const std::string& url, const std::filesystem::path& receipts,
                                const std::string& witness_key_id,
                                const std::optional<std::filesystem::path>& pack_key = std::nullopt,
                                const std::optional<std::string>& client_version = std::nullopt);

// A pin to a witness typed on the Witness card: never a pack key or a version.
Arguments typed_pin_arguments(const std::filesystem::path& head_file, const std::string& name, const std::string& key,
                              const std::string& url, const std::filesystem::path& receipts);

// The look at the pin command's help.
Arguments help_arguments();

// The read back of the built-in witness's record, with the owner's key id when the switch
// sealed the key id of the key it made.
Arguments read_back_arguments(const std::filesystem::path& head_file, const std::string& name, const std::string& url,
                              const std::filesystem::path& receipts,
                              const std::optional<std::string>& owner = std::nullopt);

// The key the Witness card's Make key makes, and the key the switch makes.
Arguments card_keygen_arguments(const std::filesystem::path& key);
Arguments switch_keygen_arguments(const std::filesystem::path& key);

// The key id and did:key of the owner key, and the list of its pins on a witness.
Arguments key_id_arguments(const std::string& key);
Arguments pins_list_arguments(const std::string& key, const std::string& url, const std::string& witness_key_id);

// One question of the check across witnesses, the list file named by its full path.
Arguments check_across_arguments(const std::filesystem::path& head_file, const std::string& name,
                                 const std::string& url, const std::filesystem::path& witness_list,
                                 const std::filesystem::path& receipts);

// A pin the key service makes with the words of its own settings: the head file and receipts
// folder in its own folder, and the witness key id with the pack's pin key file when its
// settings name one.
Arguments service_pin_arguments(const std::filesystem::path& service_folder, const std::string& name, std::int64_t n,
                                const std::string& key, const std::string& url,
                                const std::optional<std::filesystem::path>& pack_key = std::nullopt,
                                const std::string& witness_key_id = "");

}  // namespace desktop::pins
