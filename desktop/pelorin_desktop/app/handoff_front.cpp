/*
 * Turns the words of the handoff command into one JSON object and has it written to the journal.
 * The words are first sorted into a map by option name, then the object is filled either from that
 * map or from the file named in it, never from both. Refusals are thrown and caught at the end of
 * handoff_main, which answers 0 for help or success and 2 otherwise.
 */
#include "desktop/pelorin_desktop/app/handoff_front.h"

#include <array>
#include <fstream>
#include <iterator>
#include <map>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/lifecycle/handoff.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shown_text.h"

namespace desktop {
namespace {

constexpr std::string_view HANDOFF_USAGE =
    "usage: pelorin handoff [-h] [--changed TEXT] [--decided TEXT] [--open TEXT] [--next TEXT] [--file FILE]";
constexpr std::array<std::string_view, 5> HANDOFF_OPTIONS = {"changed", "decided", "open", "next", "file"};

struct HandoffWords {
  std::map<std::string, std::string> given;
  bool help = false;
  std::optional<std::string> error;
};

// Help and error can both be set: "-h extra" gives both, and handoff_main looks at help first. An
// option given twice keeps its last value.
HandoffWords read_handoff_words(const std::vector<std::string>& words) {
  HandoffWords read;
  std::vector<std::string> extra;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-h" || word == "--help") {
      read.help = true;
      continue;
    }
    bool taken = false;
    for (std::string_view name : HANDOFF_OPTIONS) {
      const std::string flag = "--" + std::string(name);
      if (word == flag) {
        // A flag with no value ends the reading at once, so a later -h is not seen.
        if (i + 1 >= words.size() || word_is_option(words[i + 1])) {
          read.error = "argument " + flag + ": expected one argument";
          return read;
        }
        // Stepping i takes the value too; word still refers to the flag, so the remaining names in
        // this loop do not match.
        read.given[std::string(name)] = words[++i];
        taken = true;
      } else if (word.starts_with(flag + "=")) {
        // Cuts at the first equals sign only: "--file=a=b" drops seven characters and keeps "a=b".
        read.given[std::string(name)] = word.substr(flag.size() + 1);
        taken = true;
      }
    }
    if (!taken) extra.push_back(word);
  }
  if (!extra.empty()) {
    std::string listed;
    for (const std::string& e : extra) {
      if (!listed.empty()) listed += ' ';
      listed += e;
    }
    read.error = "unrecognized arguments: " + listed;
  }
  return read;
}

// The handoff file's JSON, refused with the front's sentences.
nlohmann::json handoff_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) refuse(file + " cannot be read");
  std::string bytes;
  // One byte of room past the limit tells a file that is too large from one exactly at the limit,
  // without reading the rest.
  bytes.resize(lifecycle::HOOK_MAX + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eof and fail, which is normal here; only bad means a read
  // error.
  if (in.bad()) refuse(file + " cannot be read");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > lifecycle::HOOK_MAX) refuse(file + " is larger than 1048576 bytes");
  try {
    return strict_json(bytes);
  } catch (...) {
    const std::exception& e = caught_expected();
    refuse(file + " is not readable JSON: " + e.what());
  }
}

}  // namespace

int handoff_main(const std::vector<std::string>& words, const FoundEngine& found) {
  const HandoffWords read = read_handoff_words(words);
  if (read.help) {
    say(std::string(HANDOFF_USAGE) +
        "\n\nWrites the session's handoff to journal/HANDOFF.md, sealed at once: what changed, what was decided, "
        "what is open and the next action, as the four flags or in a JSON file holding those four keys.");
    return 0;
  }
  if (read.error) {
    say_error(std::string(HANDOFF_USAGE) + "\npelorin handoff: error: " + *read.error);
    return 2;
  }
  try {
    const auto file = read.given.find("file");
    if (file != read.given.end() && read.given.size() > 1)
      refuse("give the four parts as flags or in a file, not both");
    nlohmann::json given = nlohmann::json::object();
    if (file != read.given.end()) {
      given = handoff_file(file->second);
    } else {
      // Only the flags given become keys; with none, the object goes on empty.
      for (const auto& [key, value] : read.given) given[key] = value;
    }
    // Looked at after the file is read, so an unreadable file is refused first.
    if (found.engine == nullptr) refuse("could not find the engine folder: " + found.why);
    const std::string heading = lifecycle::write_handoff(*found.engine, given, system_clock().now());
    say("handoff written and sealed in journal/HANDOFF.md: " + heading.substr(3));
    return 0;
  } catch (const std::exception& e) {
    // The command's top: any failure, a bug too, is said as its refusal.
    // One line whatever the sentence names: a file name given with --file is printed escaped.
    say("refused: " + shown_text(e.what()));
    return 2;
  }
}

}  // namespace desktop
