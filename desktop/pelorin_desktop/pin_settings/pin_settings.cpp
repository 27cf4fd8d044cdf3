/*
 * Checks, reads and saves the pin settings in one JSON file in the engine folder. The file takes
 * one of three forms: a witness address with a client and key, a key service, or switched off.
 * Values typed by the person and values read back go through the same checks, and a refusal from
 * the file gets the file's name put in front. Saving goes through seal_now.
 */
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/client_command.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::pins {
namespace {

namespace fs = std::filesystem;

// The value's text without white space at its ends; none for a value that is not text.
std::optional<std::string> stripped_text(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return strip_space(value.get_ref<const std::string&>());
}

// Whether the text holds white space anywhere (every character python's \s matches).
bool holds_space(std::string_view text) {
  const std::optional<std::u32string> points = decode_utf8(text);
  // Text that is not valid UTF-8 counts as holding white space, so an address with broken bytes is
  // refused.
  if (!points) return true;
  for (const char32_t c : *points)
    if (is_text_space(c)) return true;
  return false;
}

std::string checked_key_id(const nlohmann::json& witness_key_id) {
  std::optional<std::string> id = stripped_text(witness_key_id);
  if (!id) refuse(std::string(BAD_KEY_ID));
  // Capitals are folded before the test, so an id typed in upper case is accepted and stored in
  // the lower-case form that is_ours compares exactly.
  for (char& c : *id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!lower_hex64(*id)) refuse(std::string(BAD_KEY_ID));
  return *id;
}

// The path with every link resolved as far as it exists; when the system cannot say, the path
// as written, with "." and ".." folded.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist yet, so a key file need not be
  // there to be placed.
  fs::path real = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : real;
}

// Compares whole path parts, not characters: /data/engine2 is not under /data/engine, while
// /data/engine itself counts as inside.
bool at_or_under(const fs::path& path, const fs::path& folder) {
  auto part = path.begin();
  for (const fs::path& step : folder) {
    if (step.empty()) continue;  // a folder written with a slash at its end
    // The end test must come first, since a path shorter than the folder would otherwise be read
    // past its last part.
    if (part == path.end() || *part != step) return false;
    ++part;
  }
  return true;
}

// The key path as the system writes it: doubled separators, "." parts and a separator at the
// end taken out.
std::string written_path(const std::string& key) {
  fs::path written;
  // So /keys//a/./b/ becomes /keys/a/b. A ".." part is kept, because folding it away after a link
  // could name a different file.
  for (const fs::path& part : fs::path(key))
    if (!part.empty() && part != ".") written /= part;
  return written.string();
}

std::string checked_key(Engine& engine, const nlohmann::json& key) {
  const std::optional<std::string> named = stripped_text(key);
  if (!named || named->empty()) refuse(std::string(KEY_NOT_NAMED));
  // The stripped copy only proves the text is not blank. The path is used as given, so a blank at
  // its end stays part of the name and one in front makes it no full path.
  const std::string& text = key.get_ref<const std::string&>();
  if (!fs::path(text).is_absolute()) refuse(std::string(KEY_NOT_FULL));
  // Tested with links resolved, so a key path outside the folder that leads into it through a link
  // is refused as well.
  if (inside_engine_folder(engine, fs::path(text))) refuse(std::string(KEY_INSIDE));
  return written_path(text);
}

bool pipe_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Runs a check of the file's values; its refusal comes out naming the file.
template <class Check>
Settings naming_the_file(Check&& check) {
  try {
    return check();
  } catch (const Error& e) {
    // Only refusals speak of the file's values; errors of other kinds pass through unchanged,
    // keeping their kind for the caller.
    if (e.kind() != ErrorKind::refused) throw;
    refuse("pinning.json: " + std::string(e.what()));
  }
}

// A missing field comes out as JSON null, which the value checks refuse just as they refuse a
// value of the wrong type.
nlohmann::json member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nlohmann::json() : *found;
}

// Two fields means off and the v the caller has already checked. With off false or a third field
// beside it, the object is judged as ordinary settings instead.
bool exactly_off(const nlohmann::json& object) {
  const auto off = object.find("off");
  return object.size() == 2 && off != object.end() && off->is_boolean() && off->get<bool>();
}

}  // namespace

