/*
 * Turns tour.json into a checked step and finished mark, and seals new ones into the store.
 * Reading goes from the live path through a size-bounded read to strict parsing, and failures
 * become refusals that name the file. Writing lays out the bytes first, compares the live file
 * with its sealed copy, then asks for the seal, which repeats the comparison before it takes the
 * bytes.
 */
#include "desktop/pelorin_desktop/tour/tour_state.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/link_safety.h"

namespace desktop::tour {
namespace {

namespace fs = std::filesystem;

const std::string NAMED = std::string(TOUR_FILE);

// The file's bytes; none when nothing is at its name.
std::optional<std::string> file_bytes(const fs::path& path) {
  std::optional<seal::FileStatus> status;
  try {
    status = seal::look(path);
  } catch (const std::system_error& e) {
    refuse(NAMED + " could not be read: " + seal::error_text(e.code()));
  }
  if (!status) return std::nullopt;
  std::string bytes;
  std::string why;
  // Refused rather than answered as none, so a caller can tell a missing file from one that is
  // there but unusable.
  if (read_plain(path, STATE_FILE_MAX, bytes, why) != PlainRead::read) refuse(NAMED + " could not be read: " + why);
  return bytes;
}

}  // namespace

TourState parse_state(std::string_view bytes) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (const Error& e) {
    refuse(NAMED + " is not readable JSON: " + e.what());
  }
  if (!value.is_object()) refuse(NAMED + " is not readable JSON: it does not hold an object");
  const auto v = value.find("v");
  // The type is tested as well as the value, because the library compares 1.0 equal to 1.
  if (v == value.end() || !v->is_number_integer() || *v != 1) refuse(NAMED + ": field v is not 1");
  // With STEPS at 5, steps 1 and 5 pass while 0 and 6 are refused. The range is settled before
  // get<int>() below, so a huge number is never narrowed.
  const auto step = value.find("step");
  // Booleans are not numbers here, and 3.0 is not a step either.
  if (step == value.end() || !step->is_number_integer() || *step < 1 || *step > STEPS) {
    refuse(NAMED + ": field step is not a number from 1 to " + std::to_string(STEPS));
  }
  const auto finished = value.find("finished");
  if (finished == value.end() || !finished->is_boolean()) refuse(NAMED + ": field finished is not true or false");
  TourState state{.step = step->get<int>(), .finished = finished->get<bool>()};
  // Unknown fields are kept so that a later save can write them back: finished_at lands here, v
  // does not.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() != "v" && it.key() != "step" && it.key() != "finished") state.extras[it.key()] = it.value();
  }
  return state;
}

std::optional<TourState> read_state(Engine& engine) {
  fs::path path;
  try {
    path = live_path(engine, TOUR_FILE);
  } catch (const Error& e) {
    refuse(NAMED + " could not be read: " + e.what());
  }
  const std::optional<std::string> bytes = file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_state(*bytes);
}

// The three fields are set after the extras are copied, so they win: extras holding step 9 with
// step 2 given yield step 2. Extras that are not an object are dropped whole.
std::string state_bytes(int step, bool finished, const nlohmann::json& extras) {
  nlohmann::json value = extras.is_object() ? extras : nlohmann::json::object();
  value["v"] = 1;
  value["step"] = step;
  value["finished"] = finished;
  return dump_json(value, SORTED_LINE) + "\n";
}

TourState write_state(Engine& engine, int step, bool finished, const nlohmann::json& extras) {
  const std::string bytes = state_bytes(step, finished, extras);
  const fs::path live = live_path(engine, TOUR_FILE);
  // A tour.json the person (or anything else) changed stays waiting for the person: it is never
  // sealed over unseen. Looked at again under the store's lock, right before the write.
  const auto unchanged = [&] {
    const std::optional<std::string> now = file_bytes(live);
    // With no live file there is no outside change to lose, so the write may go on.
    if (!now) return;
    std::optional<std::string> sealed;
    try {
      sealed = file_bytes(engine.folder().sealed_copy(TOUR_FILE));
    } catch (const Error&) {
      // An unreadable sealed copy counts as none, which refuses the write below instead of letting
      // it through.
      sealed.reset();
    }
    if (!sealed || *sealed != *now) refuse(std::string(STATE_CHANGED_OUTSIDE));
  };
  unchanged();
  std::string note = "the first run tour, step " + std::to_string(step);
  if (finished) note += ", finished";
  seal_now_decided(engine, NAMED,
                   [&]() -> std::optional<std::string> {
                     unchanged();
                     return bytes;
                   },
                   std::string(BY_TOUR), {{"note", note}, {std::string(SAMPLE), true}});
  // Parsed from the bytes handed to the seal, not from a second look at the disk.
  return parse_state(bytes);
}

}  // namespace desktop::tour
