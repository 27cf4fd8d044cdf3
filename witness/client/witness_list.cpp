#include "witness/client/witness_list.h"

#include <utf8proc.h>

#include <set>

#include "witness/client/clean.h"
#include "witness/client/files.h"
#include "witness/client/program_folder.h"
#include "witness/client/refusals.h"
#include "witness/client/strict_json.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/core/utf8.h"
#include "witness/lib/keys/did_key.h"

namespace witness::client {

namespace {

using json = nlohmann::json;

constexpr const char* kField = "witnesses";

// 1 to 200 characters, each printable; the plain blank is the one space allowed.
bool printable_name(const std::string& text) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp = -1;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (len <= 0 || cp < 0) return false;
    i += static_cast<std::size_t>(len);
    if (++chars > 200) return false;
    if (!witness::detail::is_printable(static_cast<char32_t>(cp))) return false;
  }
  return chars >= 1;
}

// The first member, in sorted key order, that is not one of `known`.
std::optional<std::string> unknown_member(const json& obj, std::initializer_list<const char*> known) {
  for (const auto& [key, value] : obj.items()) {  // nlohmann keeps object keys sorted
    bool listed = false;
    for (const char* k : known) listed = listed || key == k;
    if (!listed) return key;
  }
  return std::nullopt;
}

ListedWitness read_entry(const json& entry, std::size_t index, std::set<std::string>& seen) {
  const std::string at = std::string(kField) + "." + std::to_string(index);
  if (!entry.is_object()) throw Refused(at, "must be an object");
  for (const char* f : {"id", "name", "url"}) {
    if (!entry.contains(f)) throw Refused(at + "." + f, "the field is missing");
  }
  if (auto extra = unknown_member(entry, {"id", "name", "url"})) {
    throw Refused(at + "." + clean(*extra), "is not a field of a listed witness");
  }
  const json& id = entry.at("id");
  std::string did;
  try {
    if (!id.is_string()) throw witness::Refused("is not a string");
    did = id.get<std::string>();
    public_from_did(did);
  } catch (const witness::Refused& e) {
    throw Refused(at + ".id", std::string("is not a valid did:key: it ") + e.what());
  }
  if (!seen.insert(did).second) throw Refused(at + ".id", "lists the same witness twice");
  const json& name = entry.at("name");
  if (!name.is_string() || !printable_name(name.get<std::string>())) {
    throw Refused(at + ".name", "must be printable text of 1 to 200 characters");
  }
  std::string url = base_url(entry.at("url"), at + ".url");
  return ListedWitness{did, name.get<std::string>(), url};
}

std::string list_bytes(const std::optional<std::string>& source, const HttpOptions& http,
                       std::vector<std::string>* fetched) {
  if (source && (source->starts_with("http://") || source->starts_with("https://"))) {
    std::string url = base_url(json(*source), kField);
    if (fetched) fetched->push_back(url);
    HttpReply reply;
    try {
      reply = http_request("GET", url, std::nullopt, MAX_WITNESS_LIST, {}, http);
    } catch (const Unreachable& e) {
      throw Refused(kField, std::string("the list cannot be fetched: ") + e.what());
    }
    if (reply.status != 200) {
      throw Refused(kField, "the list could not be fetched: status " + std::to_string(reply.status));
    }
    return reply.body;
  }
  if (source && source->find("://") != std::string::npos) {
    throw Refused(kField, "only a file, or an http or https URL, is used");
  }
  std::filesystem::path path = source ? std::filesystem::path(*source) : default_witnesses();
  std::string bytes;
  try {
    bytes = read_up_to(path, MAX_WITNESS_LIST);
  } catch (const FileError& e) {
    std::string reason = e.what();
    throw Refused(kField, "the list cannot be read: " + (reason.empty() ? std::string("unknown error") : reason));
  }
  if (bytes.size() > MAX_WITNESS_LIST) throw Refused(kField, "the list is too large");
  if (bytes.empty()) throw Refused(kField, "the list file is empty, zero bytes");
  return bytes;
}

}  // namespace

std::vector<ListedWitness> parse_witness_list(std::string_view bytes) {
  if (bytes.size() > MAX_WITNESS_LIST) throw Refused(kField, "the list is too large");
  json list;
  try {
    list = read_json(bytes);
  } catch (const JsonRefused&) {
    throw Refused(kField, "the list is not valid JSON");
  }
  if (!list.is_object()) throw Refused(kField, "the list must be a JSON object");
  for (const char* f : {"v", "issued", "witnesses"}) {
    if (!list.contains(f)) throw Refused(f, "the field is missing from the list of witnesses");
  }
  if (auto extra = unknown_member(list, {"v", "issued", "witnesses"})) {
    throw Refused(clean(*extra), "is not a field of a version 1 list of witnesses");
  }
  const json& v = list.at("v");
  if (!v.is_number_integer() || v.get<std::int64_t>() != 1) throw Refused("v", "must be the integer 1");
  const json& issued = list.at("issued");
  try {
    if (!issued.is_string()) throw witness::Refused("");
    contract::parse_time(issued.get<std::string>());
  } catch (const witness::Refused& e) {
    bool real_form = issued.is_string() && std::string_view(e.what()).find("calendar") != std::string_view::npos;
    throw Refused("issued", real_form ? "is not a real date and time"
                                      : "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"");
  }
  const json& entries = list.at("witnesses");
  if (!entries.is_array()) throw Refused(kField, "must be a list");
  std::vector<ListedWitness> out;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) out.push_back(read_entry(entries[i], i, seen));
  return out;
}

std::vector<ListedWitness> read_witness_entries(const std::optional<std::string>& source, const HttpOptions& http,
                                                std::vector<std::string>* fetched) {
  return parse_witness_list(list_bytes(source, http, fetched));
}

std::vector<std::pair<std::string, std::string>> load_witness_list(const std::optional<std::string>& source,
                                                                   const HttpOptions& http) {
  std::vector<std::pair<std::string, std::string>> out;
  for (ListedWitness& w : read_witness_entries(source, http)) out.emplace_back(std::move(w.id), std::move(w.name));
  return out;
}

}  // namespace witness::client
