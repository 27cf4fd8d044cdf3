/*
 * Reads and checks the engine's settings file, and makes the text of a new one. Reading goes from
 * the file's kind and size through UTF-8 and JSON to the single fields, and stops at the first
 * trouble with a message naming engine.json. The same name check serves both a plain string and a
 * JSON value, so a name in the file meets the same rules as one passed in directly. The parsed
 * object is kept whole and in its own key order, with fields not checked here left in place.
 */
#include "desktop/pelorin_desktop/config/engine_config.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/random_source.h"

namespace desktop {
namespace {

// The name without white space at either end, and how many characters it holds; a name that
// is not UTF-8 is refused as holding a character no name may hold.
std::u32string trimmed_points(std::string_view value, std::string_view what) {
  std::optional<std::u32string> points = decode_utf8(value);
  if (!points) refuse(std::string(what) + " holds a line break or another control character");
  std::size_t from = 0;
  std::size_t to = points->size();
  while (from < to && is_text_space((*points)[from])) ++from;
  while (to > from && is_text_space((*points)[to - 1])) --to;
  // A name of nothing but white space leaves from equal to to, giving an empty result that
  // clean_name then refuses.
  return points->substr(from, to - from);
}

// A missing field or one that is not text reads as empty here. After read_config has succeeded,
// person and agent are known to be text.
std::string field_text(const nlohmann::ordered_json& fields, const char* key) {
  auto found = fields.find(key);
  return found != fields.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string EngineConfig::person() const { return field_text(fields, "person"); }
std::string EngineConfig::agent() const { return field_text(fields, "agent"); }

std::string clean_name(std::string_view value, std::string_view what) {
  const std::u32string points = trimmed_points(value, what);
  const std::string words(what);
  if (points.empty()) refuse(words + " is empty");
  // Counts code points after trimming, not bytes: an é of two bytes in UTF-8 counts as one, and
  // spaces at the ends count for nothing.
  if (points.size() > NAME_MAX_CHARS) {
    refuse(words + " is longer than " + std::to_string(NAME_MAX_CHARS) + " characters");
  }
  std::string name;
  for (char32_t c : points) {
    if (c < 32 || c == 127) refuse(words + " holds a line break or another control character");
    append_utf8(name, c);
  }
  return name;
}

std::string clean_name(const nlohmann::ordered_json& value, std::string_view what) {
  if (!value.is_string()) refuse(std::string(what) + " must be text");
  return clean_name(std::string_view(value.get_ref<const std::string&>()), what);
}

std::optional<EngineConfig> read_config(const std::filesystem::path& root) {
  const std::filesystem::path path = root / CONFIG;
  std::string bytes;
  try {
    // Finding no entry at all is the one case that returns none; an entry that cannot be opened,
    // read or understood ends in an error instead.
    if (!seal::look(path)) return std::nullopt;
    seal::UniqueFd fd = seal::open_to_read(path);
    // The kind is asked of the open file, not of the path, so the answer belongs to the very file
    // read below even if the path changes meanwhile.
    const seal::EntryType type = seal::status_of(fd.get()).type;
    if (type == seal::EntryType::directory) {
      system_failure("engine.json: " + seal::error_text(std::make_error_code(std::errc::is_a_directory)));
    }
    if (type != seal::EntryType::regular) system_failure("engine.json is not a plain file");
    std::error_code ec;
    read_whole_bounded(fd.get(), STATE_FILE_MAX, bytes, ec);
    if (is_too_large(ec)) refuse("engine.json is larger than " + std::to_string(STATE_FILE_MAX) + " bytes");
    // Thrown into the handler just below, so a failed read gets the same "engine.json: " wording
    // as a failed open.
    if (ec) throw std::system_error(ec);
  } catch (const std::system_error& failure) {
    system_failure("engine.json: " + seal::error_text(failure.code()));
  }
  EngineConfig config;
  if (!decode_utf8(bytes)) refuse("engine.json is not readable JSON: it is not UTF-8 text");
  try {
    config.fields = strict_json_ordered(bytes);
  } catch (const Error& unreadable) {
    // The reader says "it is not readable JSON (why)"; the sentence here already says so.
    std::string why = unreadable.what();
    constexpr std::string_view wrapped = "it is not readable JSON (";
    // Takes off the wrapper only when both ends match: "it is not readable JSON (bad comma)"
    // becomes "bad comma", and other wording passes through whole.
    if (why.starts_with(wrapped) && why.ends_with(')'))
      why = why.substr(wrapped.size(), why.size() - wrapped.size() - 1);
    refuse("engine.json is not readable JSON: " + why);
  }
  if (!config.fields.is_object()) refuse("engine.json is not a JSON object");
  auto version = config.fields.find("v");
  // The comparison is by numeric value, so 1.0 passes as well as 1, while the text "1" and true
  // are refused as not being numbers.
  if (version == config.fields.end() || !version->is_number() || *version != 1) {
    refuse("engine.json: field v is not 1");
  }
  const nlohmann::ordered_json none;
  auto person = config.fields.find("person");
  // Called only for its refusals. The trimmed result is dropped, so the fields keep the text as
  // the file has it, outer spaces included. A missing field is passed as null and refused as not
  // being text.
  clean_name(person == config.fields.end() ? none : *person, "engine.json: field person");
  auto agent = config.fields.find("agent");
  clean_name(agent == config.fields.end() ? none : *agent, "engine.json: field agent");
  return config;
}

std::string new_namespace() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(NAMESPACE_PREFIX);
  // Eight random bytes become 16 hex digits after the prefix, high half first: the byte 0xA7 adds
  // "a7".
  for (unsigned char byte : seal::secure_random_bytes(8)) {
    name += digits[byte >> 4];
    name += digits[byte & 0xF];
  }
  return name;
}

// The keys are written in the order set here, since the object is an ordered one. Nothing is
// checked, so names must have gone through clean_name first or read_config may refuse the file.
std::string config_bytes(std::string_view person, std::string_view agent, std::string_view name_space) {
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  config["v"] = 1;
  config["person"] = std::string(person);
  config["agent"] = std::string(agent);
  config["namespace"] = std::string(name_space);
  return dump_json(config, INDENTED_RAW) + "\n";
}

}  // namespace desktop