bool witness_address(std::string_view url) {
  std::string_view rest;
  if (url.substr(0, 7) == "http://") {
    rest = url.substr(7);
  } else if (url.substr(0, 8) == "https://") {
    rest = url.substr(8);
  } else {
    return false;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  return !host.empty() && !holds_space(rest);
}

bool lower_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Both sides are resolved the same way, so reaching the engine folder itself through a link does
// not hide that a path lies in it.
bool inside_engine_folder(const Engine& engine, const fs::path& path) {
  return at_or_under(resolved(path), resolved(engine.root()));
}

nlohmann::json Settings::as_json() const {
  // The service form leaves out url, client and key, because settings_from_bytes refuses any of
  // them beside a service.
  if (uses_service()) return {{"service", service}, {"v", SETTINGS_FORM}, {"witness_key_id", witness_key_id}};
  return {{"client", client}, {"key", key}, {"url", url}, {"v", SETTINGS_FORM}, {"witness_key_id", witness_key_id}};
}

Settings check_settings(Engine& engine, const nlohmann::json& url, const nlohmann::json& client,
                        const nlohmann::json& key, const nlohmann::json& witness_key_id, System system) {
  Settings settings;
  const std::optional<std::string> address = stripped_text(url);
  // The checks run in the order address, client, key, key id, and the first that fails decides
  // which refusal the person sees.
  if (!address || !witness_address(*address)) refuse(std::string(BAD_URL));
  settings.url = *address;
  settings.client = client_words(client, system);
  settings.key = checked_key(engine, key);
  settings.witness_key_id = checked_key_id(witness_key_id);
  return settings;
}

std::string check_address(const nlohmann::json& address, System system) {
  const std::optional<std::string> text = stripped_text(address);
  if (!text || text->empty()) refuse(std::string(ADDRESS_EMPTY));
  if (system == System::windows) {
    constexpr std::string_view PIPES = R"(\\.\pipe\)";
    // The min keeps substr in range for text shorter than the nine-character prefix; such text
    // then fails the prefix test. From \\.\pipe\ab the name is ab.
    const std::string_view name = std::string_view(*text).substr(std::min(text->size(), PIPES.size()));
    bool good = text->rfind(PIPES, 0) == 0 && !name.empty() && name.size() <= 200;
    for (const char c : name) good = good && pipe_name_char(c);
    if (!good) refuse(std::string(BAD_PIPE));
  } else if (text->front() != '/') {
    refuse(std::string(BAD_SOCKET));
  }
  return *text;
}

Settings check_service_settings(const nlohmann::json& address, const nlohmann::json& witness_key_id, System system) {
  Settings settings;
  settings.witness_key_id = checked_key_id(witness_key_id);
  settings.service = check_address(address, system);
  return settings;
}

std::optional<std::string> pin_file_bytes(const fs::path& path, std::string_view name) {
  std::error_code ec;
  // Only a name with nothing at it means no file. A link that leads nowhere, or a status that
  // cannot be had, goes on to the read and does not pass for absent settings.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::nullopt;
  std::string bytes;
  std::string why;
  switch (read_plain(path, STATE_FILE_MAX, bytes, why)) {
    case PlainRead::read:
      return bytes;
    case PlainRead::refused:
      // Here why continues the sentence after "it", while after a failed read it stands on its
      // own, hence the two wordings.
      refuse(std::string(name) + " cannot be read: it " + why);
    case PlainRead::failed:
      break;
  }
  refuse(std::string(name) + " cannot be read: " + why);
}

std::optional<Settings> read_settings(Engine& engine, System system) {
  const std::optional<std::string> bytes = pin_file_bytes(engine.root() / PINNING_FILE, PINNING_FILE);
  // A missing file and a file that says off both give none, so callers cannot tell them apart from
  // this result.
  if (!bytes) return std::nullopt;
  return settings_from_bytes(*bytes, engine, system);
}

std::optional<Settings> settings_from_bytes(std::string_view bytes, Engine& engine, System system) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (const Error& e) {
    refuse("pinning.json cannot be read: " + std::string(e.what()));
  }
  const nlohmann::json v = value.is_object() ? member(value, "v") : nlohmann::json();
  // The form is settled before any other field is looked at. A value that is no object has a null
  // v and is refused here, and so is a v written with a decimal point.
  if (!v.is_number_integer() || v.get<std::int64_t>() != SETTINGS_FORM) refuse(std::string(NOT_FORM_TWO));
  if (exactly_off(value)) return std::nullopt;
  if (value.contains("service")) {
    // Key service settings may hold only these three fields, so a leftover url or key stops the
    // read instead of being silently ignored.
    for (const auto& [name, _] : value.items()) {
      if (name != "v" && name != "service" && name != "witness_key_id")
        refuse("pinning.json: field " + shown_text(name) + " has no place beside the key service");
    }
    return naming_the_file(
        [&] { return check_service_settings(value["service"], member(value, "witness_key_id"), system); });
  }
  return naming_the_file([&] {
    return check_settings(engine, member(value, "url"), member(value, "client"), member(value, "key"),
                          member(value, "witness_key_id"), system);
  });
}

// Sorted keys and a fixed layout make equal settings give equal bytes.
std::string settings_bytes(const Settings& settings) {
  return dump_json(settings.as_json(), INDENTED_SORTED_ESCAPED) + "\n";
}

// Exactly these two fields, since exactly_off accepts no more; an added field would make the next
// read treat the file as ordinary settings and refuse it.
std::string off_bytes() {
  return dump_json(nlohmann::json{{"off", true}, {"v", SETTINGS_FORM}}, INDENTED_SORTED_ESCAPED) + "\n";
}

// Nothing is checked at this point: settings not made by check_settings or check_service_settings
// could be saved here and then refused at the next read.
void save_settings(Engine& engine, const Settings& settings) {
  seal_now(engine, std::string(PINNING_FILE), settings_bytes(settings), std::string(BY_PERSON),
           {{"note", SETTINGS_NOTE}});
}

// The off form carries no address, client or key, so the earlier settings cannot be rebuilt from
// it when pinning is turned on again.
void save_off(Engine& engine) {
  seal_now(engine, std::string(PINNING_FILE), off_bytes(), std::string(BY_PERSON), {{"note", OFF_NOTE}});
}

}  // namespace desktop::pins
