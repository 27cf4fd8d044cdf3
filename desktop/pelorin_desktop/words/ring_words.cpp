/*
 * Turns a status and the age of the witness pin into the words around Home's light. ring() takes
 * the witness card from witness_words, then passes what presence says to light_rule, which picks
 * the light's state, title, subtitle and any request; light_words builds just the label by the
 * same rule. presence and witness_words each judge the pin's age, so a change to when a pin counts
 * as fresh has to reach both.
 */
#include "desktop/pelorin_desktop/words/ring_words.h"

namespace desktop::words {
namespace {

constexpr std::string_view NO_WITNESS = "No witness yet";
constexpr std::string_view NOT_PINNED_YET = "Not pinned yet";
constexpr std::string_view PIN_AHEAD = "Pin dated in the future";

// Strictly greater, so a pin exactly 24 hours old is still fresh. A pin dated ahead gives a
// negative difference and passes, so callers test for that case separately.
bool too_old(TimePoint pinned, TimePoint now) { return now - pinned > PIN_FRESH; }

std::string first_lower(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

struct Light {
  std::string state;
  std::string title;
  std::string sub;
  std::optional<Need> need;
};

// A green status alone does not give a green light: here must also equal one of the two Still here
// texts. The match is by text, so presence and this function have to use the same constants.
Light light_rule(const Status& status, std::string_view here, std::string_view headline) {
  Light out;
  out.state = state_value(status.state());
  switch (status.state()) {
    case State::GREEN:
      if (here == STILL_HERE || here == STILL_HERE_UNLISTED) {
        out.title = "Record whole";
        out.sub = here == STILL_HERE ? "sealed and witnessed" : "sealed, and pinned to a witness you set up";
        return out;
      }
      // The record matches but its pin is absent, old or dated ahead, so the light drops to amber
      // under a green status. An empty here also lands on this path, and light_words then says
      // just "Record sealed".
      out.state = state_value(State::AMBER);
      out.title = "Record sealed";
      out.sub = first_lower(here);
      if (here == NO_WITNESS) {
        out.need = Need{std::string(here) + ".",
                        "Set up a witness in Settings, so a place outside this computer vouches for your record.",
                        Button{"Set up a witness", "settings"}};
      } else if (here == NOT_PINNED_YET) {
        out.need =
            Need{std::string(here) + ".", "Press Pin now, so your witness takes a pin of your record.", MAIN.pin};
      } else if (here == PIN_AHEAD) {
        out.need = Need{std::string(here) + ".",
                        "The newest pin is dated ahead of this computer's clock, so it is not trusted as recent. Check "
                        "the clock, then press Pin now.",
                        MAIN.pin};
      } else {
        out.need = Need{std::string(here) + ".", "Press Pin now for a fresh pin.", MAIN.pin};
      }
      return out;
    case State::AMBER:
      out.title = "Needs you";
      out.sub = "not confirmed right now";
      return out;
    case State::RED:
      // Matches the headline red_words sets for a program update. The caller has to pass that
      // exact text, or the general red words are shown.
      if (headline == PROGRAM_HEADLINE) {
        out.title = "Program changed";
        out.sub = "approve it if you expected it";
      } else {
        out.title = "Something is wrong";
        out.sub = "see Needs you";
      }
      return out;
    case State::GREY:
      out.title = headline == CONNECT_HEADLINE ? "No agent yet" : "Not checking";
      if (!headline.empty()) {
        // A headline becomes a subtitle without its full stop and first capital: "Checking is
        // paused." turns into "checking is paused".
        std::string_view shown = headline;
        if (shown.ends_with('.')) shown.remove_suffix(1);
        out.sub = first_lower(shown);
      }
      return out;
  }
  return out;
}

// The byte length of the first n characters of UTF-8 text (all of it when shorter).
std::size_t bytes_of(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte of the form 10xxxxxx continues a character and is not counted. For "éa" and n = 1,
    // the é fills bytes 0 and 1, so the answer is 2 and a cut there does not split it.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == n) return i;
    ++chars;
  }
  return text.size();
}

std::size_t chars_of(std::string_view text) {
  std::size_t chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string presence(const Status& status, bool witness, const std::optional<TimePoint>& pinned, TimePoint now,
                     bool listed) {
  if (status.state() != State::GREEN) return "";
  if (!witness) return std::string(NO_WITNESS);
  if (!pinned) return std::string(NOT_PINNED_YET);
  if (too_old(*pinned, now)) return "Pin older than " + std::to_string(PIN_FRESH.count()) + " hours";
  if (*pinned > now) return std::string(PIN_AHEAD);
  return std::string(listed ? STILL_HERE : STILL_HERE_UNLISTED);
}

// Answers for any status, unlike presence, which is silent outside green. fresh is true only on
// the last path: a witness is set up and its pin is at most 24 hours old and not dated ahead.
WitnessWords witness_words(bool witness, const std::optional<TimePoint>& pinned, TimePoint now, bool listed) {
  if (!witness) return {"Not set up", "add one in Settings", false};
  if (!pinned) return {"Not pinned yet", "press Pin now", false};
  if (*pinned > now) return {"Pin dated ahead", "not trusted as recent", false};
  if (too_old(*pinned, now)) return {"Pin is old", "older than 24 hours", false};
  return {"Pinned", listed ? "outside this computer" : "to a witness you set up, not on Pelorin's list", true};
}

Ring ring(const Status& status, bool witness, const std::optional<TimePoint>& pinned, TimePoint now,
          std::string_view headline, bool listed) {
  Ring out;
  const WitnessWords seen = witness_words(witness, pinned, now, listed);
  // Stricter than the title: a fresh pin to an unlisted witness still gives "Record whole" under
  // green, but inner stays false.
  out.inner = seen.fresh && status.state() == State::GREEN && listed;
  switch (status.state()) {
    case State::GREEN:
      // The check card follows the status, not the light. With a green status and no witness it
      // says "Clean" while light_rule makes the state amber.
      out.check_word = "Clean";
      out.check_sub = "every file matches";
      break;
    case State::AMBER:
      out.check_word = "Not confirmed";
      out.check_sub = "see Needs you";
      break;
    case State::RED:
      out.check_word = "Not clean";
      out.check_sub = "see Needs you";
      break;
    case State::GREY:
      out.check_word = "Not checked";
      out.check_sub = "see Needs you";
      break;
  }
  out.witness_word = seen.word;
  out.witness_sub = seen.sub;
  Light light = light_rule(status, presence(status, witness, pinned, now, listed), headline);
  out.need = std::move(light.need);
  out.state = std::move(light.state);
  out.title = std::move(light.title);
  out.sub = std::move(light.sub);
  // Reads title and sub from out, because the strings in light have been moved away by now.
  out.label = light_label(out.title, out.sub);
  return out;
}

nlohmann::ordered_json Ring::json() const {
  nlohmann::ordered_json out;
  out["inner"] = inner;
  out["check"] = {{"word", check_word}, {"sub", check_sub}};
  out["witness"] = {{"word", witness_word}, {"sub", witness_sub}};
  if (need) {
    out["need"] = {{"headline", need->headline},
                   {"detail", need->detail},
                   {"main", {{"label", need->main.label}, {"action", need->main.action}}}};
  } else {
    out["need"] = nullptr;
  }
  out["state"] = state;
  out["title"] = title;
  out["sub"] = sub;
  out["label"] = label;
  return out;
}

// Counts characters, not bytes, and reserves three for the dots. cut("one two three", 9) keeps
// "one tw"; the next character is "o", so it is mid-word and falls back to the last space, giving
// "one...". With a cap of 10 it keeps "one two", a space follows, and the result is "one two...".
std::string cut(std::string_view text, std::size_t cap) {
  if (chars_of(text) <= cap) return std::string(text);
  const std::size_t keep_chars = cap < 3 ? 0 : cap - 3;
  const std::size_t keep = bytes_of(text, keep_chars);
  std::string_view kept = text.substr(0, keep);
  const std::size_t space = kept.rfind(' ');
  if (space != std::string_view::npos && keep < text.size() && !blank(text[keep])) kept = kept.substr(0, space);
  while (!kept.empty() && std::string_view(" ,;:.").find(kept.back()) != std::string_view::npos) kept.remove_suffix(1);
  return std::string(kept) + "...";
}

std::string light_label(std::string_view title, std::string_view sub) {
  return cut(sub.empty() ? std::string(title) : std::string(title) + ", " + std::string(sub));
}

std::string light_words(const Status& status, std::string_view here) {
  const Words said = words(status);
  const Light light = light_rule(status, here, said.headline);
  return light_label(light.title, light.sub);
}

}  // namespace desktop::words
