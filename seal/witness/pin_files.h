#pragma once
// The files a pin leaves: the pin file's name and bytes, the send file beside it, and the
// newest-pin pointer beside the pins folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "seal/contract/canonical.h"

namespace seal {

// The pin file name without ".json" for the record's `at`: "pin-20261017T093005123456Z".
std::string stem_of(const Json& record);

// The pin's bytes: the contract's canonical bytes of the record, no line ending.
std::string pin_bytes(const Json& record);

// The send file's object and bytes: the record without `checkpoint`, which a send file never
// vouches for.
Json send_record(const Json& record);
std::string send_bytes(const Json& record);

// Makes a new file at path holding bytes, never over anything already there (a dangling
// link included: std::errc::file_exists) and never through a link, synced to disk before it
// is closed.
void create_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

// Replaces the pointer beside the pins folder so that it names this pin; its path.
std::filesystem::path write_pointer(const std::filesystem::path& pins_folder, const std::string& pin_name,
                                    std::string_view pin_file_bytes);

// Makes the pointer for the newest pin by name when nothing is at the pointer's path; its
// path, or none when it left things as they were.
std::optional<std::filesystem::path> ensure_pointer(const std::filesystem::path& pins_folder);

}  // namespace seal
