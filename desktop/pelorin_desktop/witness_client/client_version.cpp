/*
 * Names the program's version and finds out whether a client accepts being told it.
 * takes_client_version builds a key from the command words and the files they name, looks it up in
 * HelpAnswers, and runs the client's pin help only when no answer is held. Because size and
 * modification time are part of the key, a changed client file leads to a fresh question.
 */
#include "desktop/pelorin_desktop/witness_client/client_version.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"

namespace desktop::pins {
namespace {

namespace fs = std::filesystem;

std::optional<HelpAnswers::FileLook> look_at(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A word that names no file, such as an option, has no look and is told apart by its text alone.
  if (ec || !fs::exists(status)) return std::nullopt;
  HelpAnswers::FileLook look;
  // A folder gets size 0, since file_size is meant for regular files.
  look.size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  const fs::file_time_type modified = fs::last_write_time(path, ec);
  if (!ec) look.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
  return look;
}

// Each word with the file it names; the first word with the program it runs, found as a run
// finds it, so a client replaced on disk is asked again.
HelpAnswers::Key key_of(const std::vector<std::string>& words, const guard::SearchSetting& search) {
  HelpAnswers::Key key;
  for (std::size_t i = 0; i < words.size(); ++i) {
    fs::path named = words[i];
    if (i == 0) {
      try {
        // When the search fails or finds nothing, the word itself is looked at as a path, so a key
        // is still made and the run that follows meets the failure.
        if (std::optional<fs::path> found = guard::resolve(words[0], std::nullopt, search)) named = *found;
      } catch (const Error&) {
      }
    }
    key.emplace_back(words[i], look_at(named));
  }
  return key;
}

}  // namespace

std::string client_version() {
  std::string text(CLIENT_NAME);
  text += '/';
  text += VERSION;
  return text;
}

bool floor_applies(const std::optional<Settings>& settings, const BuiltInWitness& ours) {
  return is_ours(settings, ours);
}

std::optional<bool> HelpAnswers::find(const Key& key) const {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found = answers_.find(key);
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

void HelpAnswers::remember(const Key& key, bool answer) {
  // The lock covers only the map and is not held while a client runs. Two callers can therefore
  // ask the same client at once, and the later answer replaces the earlier.
  const std::lock_guard<std::mutex> hold(lock_);
  answers_[key] = answer;
}

bool takes_client_version(const std::vector<std::string>& words, HelpAnswers& answers,
                          const guard::SearchSetting& search, double limit_seconds) {
  const HelpAnswers::Key key = key_of(words, search);
  if (const std::optional<bool> known = answers.find(key)) return *known;
  ClientRun run;
  try {
    run = run_client(words, help_arguments(), limit_seconds, search);
  } catch (const PinError&) {
    // Nothing is remembered here, so the next call asks again.
    return false;
  }
  // A finished run with a nonzero exit is remembered as no, and that answer stands until the key
  // changes.
  const bool takes = run.exit_code == 0 && run.out.find(VERSION_OPTION) != std::string::npos;
  answers.remember(key, takes);
  return takes;
}

}  // namespace desktop::pins
