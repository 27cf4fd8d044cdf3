/*
 * Turns a witness list into entries whose keys and addresses are all different. The file is read
 * under a size limit, its bytes are parsed, and the entries are checked one by one in list order,
 * the first fault ending the reading with a refusal. Addresses are compared in a reduced form made
 * for that purpose, while the entry keeps the address as written. The entries and their reduced
 * addresses sit in two vectors filled together, so index j in either one is witness j + 1 in the
 * messages.
 */
#include "desktop/pelorin_desktop/witnesses/listed.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/did_key.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::witnesses {
namespace {

using json = nlohmann::json;

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A port as the usual URL splitter reads it: empty is none; otherwise ASCII digits up to 65535.
std::optional<std::optional<long>> port_of(std::string_view digits) {
  // The outer optional tells whether the text could be read, the inner one whether it gave a port:
  // an empty text is readable and has none.
  if (digits.empty()) return std::optional<long>();
  // Refusing long texts first keeps the sum below far from overflow. Leading zeros count towards
  // the five: "00080" reads as 80, "000080" is refused.
  if (digits.size() > 5) return std::nullopt;
  long port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return std::optional<long>(port);
}

// The text in what follows the file name directly, so it brings its own leading space or colon.
[[noreturn]] void refuse_entry(std::size_t i, std::string_view shown, const std::string& what) {
  refuse("witness " + std::to_string(i) + " in " + std::string(shown) + what);
}

}  // namespace

std::optional<std::string> place_of(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower_ascii(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  // The fragment is cut first, since a '?' behind '#' belongs to it. The query goes next, so that
  // a '/' or '@' inside it is not taken for part of the path or the host.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  bool has_query = false;
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    // Kept apart from the text because a bare '?' leaves an empty query, and that address stays
    // different from one with no '?'.
    has_query = true;
    rest = rest.substr(0, mark);
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  while (path.ends_with('/')) path.remove_suffix(1);
  // A user part before the host names no other place.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  std::string_view port_text;
  // A bracketed host has colons of its own, so the port is looked for only behind the ']':
  // "[::1]:81" splits into "[::1]" and "81".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else if (const std::size_t sep = authority.find(':'); sep != std::string_view::npos) {
    // Splits at the first colon; in "a:1:2" the port text is "1:2", which port_of turns down.
    host = authority.substr(0, sep);
    port_text = authority.substr(sep + 1);
  }
  if (host.empty()) return std::nullopt;
  const std::optional<std::optional<long>> port = port_of(port_text);
  if (!port) return std::nullopt;
  std::string place = scheme + "://" + lower_ascii(host);
  // The default belongs to the scheme: port 80 is dropped for http but kept for https, so an
  // address with its default port written out equals one without it.
  const long usual = scheme == "http" ? 80 : 443;
  if (*port && **port != usual) place += ":" + std::to_string(**port);
  place += path;
  if (has_query) place += "?" + std::string(query);
  return place;
}

std::vector<Listed> list_from_bytes(std::string_view bytes, std::string_view shown) {
  const std::string list_name = "the list of witnesses " + std::string(shown);
  // Checked here as well, since this function can be called with bytes that did not come through
  // read_list.
  if (bytes.size() > LIST_MAX_BYTES) refuse(list_name + " is larger than " + std::to_string(LIST_MAX_BYTES) + " bytes");
  json list;
  try {
    list = strict_json(bytes);
  } catch (const Error&) {
    refuse(list_name + " is not JSON");
  }
  // When the list is not an object both iterators are its end, so the one test below covers a
  // wrong type and a missing member. The version must be an integer, so 1.0 is refused too.
  const auto v = list.is_object() ? list.find("v") : list.end();
  const auto entries = list.is_object() ? list.find("witnesses") : list.end();
  if (v == list.end() || !v->is_number_integer() || *v != 1 || entries == list.end() || !entries->is_array())
    refuse(list_name + R"( is not {"v": 1, "witnesses": [...]})");
  std::vector<Listed> listed;
  std::vector<std::string> places;
  for (std::size_t index = 0; index < entries->size(); ++index) {
    const std::size_t i = index + 1;
    const json& entry = (*entries)[index];
    if (!entry.is_object()) refuse_entry(i, shown, " is not an object");
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string() || !pins::witness_address(url->get_ref<const std::string&>()))
      refuse_entry(i, shown, ": url must start with http:// or https://");
    const std::string& address = url->get_ref<const std::string&>();
    const std::optional<std::string> place = place_of(address);
    if (!place) refuse_entry(i, shown, ": url " + address + " cannot be read as an address");
    // Compares with the earlier entries only, so the refusal names the later one and points back
    // to the first.
    for (std::size_t j = 0; j < places.size(); ++j)
      if (places[j] == *place)
        refuse_entry(i, shown,
                     ": " + address + " is listed twice: it is the same address as witness " + std::to_string(j + 1));
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) refuse_entry(i, shown, ": id " + std::string(NOT_A_DID_KEY));
    std::string key_id;
    try {
      key_id = key_id_of_did(id->get_ref<const std::string&>());
    } catch (const Error& e) {
      refuse_entry(i, shown, ": id " + std::string(e.what()));
    }
    // Reached only when the addresses differ, so this catches one key listed under two addresses.
    for (std::size_t j = 0; j < listed.size(); ++j)
      if (listed[j].key_id == key_id)
        refuse_entry(i, shown,
                     " has the same key as witness " + std::to_string(j + 1) + " (key_id " + key_id +
                         "): one witness listed twice counts once, so this list cannot show two witnesses agreeing");
    const auto name = entry.find("name");
    const bool named =
        name != entry.end() && name->is_string() && !strip_space(name->get_ref<const std::string&>()).empty();
    listed.push_back({named ? name->get<std::string>() : address, address, key_id});
    places.push_back(*place);
  }
  // Because duplicates were refused above, two entries here mean two different keys.
  if (listed.size() < 2)
    refuse(list_name + " names " + std::to_string(listed.size()) + "; a split view needs two to be seen");
  return listed;
}

std::vector<Listed> read_list(const std::filesystem::path& file) {
  const std::string shown = file.string();
  std::error_code ec;
  std::string bytes;
  const ReadHandle handle = ReadHandle::open(file, ec, true);
  // One error code carries a failed open or a failed read; the size error is told apart first
  // because it has a sentence of its own.
  if (!ec) handle.read_all(bytes, LIST_MAX_BYTES, ec);
  if (ec && is_too_large(ec))
    refuse("the list of witnesses " + shown + " is larger than " + std::to_string(LIST_MAX_BYTES) + " bytes");
  if (ec) refuse("the list of witnesses " + shown + " cannot be read: " + ec.message());
  return list_from_bytes(bytes, shown);
}

}  // namespace desktop::witnesses
