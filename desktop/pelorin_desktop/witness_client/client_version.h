#pragma once
// The version the desktop program names to the built-in witness, and whether the client's pin
// command takes it: asked of the client's pin help once per client as it stands on disk, the
// answer remembered by the object the program keeps for its life.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"

namespace desktop::pins {

inline constexpr std::string_view CLIENT_NAME = "pelorin-desktop";
inline constexpr std::string_view VERSION_OPTION = "--client-version";

// "pelorin-desktop/" and the desktop program's version.
std::string client_version();

// True only for the built-in witness's settings: the witness's version floor applies there.
bool floor_applies(const std::optional<Settings>& settings, const BuiltInWitness& ours = built_in_witness());

// The help look's answers: for each client, the command words with the size and modification
// time of the file each names (the program the first word runs, for it), yes or no.
class HelpAnswers {
 public:
  struct FileLook {
    std::uintmax_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator<(const FileLook& other) const {
      return std::tie(size, modified_ns) < std::tie(other.size, other.modified_ns);
    }
  };
  using Key = std::vector<std::pair<std::string, std::optional<FileLook>>>;

  std::optional<bool> find(const Key& key) const;
  void remember(const Key& key, bool answer);

 private:
  mutable std::mutex lock_;
  std::map<Key, bool> answers_;
};

// Whether the client's pin command takes --client-version: a remembered answer, or the client
// runs "pin --help" within limit seconds and takes it when that exits 0 and its standard output
// names the option (remembered). A look that cannot start or runs out of time answers no for
// this pin only, so the pin goes without the version and is never stopped for it.
bool takes_client_version(const std::vector<std::string>& words, HelpAnswers& answers,
                          const guard::SearchSetting& search, double limit_seconds = HELP_SECONDS);

}  // namespace desktop::pins
