/*
 * Turns one folder path into the fixed set of paths the door works with, and opens the store on
 * them. The constructor keeps the path both as given and with links resolved, requires the
 * resolved one to be a folder, and takes the pins and receipts folders from its parent unless the
 * settings name others. The app-store test and the choice of engine folder consult both forms of
 * the path. Store and notes writer are opened with the same options, so they agree on clock, lock
 * wait and folders.
 */
#include "mcp_door/seal_door/frame/door.h"

#include <chrono>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/platform/door_files.h"
#include "seal/platform/inside.h"
#include "seal/public/case_key.h"

namespace door {
namespace {

// An absolute path with no "." or ".." parts and no separator at its end, so that its last
// name is its own.
std::filesystem::path plain_absolute(const std::filesystem::path& path) {
  std::filesystem::path out = std::filesystem::absolute(path).lexically_normal();
  // Normalizing keeps a separator at the end: "/a/sealed/" has an empty last name, and its parent
  // path is "/a/sealed". A root has no name to recover and stays as it is.
  if (out.filename().empty() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

}  // namespace

bool looks_like_app_store(const std::filesystem::path& folder) {
  const std::filesystem::path plain = plain_absolute(folder);
  if (seal::case_key(plain.filename().string()) != seal::case_key("sealed")) return false;
  return files::plain_file_at(plain.parent_path() / "engine.json");
}

Door::Door(const std::filesystem::path& folder, DoorSettings settings) : settings_(std::move(settings)) {
  given_ = plain_absolute(folder);
  store_ = files::resolved(given_);
  std::error_code ec;
  if (!std::filesystem::is_directory(store_, ec))
    throw Error(ErrorKind::not_a_folder, "the engine folder must be an existing folder: " + store_.string());
  // store_ must be set by now, since outside_home() is its parent.
  pins_ = settings_.pins ? plain_absolute(*settings_.pins) : outside_home() / "pins";
  receipts_ = settings_.receipts ? plain_absolute(*settings_.receipts) : outside_home() / "receipts";
  app_engine_ = std::make_shared<desktop::Engine>(app_engine_folder().value_or(store_),
                                                  desktop::EngineSettings{.lock_wait = settings_.lock_timeout});
}

std::filesystem::path Door::copied_pins_folder() const {
  return pins_.parent_path() / (pins_.filename().string() + "_copied");
}

bool Door::inside_store(const std::filesystem::path& folder) const { return seal::inside(folder, store_); }

bool Door::is_app_store() const { return looks_like_app_store(given_) || looks_like_app_store(store_); }

std::optional<std::filesystem::path> Door::app_engine_folder() const {
  if (looks_like_app_store(store_)) return store_.parent_path();
  // Reached when the app's folder is a link: "/app/sealed" leading to "/data/x" fails by its real
  // name but passes as given, so the engine folder is "/app".
  if (looks_like_app_store(given_)) return given_.parent_path();
  return std::nullopt;
}

seal::StoreOptions Door::store_options() const {
  return seal::StoreOptions{.clock = settings_.clock,
                            .lock_timeout = settings_.lock_timeout,
                            .pins = pins_,
                            .receipts = receipts_,
                            .cadence = settings_.cadence};
}

seal::Store Door::open_store() const { return seal::Store(store_, store_options()); }

seal::Sealed Door::open_sealed() const { return seal::Sealed(store_, store_ / "notes", store_options()); }

seal::Moment Door::now() const {
  if (settings_.clock) return settings_.clock();
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace door
