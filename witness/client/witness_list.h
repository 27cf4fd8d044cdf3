#pragma once
// The reader's own list of the witnesses it trusts, WITNESSES.json: each witness named by
// its did:key, with a name for people and its base address. Read from a file or from an
// http or https address, at most 1 MiB, and checked whole: any fault refuses the list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/client/http.h"

namespace witness::client {

struct ListedWitness {
  std::string id;  // did:key
  std::string name;
  std::string url;  // base address without trailing slashes
};

// The entries of a list's bytes, in the list's order, or Refused naming the field at fault.
std::vector<ListedWitness> parse_witness_list(std::string_view bytes);

// The entries of the list `source` names: a file path, an http or https address, or, with no
// source, WITNESSES.json beside the program. An address read is added to `fetched`.
std::vector<ListedWitness> read_witness_entries(const std::optional<std::string>& source, const HttpOptions& http,
                                                std::vector<std::string>* fetched = nullptr);

// The same list as did:key and name pairs, in the list's order.
std::vector<std::pair<std::string, std::string>> load_witness_list(const std::optional<std::string>& source,
                                                                   const HttpOptions& http);

}  // namespace witness::client
