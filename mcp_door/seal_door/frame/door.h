#pragma once
// The door over one store: the store folder (made absolute with every link resolved), the
// folders worked out from its path (the outside home above it, the pins and receipts folders
// kept there unless the environment names others, the copied-pins folder, the pins and
// receipts an older door kept inside the store), and the two tests every tool shares: whether
// a folder lies inside the store, and whether the store is the Pelorin app's own. Beside them
// it holds the process's one desktop engine, for the folder whose app settings count. The door
// keeps nothing else between tool calls: each call reads the store and its folders afresh.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mcp_door/seal_door/frame/seal_lines.h"
#include "seal/public/seal.h"

namespace desktop {
class Engine;
}  // namespace desktop

namespace door {

// Settings read once at the program's entry and handed down.
struct DoorSettings {
  std::optional<std::filesystem::path> pins;      // SEAL_PINS, when set and not empty
  std::optional<std::filesystem::path> receipts;  // SEAL_RECEIPTS, when set and not empty
  std::optional<std::string> cadence;             // SEAL_PIN_INTERVAL_SECONDS, as it was set
  // The folder that holds the door's own program file (the seal program lies beside it); none
  // when the system would not say.
  std::optional<std::filesystem::path> program_folder;
  // The door's clock, the store's clock too; none reads the system's UTC clock.
  std::function<seal::Moment()> clock{};
  // Seconds the store's lock is waited for.
  double lock_timeout = 30.0;
};

class Door {
 public:
  // How long a pin asked of the Pelorin app is waited for, and how often its answer is looked
  // for, in seconds.
  static constexpr double ANSWER_WAIT = 45.0;
  static constexpr double POLL_EVERY = 0.5;

  // A folder that does not exist, or is not a folder, is a door::Error (not_a_folder) "the
  // engine folder must be an existing folder: <the resolved path>".
  Door(const std::filesystem::path& folder, DoorSettings settings);

  // The store folder, resolved.
  const std::filesystem::path& store_folder() const { return store_; }
  // The folder that holds the store folder.
  std::filesystem::path outside_home() const { return store_.parent_path(); }
  // SEAL_PINS, else "pins" in the outside home.
  const std::filesystem::path& pins_folder() const { return pins_; }
  // SEAL_RECEIPTS, else "receipts" in the outside home.
  const std::filesystem::path& receipts_folder() const { return receipts_; }
  // Beside the pins folder, its name with "_copied" added.
  std::filesystem::path copied_pins_folder() const;
  // Where an older door or the seal's own commands kept pins and receipts: inside the store.
  std::filesystem::path store_pins() const { return store_ / "pins"; }
  std::filesystem::path store_receipts() const { return store_ / "receipts"; }

  // Whether the folder, with every link resolved, is the store folder or lies under it; a
  // folder whose real path cannot be worked out counts as inside, so it never passes for an
  // outside copy.
  bool inside_store(const std::filesystem::path& folder) const;
  // Whether this is the Pelorin app's own store: the folder named "sealed" (letter case
  // ignored) with a plain file engine.json in the folder above it, by the folder's path as
  // given or with every link resolved.
  bool is_app_store() const;
  // For the app's own store, the engine folder that holds it (the folder above the store
  // folder, by whichever path passed the test); none for any other store.
  std::optional<std::filesystem::path> app_engine_folder() const;
  // The process's one engine, made with the door: on the engine folder that holds the store
  // when the store was the app's own then, else on the store folder. Copies of the door share it.
  desktop::Engine& app_engine() const { return *app_engine_; }

  // A new handle on the store, with the door's clock, lock wait and folders.
  seal::Store open_store() const;
  // The store's guarded notes writer (its notes folder "notes" in the store folder), opened the
  // same way.
  seal::Sealed open_sealed() const;
  // The seal command lines for a person at this computer: the seal program beside the door's.
  SealLines seal_lines() const { return SealLines(settings_.program_folder, line_shell()); }
  // Now, by the door's clock.
  seal::Moment now() const;
  const DoorSettings& settings() const { return settings_; }

 private:
  seal::StoreOptions store_options() const;

  std::filesystem::path given_;
  std::filesystem::path store_;
  std::filesystem::path pins_;
  std::filesystem::path receipts_;
  DoorSettings settings_;
  std::shared_ptr<desktop::Engine> app_engine_;
};

// Whether a store folder is the Pelorin app's own, by that path alone: its last name is
// "sealed" with letter case ignored, and the folder above it holds a plain file engine.json.
bool looks_like_app_store(const std::filesystem::path& folder);

}  // namespace door
