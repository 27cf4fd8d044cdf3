#pragma once
// The first-run tour's state file tour.json: which step the next launch shows and whether the
// tour was finished. It only ever decides whether the tour shows; the light never reads it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::tour {

inline constexpr std::string_view TOUR_FILE = "tour.json";
inline constexpr int STEPS = 5;
// The row field that marks the tour's rows.
inline constexpr std::string_view SAMPLE = "sample";
inline constexpr std::string_view STATE_CHANGED_OUTSIDE =
    "tour.json changed outside the app and is not sealed yet, so it was not written";

struct TourState {
  int step = 1;
  bool finished = false;
  // Every other field the file held (finished_at among them), carried over by later saves.
  nlohmann::json extras = nlohmann::json::object();
};

// The state these bytes hold; refused (desktop::Error, refused) with a sentence naming the file.
TourState parse_state(std::string_view bytes);
// The state of the engine folder, or none when tour.json is not there; refused as parse_state,
// and when the file is not a plain file or cannot be read.
std::optional<TourState> read_state(Engine& engine);
// The file's bytes: keys sorted, ", " and ": ", non-ASCII escaped, a line feed at the end. The
// extras never replace v, step or finished.
std::string state_bytes(int step, bool finished, const nlohmann::json& extras);
// Seals the new state by the tour as a sample row and answers it. Refused, with nothing
// written, while tour.json differs from its sealed copy (or has none), and when the seal
// refuses. The caller holds the app lock.
TourState write_state(Engine& engine, int step, bool finished, const nlohmann::json& extras);

}  // namespace desktop::tour
