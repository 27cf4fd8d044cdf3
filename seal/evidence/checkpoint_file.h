#pragma once
// The checkpoint file: what a clean verify saw when it finished, so a later verify can compare
// it with the ledger and, where a pin kept off the machine vouches for the file's exact bytes,
// go on from it and read only the rows after it. Nothing in the file is taken on its own word:
// every field is tested for its shape before any is used.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "seal/ledger/text_form.h"
#include "seal/platform/inside.h"  // callers placing a checkpoint ask inside() of it

namespace seal {

inline constexpr std::int64_t CHECKPOINT_VERSION = 6;
// The fields of the layout, in this order; the file itself sorts its keys.
inline constexpr std::array<std::string_view, 14> CHECKPOINT_FIELDS = {
    "checkpoint",    "spec",     "package", "size", "bytes", "sha256", "head",
    "previous_head", "frontier", "state",   "last", "days",  "pins",   "at"};
// The format spec versions a reader accepts.
inline constexpr std::array<std::string_view, 4> CHECKPOINT_READ_SPECS = {"2", "3", "4", "6"};

// The checkpoint and the store disagree, or the file cannot be used: "<what>: <why>".
class CheckpointMismatch : public std::runtime_error {
 public:
  CheckpointMismatch(std::string what, std::string why)
      : std::runtime_error(what + ": " + why), what_(std::move(what)), why_(std::move(why)) {}
  const std::string& label() const { return what_; }
  const std::string& why() const { return why_; }

 private:
  std::string what_;
  std::string why_;
};

// A checkpoint of an older layout (1 to 5): no problem, and only its own bytes are ever
// replaced. "layout version <version>".
class CheckpointOlder : public std::runtime_error {
 public:
  CheckpointOlder(std::int64_t version, std::string data)
      : std::runtime_error("layout version " + std::to_string(version)), version_(version), data_(std::move(data)) {}
  std::int64_t version() const { return version_; }
  const std::string& data() const { return data_; }

 private:
  std::int64_t version_;
  std::string data_;
};

// A loaded checkpoint: the object parsed from exactly the bytes kept beside it.
struct LoadedCheckpoint {
  Json object;
  std::string bytes;
};

// The first sentence the shape check finds, or none for a usable object.
std::optional<std::string> checkpoint_shape_problem(const Json& object);

// The most of a checkpoint file that is read. A checkpoint grows by a line or so for every
// day of the ledger and every pin kept, so a century of hourly pins stays well within it;
// anything longer is refused after this many bytes, never read whole.
inline constexpr std::size_t MAX_CHECKPOINT_BYTES = 32 * 1024 * 1024;

// None when there is no file. CheckpointOlder for an older layout; CheckpointMismatch
// "unreadable checkpoint" for a file that is there but cannot be used.
std::optional<LoadedCheckpoint> load_checkpoint(const std::filesystem::path& path);

// The bytes save_checkpoint writes: keys sorted, one space of indent per level, LF at the end.
std::string encode_checkpoint(const Json& object);

// Writes the checkpoint in place of any old one through a temporary file beside it and one
// rename, and returns the bytes written. A failure leaves the old file as it was and no
// temporary file behind; it reaches the caller as std::runtime_error with the reason.
std::string save_checkpoint(const std::filesystem::path& path, const Json& object);

// The lock file beside the checkpoint: its name with ".lock" added.
std::filesystem::path checkpoint_lock_path(const std::filesystem::path& path);

}  // namespace seal
