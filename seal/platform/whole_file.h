#pragma once
// The one crash-safe way a whole file is written: a temporary file beside the target is made
// new (exclusive create, never through a link), checked to be the very file made, written,
// flushed to disk, renamed over the target, and the folder is synced. A reader sees either
// the old bytes or the new ones, never a mix, whatever moment a crash comes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "seal/core/refused.h"

namespace seal {

struct WholeFileOptions {
  // The temporary file's name, beside the target; empty means the target's name + ".tmp".
  std::string temporary_name{};
  unsigned mode = 0644;
  // When false (the default) a target that is a link of any kind, or a file with a second
  // hard link, is refused before anything is made. When true the rename replaces whatever
  // stands at the target's name, a link included, and never writes through it.
  bool replace_link = false;
  // Asked once when something already stands at the temporary name (say, the leftover of a
  // write cut off partway); it may move it aside or delete it, or throw to refuse. The
  // exclusive create is then tried once more. Without it, anything there is refused.
  std::function<void(const std::filesystem::path& temporary)> clear_temporary{};
};

// A whole-file write refused; what() is a plain sentence, stage says which step, and code
// carries the system's error where there was one.
class WholeFileRefused : public Refused {
 public:
  enum class Stage {
    target_is_link,          // a link of any kind stands at the target's name
    target_has_other_names,  // the target has a second hard link
    temporary_in_way,        // something other than the file just made is at the temporary name
    cannot_open_temporary,   // the exclusive create failed for another reason
    cannot_put_in_place,     // writing, syncing, closing or renaming failed
  };
  WholeFileRefused(Stage stage, std::error_code code, const std::string& sentence)
      : Refused(sentence), stage_(stage), code_(code) {}
  Stage stage() const { return stage_; }
  const std::error_code& code() const { return code_; }

 private:
  Stage stage_;
  std::error_code code_;
};

// Replaces the file at target with bytes as described above. On any failure after the
// temporary file was made, the temporary file is removed (failures there ignored) and the
// target is left as it was.
void write_whole_file(const std::filesystem::path& target, std::string_view bytes,
                      const WholeFileOptions& options = {});

// The temporary file a whole-file write of target uses with these options.
std::filesystem::path temporary_beside(const std::filesystem::path& target, const WholeFileOptions& options = {});

}  // namespace seal
