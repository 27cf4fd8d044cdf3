#pragma once
// The one kept look at a write into an AI app's configuration: what the person was shown (the
// files with their digests, the entry) and the one-time token the page must bring back with the
// yes. Only one look is kept; a new look replaces it, and a yes takes it away whatever follows.
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/door_connect/door_link.h"

namespace desktop::window {

struct DoorTarget {
  std::string app_id;
  std::string project;  // empty: none
  std::string store;    // empty: none; never part of an undo's target
  bool operator==(const DoorTarget&) const = default;
};

struct DoorLook {
  std::string kind;  // "connect" or "undo"
  std::string token;
  DoorTarget target;
  door_connect::Expect files;
  std::optional<nlohmann::ordered_json> entry;
};

// A new token: 24 bytes of the system's secure random source in URL-safe base64 without
// padding, 32 characters.
std::string door_token();

// Whether a token the page gave is the kept one, compared in constant time over the kept token.
bool same_token(std::string_view kept, std::string_view given);

// The kept look under its lock. A look or a yes holds the lock from start to end (`hold`), so a
// look and a yes never interleave and two yes calls can never both take one look.
class DoorLooks {
 public:
  std::unique_lock<std::mutex> hold() { return std::unique_lock(lock_); }
  // Each of these needs the lock held.
  void keep(DoorLook look) { look_ = std::move(look); }
  std::optional<DoorLook> take() {
    std::optional<DoorLook> taken = std::move(look_);
    look_.reset();
    return taken;
  }

 private:
  std::mutex lock_;
  std::optional<DoorLook> look_;
};

}  // namespace desktop::window
