#pragma once
// The list of witnesses the person picks for the check across witnesses, read as this check
// needs it: each witness named by its did:key, one key and one address each. A witness is its
// key, never its address, so a key listed twice (under any address) would count one witness as
// two, and one address listed twice would ask one witness twice: both are refused. The same
// file is handed to the witness client, which reads it by its own, stricter rules.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::witnesses {

inline constexpr std::size_t LIST_MAX_BYTES = 1048576;

// One witness of the list.
struct Listed {
  std::string name;    // the entry's name when it is text that is not blank, else its url
  std::string url;     // as the list writes it
  std::string key_id;  // lower-case hex SHA-256 of the key its did:key names
  bool operator==(const Listed&) const = default;
};

// Where an address leads, for telling two entries apart: the scheme and host in lower case, the
// port unless it is the scheme's default, the path without slashes at its end and the query when
// there is one; the fragment is not part of it. None when the text is not an http or https
// address with a host, or its port cannot be read (not digits, or past 65535).
std::optional<std::string> place_of(std::string_view url);

// The witnesses of the list file, in list order. Refused (desktop::Error) with the sentence
// naming what is wrong: the file (as the caller names it, shown) cannot be read, is too large,
// is not JSON or not {"v": 1, "witnesses": [...]}; an entry that is not an object, whose url is
// not an address or has an unreadable port, that is at the place of an earlier entry, whose id is
// not a did:key or names the key of an earlier entry; or fewer than two entries.
std::vector<Listed> read_list(const std::filesystem::path& file);
// The same reading of bytes already read, the file named by shown.
std::vector<Listed> list_from_bytes(std::string_view bytes, std::string_view shown);

}  // namespace desktop::witnesses
