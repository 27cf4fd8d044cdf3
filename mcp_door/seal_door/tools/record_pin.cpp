/*
 * Pins a store by one of two routes, chosen by whether desktop settings are found for it. With
 * settings, pin_through_app leaves a request file in the app's folder and polls for an answer file
 * with the same id. Without them, local_pin takes the verdict, lets the engine write the pin, and
 * says whether it lies outside the store. Failures that need a person's hand go through
 * for_a_person, which throws and does not return.
 */
#include "mcp_door/seal_door/tools/record_pin.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/problems.h"
#include "mcp_door/seal_door/core/utc_text.h"
#include "mcp_door/seal_door/core/words.h"
#include "mcp_door/seal_door/frame/desktop_settings.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/one_time_copy.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/platform/door_files.h"
#include "mcp_door/seal_door/tools/app_answer.h"
#include "mcp_door/seal_door/tools/write_answer.h"
#include "mcp_door/seal_door/verdict/verdict.h"
#include "seal/platform/random_source.h"

namespace door {
namespace {

namespace fs = std::filesystem;

constexpr const char* REQUEST = "mcp_pin_request.json";
constexpr const char* REQUEST_TMP = "mcp_pin_request.json.tmp";
constexpr const char* ANSWER = "mcp_pin_answer.json";
constexpr double REQUEST_FRESH_SECONDS = 120;

// A refusal whose next step is a person's.
[[noreturn]] void for_a_person(const std::string& sentence) { throw Refusal(std::string(PERSON) + " " + sentence); }

// Each random byte gives two hex digits, high half first, so 16 bytes make 32 characters; the byte
// 0xa7 becomes "a7".
std::string new_id() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : seal::secure_random_bytes(16)) {
    id += digits[byte >> 4];
    id += digits[byte & 15];
  }
  return id;
}

// A request younger than two minutes still waits for the app: the door does not ask again.
void refuse_a_waiting_request(const Door& door, const fs::path& request) {
  if (!files::anything_at(request)) return;
  if (files::is_link(request))
    for_a_person("mcp_pin_request.json is a link, so the door will not write over it; nothing was pinned");
  // If the time cannot be read, for example because the file was taken after the test above, the
  // request is treated as no longer waiting.
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(request, ec);
  if (ec) return;
  const auto written_at = std::chrono::file_clock::to_sys(written);
  const double age = std::chrono::duration<double>(door.now() - written_at).count();
  // A request 45 seconds old is refused and one 120 seconds old may be replaced. A file time ahead
  // of the clock gives a negative age, which also counts as waiting and is shown as 0.
  if (age >= REQUEST_FRESH_SECONDS) return;
  const long long shown = age < 0 ? 0 : static_cast<long long>(age);
  for_a_person("a pin request is already waiting for the Pelorin app (asked " + std::to_string(shown) +
               " seconds ago); wait for it, then record_verify");
}

nlohmann::ordered_json pin_through_app(const Door& door) {
  const fs::path folder = app_settings_folder(door);
  refuse_a_waiting_request(door, folder / REQUEST);
  const std::string id = new_id();
  try {
    // The content goes by way of the temporary name, so the app should not meet a half written
    // request under the real one.
    files::write_atomic(folder, REQUEST, REQUEST_TMP,
                        {{"asked_at", utc_seconds_text(door.now())}, {"id", id}, {"v", 1}});
  } catch (const Error& e) {
    for_a_person(std::string("the pin request could not be written, so nothing was asked: ") + e.sentence());
  }
  // The steady clock keeps the wait the same length even if the system's time is changed
  // meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Door::ANSWER_WAIT);
  while (true) {
    // The answer is looked for before the deadline is tested, so at least one read happens and an
    // answer that lands during the last sleep is still found.
    if (const std::optional<nlohmann::json> found = files::read_small(folder / ANSWER)) {
      const auto v = found->find("v");
      const auto found_id = found->find("id");
      const auto answer = found->find("answer");
      // The id must equal the one just sent, so an answer left from an earlier request is passed
      // over and the wait goes on. The type tests come first because the file may hold any JSON.
      if (v != found->end() && v->is_number_integer() && *v == 1 && found_id != found->end() && *found_id == id &&
          answer != found->end() && answer->is_object())
        return map_app_answer(*answer, [&] { return head_now(door); });
    }
    if (std::chrono::steady_clock::now() >= deadline) for_a_person(std::string(NO_ANSWER));
    std::this_thread::sleep_for(std::chrono::duration<double>(Door::POLL_EVERY));
  }
}

std::string relative_or_full(const Door& door, const fs::path& pin, bool outside) {
  if (outside) return pin.string();
  std::error_code ec;
  // The pin's path is resolved before it is made relative to the store folder; if that fails, the
  // full path is shown instead.
  const fs::path relative = fs::relative(files::resolved(pin), door.store_folder(), ec);
  return ec ? pin.string() : relative.generic_string();
}

nlohmann::ordered_json local_pin(const Door& door, const std::string& note) {
  // Refused before the store is opened, so not even a verdict is taken for the app's own store.
  if (door.is_app_store()) for_a_person(std::string(APP_MAKES_ITS_PINS));
  seal::Store store = door.open_store();
  const Verdict verdict = take_verdict(door, store, note);
  if (!holds(verdict)) {
    nlohmann::ordered_json fields;
    fields["verdict"] = verdict.word;
    fields["problems"] = problems_json(verdict.problems);
    fields["pins_age_seconds"] =
        verdict.pins_age_seconds ? nlohmann::ordered_json(*verdict.pins_age_seconds) : nlohmann::ordered_json();
    fields["outside_copy"] = verdict.outside_copy;
    throw Refusal(std::string(PERSON) + " nothing was pinned: the verdict is " + verdict.word +
                      ", and a pin would vouch for a store that failed its check; someone needs to look at what "
                      "changed (record_verify names it)",
                  fields);
  }
  const fs::path pins = door.pins_folder();
  // Tested just before the write, because pinning through a link would put the file in whatever
  // folder the link leads to.
  if (files::is_link(pins))
    for_a_person(pins.string() + " is a link, so the door will not pin through it; nothing was pinned");
  const seal::PinWritten written = store.pin(pins);
  const bool outside = !door.inside_store(pins);
  if (outside) note_the_outside(door);
  nlohmann::ordered_json out;
  out["pinned"] = true;
  out["witnessed"] = false;
  out["local_pin"] = relative_or_full(door, written.path, outside);
  out["outside_copy"] = outside;
  // Read after the pin was written, so it shows the store's head at the time of the reply.
  out["head"] = head_now(door);
  out["line"] = outside ? "a local pin only, kept beside the store, not in it: no witness is set up for this store, so "
                          "nothing outside this computer saw it"
                        : "a local pin only, and SEAL_PINS keeps it inside the store, so it is not an outside copy: "
                          "no witness is set up for this store, so nothing outside this computer saw it";
  return out;
}

}  // namespace

nlohmann::ordered_json record_pin(const Door& door, const nlohmann::json& arguments) {
  return run_tool("record_pin", [&] {
    const std::string note = note_name(arguments.contains("namespace") ? arguments["namespace"] : nlohmann::json());
    std::optional<desktop::pins::Settings> settings;
    try {
      settings = desktop_settings(door);
    } catch (const Refusal& refused) {
      // Settings that are refused end the call here instead of counting as absent, which would
      // wrongly lead to a local pin.
      for_a_person(refused.sentence());
    }
    if (settings) return pin_through_app(door);
    return local_pin(door, note);
  });
}

}  // namespace door
