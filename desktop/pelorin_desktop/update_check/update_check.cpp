/*
 * Fetches the signed statement and turns it into either an answer about updates or a confirmation
 * that this version is below the pin floor. Both check and too_old_confirmed first test the
 * running version and the key list, so nothing is requested when no result could be used. They
 * then share fetch_and_read, which folds network failures, refusals and other errors into one
 * Reading, and each words those failures in its own way. Only a Reading without failure holds a
 * statement, so the failure switch must come before the statement is used.
 */
#include "desktop/pelorin_desktop/update_check/update_check.h"

#include <exception>
#include <optional>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/update_check/latest_statement.h"
#include "desktop/pelorin_desktop/update_check/version_number.h"

namespace desktop::update {

namespace {

constexpr std::size_t SHOWN_CHARACTERS = 300;

// The blank is let through first because its own category, Zs, is among those turned away; other
// space characters of that category are not printable here.
bool printable(char32_t c) {
  if (c == U' ') return true;
  const std::string_view category = general_category(c);
  return !(category == "Cc" || category == "Cf" || category == "Cs" || category == "Co" || category == "Cn" ||
           category == "Zl" || category == "Zp" || category == "Zs");
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
  // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 would pass U+10FFFF, so
  // they give 0 just as continuation bytes do.
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// How the fetch or the reading went: the statement read, or why not and whether the statement
// itself was refused.
struct Reading {
  // Set exactly when failure is none; the callers dereference it on that ground.
  std::optional<Statement> statement;
  enum class Failure { none, fetch, refused, other } failure = Failure::none;
  std::string reason;
};

std::string broken(std::string_view kind) { return "the server's answer was broken (" + std::string(kind) + ")"; }

// The reason shown for the check's own refusals and for network and system failures.
std::string own_text(std::string_view text, std::string_view kind_when_empty) {
  // Text that is empty or all blanks would leave a gap in the sentence, so the broken-answer
  // wording stands in for it.
  std::string shown = shown_reason(text);
  return shown.empty() ? broken(kind_when_empty) : shown;
}

Reading fetch_and_read(const std::string& address, const Sources& sources) {
  HttpsAnswer answer;
  try {
    // The byte limit is one above the reader's, leaving room for a body of 65537 bytes to reach
    // read_statement and be refused there as too large.
    answer = sources.get(HttpsRequest{.url = address,
                                      .user_agent = "Pelorin/" + std::string(VERSION),
                                      .time_limit = std::chrono::seconds(15),
                                      .most_bytes = MAX_STATEMENT_BYTES + 1,
                                      .most_redirects = 5});
  } catch (const std::exception&) {
    // The fetch is handed in from outside (the real one or a caller's), and the check promises
    // to answer whatever it throws: a failed request is a check that could not ask.
    return {std::nullopt, Reading::Failure::fetch, broken("the request failed")};
  }
  switch (answer.outcome) {
    case HttpsAnswer::Outcome::not_https:
      return {std::nullopt, Reading::Failure::fetch, own_text("the update address is not https", "")};
    case HttpsAnswer::Outcome::redirect_http:
      return {std::nullopt, Reading::Failure::fetch,
              own_text("the update address sent the check to an address that is not https", "")};
    case HttpsAnswer::Outcome::failed:
      return {std::nullopt, Reading::Failure::fetch, own_text(answer.text, "a failure without words")};
    case HttpsAnswer::Outcome::broken:
      return {std::nullopt, Reading::Failure::fetch, broken(answer.text)};
    case HttpsAnswer::Outcome::body:
      break;
  }
  // The two catches must stay apart: a refused statement ends as untrusted, while any other
  // failure in reading ends as could not ask.
  try {
    return {read_statement(answer.body, sources.keys), Reading::Failure::none, ""};
  } catch (const StatementRefused& e) {
    return {std::nullopt, Reading::Failure::refused, own_text(e.what(), "a refusal without words")};
  } catch (...) {
    caught_expected();
    return {std::nullopt, Reading::Failure::other, broken("the statement could not be read")};
  }
}

}  // namespace

std::string_view state_name(State state) {
  // could_not_ask leaves the switch for the last return, which also serves a value outside the
  // enum.
  switch (state) {
    case State::newer:
      return "newer";
    case State::current:
      return "current";
    case State::not_set_up:
      return "not set up";
    case State::untrusted:
      return "untrusted";
    case State::could_not_ask:
      break;
  }
  return "could not ask";
}

std::string shown_reason(std::string_view text) {
  std::string shown;
  std::size_t characters = 0;
  // The count rises once for each character or "?" written, also through continue, so the cap is
  // on what is shown and not on bytes.
  for (std::size_t at = 0; at < text.size() && characters < SHOWN_CHARACTERS; ++characters) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    // A sequence running past the end is not decoded. A bad byte costs one "?" and one step, so
    // reading picks up again at the next byte: a, 0xff, b becomes "a?b".
    const auto decoded = length == 0 || at + length > text.size() ? std::nullopt : decode_utf8(text.substr(at, length));
    if (!decoded || decoded->size() != 1) {
      shown += '?';
      ++at;
      continue;
    }
    if (printable(decoded->front())) {
      shown.append(text.substr(at, length));
    } else {
      shown += '?';
    }
    at += length;
  }
  // Only blanks can be left at the ends, since tabs and line breaks are already "?". The cut to
  // 300 comes first, so trimming can leave fewer.
  const auto first = shown.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return shown.substr(first, shown.find_last_not_of(' ') - first + 1);
}

Answer check(std::string_view current_version, const std::string& address, const Sources& sources) {
  const std::string current(current_version);
  // Tested before the fetch because compare_versions throws on a text that is not a version
  // number.
  if (!is_version(current)) {
    return {State::could_not_ask,
            "This build's version, " + current + ", is not plain numbers, so it cannot be compared. Nothing was asked.",
            "", ""};
  }
  // Without a key no signature could be verified, so the answer is given without using the
  // network.
  if (sources.keys.empty()) return {State::not_set_up, std::string(NOT_SET_UP), "", ""};
  const Reading read = fetch_and_read(address, sources);
  switch (read.failure) {
    case Reading::Failure::fetch:
      return {State::could_not_ask,
              "The update check could not reach " + address + ": " + read.reason + ". Nothing was installed.", "", ""};
    case Reading::Failure::refused:
      return {State::untrusted, "The update check could not be trusted: " + read.reason + ". Nothing was installed.",
              "", ""};
    case Reading::Failure::other:
      return {State::could_not_ask,
              "The update check could not read what " + address + " sent: " + read.reason + ". Nothing was installed.",
              "", ""};
    case Reading::Failure::none:
      break;
  }
  const Statement& statement = *read.statement;
  // Parts compare as numbers, so 0.1.10 is newer than 0.1.9. A statement naming the same or an
  // older version falls through to current, which still passes on its version and download.
  if (compare_versions(statement.version, current) > 0) {
    return {State::newer,
            "Pelorin " + statement.version + " is out (you have " + current + "). Download it from " +
                statement.download + " and install it when you choose. Nothing was installed.",
            statement.version, statement.download};
  }
  return {State::current,
          "No version newer than " + current + " was announced (the statement was published " + statement.published_at +
              ").",
          statement.version, statement.download};
}

// Confirms only when a statement read without failure names a floor that is already in effect and
// lies above the running version; otherwise confirmed is false and why gives the reason.
Confirmation too_old_confirmed(std::string_view current_version, TimePoint now, const std::string& address,
                               const Sources& sources) {
  const std::string current(current_version);
  if (!is_version(current)) return {false, "this build's version, " + current + ", is not plain numbers"};
  if (sources.keys.empty()) return {false, "this build carries no release key, so no statement can be checked"};
  const Reading read = fetch_and_read(address, sources);
  switch (read.failure) {
    case Reading::Failure::fetch:
      return {false, "the release statement could not be read from " + address + ": " + read.reason};
    case Reading::Failure::refused:
      return {false, "the release statement could not be trusted: " + read.reason};
    case Reading::Failure::other:
      return {false, "the release statement could not be read: " + read.reason};
    case Reading::Failure::none:
      break;
  }
  const auto& floor = read.statement->pin_floor;
  if (!floor) return {false, "the release statement names no floor for pins"};
  // The dereference rests on read_floor, which refuses a from that does not parse. A floor whose
  // time equals now is in effect.
  if (*parse_utc_seconds(floor->from) > now) {
    return {false, "the release statement's floor for pins takes effect only at " + floor->from};
  }
  // The floor itself is still new enough: with a floor of 0.1.6, version 0.1.6 is not confirmed as
  // too old and 0.1.5 is.
  if (compare_versions(current, floor->version) >= 0) {
    return {false, "the release statement's floor for pins is " + floor->version + ", and this is " + current};
  }
  return {true, "the release statement's floor for pins is " + floor->version + " (" + floor->reason + ")"};
}

}  // namespace desktop::update
