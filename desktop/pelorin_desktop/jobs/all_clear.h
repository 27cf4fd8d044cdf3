#pragma once
// The daily all-clear: a quiet note, only when the person turned it on, at most once a local day
// from 9 in the morning while the record is green. Whether it is on and the last local date it
// was said are kept in jobs/all-clear.json, where the seal never looks, so the choice leaves the
// sealed record alone; the day is kept before the note is handed out, so a restart cannot say it
// twice on one day.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/status/toast.h"

namespace desktop::allclear {

inline constexpr std::string_view FILE_NAME = "all-clear.json";
inline constexpr int FILE_FORM = 1;
inline constexpr int FROM_HOUR = 9;
inline constexpr std::string_view TITLE = "All clear.";
inline constexpr std::string_view BODY = "Nothing changed behind your back. Every change so far is sealed.";
inline constexpr std::string_view BODY_LOCAL =
    "Checked on this computer only: nothing changed behind your back, and every change so far is sealed.";
inline constexpr std::string_view SETTING_LINE =
    "Once a day, a quiet note that nothing changed behind your back. Only while all is clear; off unless you turn it "
    "on.";

struct Kept {
  bool on = false;
  // The local date, "YYYY-MM-DD", on which it was last said.
  std::optional<std::string> told{};
  bool operator==(const Kept&) const = default;
};

// What the file says; off for no engine folder and for a file that is a link, not a plain file,
// not readable, not a JSON object, not of form 1 or without a true or false "on". A "told" that
// is not text is no day told.
Kept read(Engine* engine);
// The same rule over the file's bytes.
Kept parse(std::string_view bytes);
// The file's bytes: keys sorted, ", " and ": ", one line feed.
std::string file_bytes(const Kept& kept);
// Keeps on, told or both over what read gives, and answers what is kept. A failure raises
// desktop::Error (a system failure) with the sentence the page shows after "The choice was not
// saved: ".
Kept save(Engine* engine, std::optional<bool> on, std::optional<std::optional<std::string>> told = std::nullopt);

// Whether the all-clear is due at now, read in the zone.
bool due(const Status& status, bool on, const std::optional<std::string>& told, TimePoint now,
         const ZoneOffset& zone = local_zone());
// BODY when the words beside the light say a witness pinned this green lately, else BODY_LOCAL.
std::string_view body(std::string_view here);
// The all-clear at a look, or none. still_green, when given, is asked again right before the
// day is kept; here: the words beside the tray's light.
std::optional<Toast> look(Engine* engine, const Status& status, TimePoint now, const std::function<bool()>& still_green,
                          std::string_view here, const ZoneOffset& zone = local_zone());

}  // namespace desktop::allclear
