#pragma once
// What the two roads of verify since a checkpoint share: the checkpoint as loaded, the signals
// that send the vouched road back to a full read, the pins record and the new checkpoint's
// object. Inner to the verify since a checkpoint; nothing else includes it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "seal/evidence/checkpoint_file.h"
#include "seal/evidence/pins_folder.h"
#include "seal/verify/verifier.h"
#include "seal/verify/verify_since.h"

namespace seal::since {

// The checkpoint is pinned and agrees, but cannot answer this verify on its own.
class Fallback : public std::runtime_error {
 public:
  Fallback() : std::runtime_error("the checkpoint cannot answer this verify on its own") {}
};
// The pin that records the checkpoint's digest does not agree with the ledger.
class Unvouched : public std::runtime_error {
 public:
  Unvouched() : std::runtime_error("the vouching pin does not agree with the ledger") {}
};

// The numbers a checkpoint holds, read once after its shape check passed.
struct Numbers {
  std::int64_t size = 0;
  std::int64_t bytes = 0;
  std::string sha256;
  std::string head_root;
};
Numbers numbers_of(const Json& checkpoint);

// Everything one verify since a checkpoint works with.
struct Run {
  StoreCore& store;
  std::filesystem::path path;
  std::string name;  // the checkpoint's file name
  SinceOptions options;
  std::optional<LoadedCheckpoint> loaded;
  std::optional<std::string> older_bytes;  // a file of an older layout
  std::optional<CheckpointMismatch> pending;
  std::vector<std::string> lines;
};

// Raises CheckpointMismatch "pins" when a pin the checkpoint compared is no longer among names.
void check_pins_seen(const Json& checkpoint, const std::filesystem::path& folder,
                     const std::vector<std::string>& names);

// The pins record a new checkpoint keeps: from the pins read and compared, or carried on.
Json next_pins_record(const Run& run, const std::optional<PinsRead>& pins, std::int64_t new_size);

// A note's newest rows as a checkpoint keeps them, and back.
Json last_json(const NoteTips& tips);
NoteTips tips_of(const Json& last);

// The parts of a new checkpoint that a road worked out.
struct NewCheckpoint {
  std::int64_t size = 0;
  std::int64_t bytes = 0;
  std::string sha256;
  std::string root;
  std::vector<std::string> frontier;
  Json state;
  Json last;
  Json days;
  Json pins;
};

// Step of deciding and writing once a road found nothing: the kept line, the left line, or a
// new checkpoint written (with the "checkpoint changed while this verify ran" check).
void decide_and_write(Run& run, Outcome& out, const NewCheckpoint& made, const std::string& wording, bool replace,
                      bool advance);

// The vouched road: the answer, with the carried state used. The vouching pin's entry is one
// of pins. Raises Fallback, NeedRows, NeedLeaves, Unvouched or CheckpointMismatch.
Outcome vouched_road(Run& run, const PinsRead& pins, const PinEntry& vouching);

}  // namespace seal::since
