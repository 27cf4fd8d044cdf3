/*
 * Turns the start at sign-in on or off, tells whether it is on, and brings an existing value to
 * the present form, all through the RunKey in the caller's Place. run_value builds the one text
 * that gets written; set_on writes it as it is, while refresh writes it only when same_run_value
 * finds the kept value different. A RegistryError stops here: is_on answers none, set_on a failed
 * Answer with the reason, refresh false.
 */
#include "desktop/pelorin_desktop/install_check/start_at_sign_in.h"

#include <algorithm>
#include <vector>

namespace desktop::autostart {
namespace {

// A command line as Windows splits it, near enough for comparing: words split on blanks, a
// double-quoted stretch kept with its quotes inside one word, no escapes. None when a quote is
// left open.
std::optional<std::vector<std::string>> command_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      word += c;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is emptied before the next word.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

// Only the first word loses its quotes, so "C:\My App\a.exe" --x gives C:\My App\a.exe and --x; a
// quoted argument keeps its quotes and differs from a bare one.
std::optional<std::vector<std::string>> split_value(std::string_view value) {
  std::optional<std::vector<std::string>> words = command_words(value);
  if (!words || words->empty()) return std::nullopt;
  std::string& path = words->front();
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return words;
}

// The path as Windows compares it: letter case ignored, "/" the same as "\".
std::string path_key(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
    // Only ASCII letters are folded; another letter in a different case makes the paths differ.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Answer failed(const std::string& why) { return {false, std::nullopt, std::string(NOT_CHANGED) + why}; }

}  // namespace

std::string run_value(const std::filesystem::path& program) {
  return "\"" + program.string() + "\" " + std::string(BACKGROUND_FLAG);
}

std::optional<bool> is_on(const Place& place) {
  if (place.system != System::windows || !place.key) return std::nullopt;
  try {
    return place.key->read().has_value();
  } catch (const RegistryError&) {
    return std::nullopt;
  }
}

Answer set_on(bool on, const Place& place) {
  if (place.system != System::windows) return {false, std::nullopt, std::string(NOT_BUILT)};
  if (!place.installed) return {false, std::nullopt, std::string(NOT_INSTALLED)};
  if (!place.key) return failed("the registry cannot be reached from this build");
  try {
    if (on) {
      place.key->write(run_value(place.program));
    } else {
      place.key->remove();
    }
  } catch (const RegistryError& e) {
    return failed(e.what());
  }
  return on ? Answer{true, true, std::string(TURNED_ON)} : Answer{true, false, std::string(TURNED_OFF)};
}

bool refresh(const Place& place) {
  if (place.system != System::windows || !place.installed || !place.key) return false;
  try {
    const std::optional<std::string> value = place.key->read();
    // No value means the start is off, and writing one here would turn it on.
    if (!value) return false;
    const std::string wanted = run_value(place.program);
    if (same_run_value(value, wanted)) return false;
    place.key->write(wanted);
    return true;
  } catch (const RegistryError&) {
    // Start-up goes on; the value is tried again at the next start.
    return false;
  }
}

bool same_run_value(const std::optional<std::string>& value, std::string_view wanted) {
  if (!value) return false;
  if (*value == wanted) return true;
  const std::optional<std::vector<std::string>> kept = split_value(*value);
  const std::optional<std::vector<std::string>> want = split_value(wanted);
  if (!kept || !want) return false;
  if (path_key(kept->front()) != path_key(want->front())) return false;
  // The four-iterator form compares lengths too, so an extra argument makes the values differ.
  // Skipping the first word needs a list that is not empty, which split_value ensures.
  return std::equal(kept->begin() + 1, kept->end(), want->begin() + 1, want->end());
}

}  // namespace desktop::autostart
