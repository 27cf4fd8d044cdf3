/*
 * Holds the table of adapters and turns folder names, counts and bytes into the short texts the
 * kit keeps or prints. Callers look an adapter up by name and get a pointer into one static table,
 * so the pointer stays good for the life of the program. A namespace is either given, and then
 * checked and refused with a KitError, or made from the folder's name, and then repaired until it
 * passes the same check.
 */
#include "desktop/pelorin_desktop/kit/kit_names.h"

#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/public/seal.h"

namespace desktop::kit {

const std::vector<Adapter>& adapters() {
  static const std::vector<Adapter> all = {
      {.name = "claude-code", .rules = {"CLAUDE.md", "AGENTS.md"}},
      {.name = "generic"},
      {.name = "openclaw",
       .rules = {"AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md", "TOOLS.md", "HEARTBEAT.md", "BOOTSTRAP.md"},
       .whole_folder = false,
       .memory = {"MEMORY.md", "memory"},
       .transient = {"BOOTSTRAP.md"}},
  };
  return all;
}

const Adapter* adapter_named(std::string_view name) {
  for (const Adapter& a : adapters()) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Written out by hand, so it has to be changed together with the table in adapters().
std::string adapter_list() { return "claude-code, generic, openclaw"; }

std::filesystem::path kit_dir(const std::filesystem::path& folder) { return folder / KIT_DIR; }

std::filesystem::path store_dir(const std::filesystem::path& folder, std::string_view store) {
  return kit_dir(folder) / store;
}

bool kit_namespace(std::string_view text) { return text.size() <= NAMESPACE_MAX && seal::is_namespace(text); }

namespace {

bool namespace_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string namespace_of(const std::filesystem::path& folder, const std::string* given) {
  if (given) {
    if (!kit_namespace(*given)) {
      throw KitError("the namespace '" + *given +
                     "' must be 1 to 58 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a "
                     "letter or digit");
    }
    return *given;
  }
  // A resolved path gives "." or a relative folder its real name. An empty result is not an error
  // here: it ends in the fallback name below.
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  std::string last = real.filename().string();
  // A path ending in a separator has an empty filename, so the name is taken from its parent.
  if (last.empty()) last = real.parent_path().filename().string();
  std::string made;
  // One hyphen stands for a whole run of unfit bytes, so a character of several UTF-8 bytes gives
  // one hyphen, not several. "My Agent (v2)" becomes "my-agent-v2-" here, and the strip below
  // makes it "my-agent-v2".
  bool in_run = false;
  for (char c : last) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (namespace_char(c)) {
      made += c;
      in_run = false;
    } else if (!in_run) {
      made += '-';
      in_run = true;
    }
  }
  const auto strip = [](char c) { return c == '-' || c == '.'; };
  while (!made.empty() && strip(made.front())) made.erase(made.begin());
  while (!made.empty() && strip(made.back())) made.pop_back();
  if (made.size() > NAMESPACE_MAX) made.resize(NAMESPACE_MAX);
  // Whatever is still empty or refused after the repair becomes "memory", so a folder's name alone
  // never raises an error.
  if (made.empty() || !kit_namespace(made)) return "memory";
  return made;
}

std::string shown(std::string_view text) { return shown_text(text); }

std::string plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string folded(std::string_view text) {
  try {
    return casefold(text);
  } catch (const Error&) {
    return std::string(text);
  }
}

std::string short_digest(std::string_view bytes) { return seal::sha256_hex(bytes).substr(0, 12); }

}  // namespace desktop::kit
