/*
 * Turns each witness client run into an Answer and then reads all the answers together as one
 * coloured status. answer_of first makes sure the answer is about this record, then that the
 * listed witness's key signed it, and only then lets an agreement stand. Answers failing a check
 * get a weaker verdict and lose their replay word, which keeps them out of the red cases in
 * read_together. That function tests the gravest finding first, so its order of returns is part of
 * the result.
 */
#include "desktop/pelorin_desktop/witnesses/answers.h"

#include "desktop/pelorin_desktop/witness_client/client_output.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"

namespace desktop::witnesses {
namespace {

using json = nlohmann::json;

// A value of another type counts as missing, so callers need no type check of their own.
std::optional<std::string> text_at(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A value of the client's answer put into a sentence: text as it is, anything else as JSON,
// "none" when it is not there.
std::string said_value(const json& object, const char* key) {
  if (!object.is_object()) return "none";
  const auto found = object.find(key);
  if (found == object.end()) return "none";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Both the row count and the chain must match, since two different histories can have the same
// number of rows. The head passed in must hold both fields, because at() throws otherwise.
bool same_head(const json& said, const json& head) {
  if (!said.is_object()) return false;
  const auto n = said.find("n");
  const auto chain = said.find("chain");
  return n != said.end() && n->is_number_integer() && *n == head.at("n") && chain != said.end() && chain->is_string() &&
         *chain == head.at("chain");
}

std::string names_of(const std::vector<const Answer*>& answers) {
  std::string names;
  for (const Answer* answer : answers) names += (names.empty() ? "" : ", ") + answer->witness.name;
  return names;
}

}  // namespace

std::string Answer::line() const { return witness.name + " (" + witness.url + "): " + verdict + ": " + reason; }

// Carries no replay word and no signer, so in read_together it can only keep the status from being
// green.
Answer could_not_ask(const Listed& witness, std::string why) {
  return {witness, std::string(COULD_NOT_ASK), std::move(why), std::nullopt, std::nullopt};
}

// The checks run from the widest doubt to the narrowest: no answer, another record, another key,
// no signer, unlisted, stale. The first that fails decides the Answer.
Answer answer_of(const Listed& witness, const pins::ClientRun& run, const json& head, std::string_view name) {
  const std::optional<json> said = pins::verify_line(run.out);
  if (!said) return could_not_ask(witness, "the witness client gave no answer: " + pins::said(run));
  const json& answer = *said;
  std::string reason = text_at(answer, "reason").value_or("no reason given");
  // The client's problems are added to the reason, so "old" with problems "a" and "b" reads "old;
  // a; b". Entries that are not text are passed over.
  if (const auto problems = answer.find("problems"); problems != answer.end() && problems->is_array()) {
    for (const json& problem : *problems)
      if (problem.is_string()) reason += "; " + problem.get<std::string>();
  }
  const std::optional<std::string> replay = text_at(answer, "replay");

  // This field may be missing, but when it is there it must name this head too; a null fails.
  const auto expected = answer.find("expected_head");
  // A missing namespace or head counts as a mismatch, not as agreement.
  const bool about_this = text_at(answer, "namespace") == std::optional<std::string>(name) &&
                          same_head(answer.contains("head") ? answer.at("head") : json(), head) &&
                          (expected == answer.end() || same_head(*expected, head));
  if (!about_this) {
    const json said_head = answer.contains("head") ? answer.at("head") : json();
    return could_not_ask(witness, "the witness answered about a different record: namespace " +
                                      said_value(answer, "namespace") + ", head n " + said_value(said_head, "n") +
                                      " chain " + said_value(said_head, "chain") + ", but this record is namespace " +
                                      std::string(name) + ", head n " + head.at("n").dump() + " chain " +
                                      head.at("chain").get<std::string>());
  }

  const std::string verdict = answer.at("verdict").get<std::string>();
  const auto served = answer.find("witness");
  const std::optional<std::string> signer =
      served != answer.end() && served->is_object() ? text_at(*served, "key_id") : std::nullopt;
  // From here on an answer that is not this witness's own keeps no replay word: it says nothing
  // of where this witness stands.
  if (signer && *signer != witness.key_id) {
    // The verdict stays, but without its replay word: COULD_NOT_LOOK with REPLAY_UNKNOWN would
    // otherwise count as a newer pin and turn the status red.
    if (verdict == COULD_NOT_LOOK)
      return {witness, verdict,
              reason + "; the key the witness at " + witness.url + " served is not the one the list names for " +
                  witness.name,
              std::nullopt, std::nullopt};
    // Replaces whatever verdict was given, so a REWRITTEN signed by another key leads to amber
    // rather than red by itself. The signer is kept to show whose answer it was.
    return {witness, std::string(OTHER_KEY),
            "the answer at " + witness.url + " is signed by key_id " + *signer + ", but the list names key_id " +
                witness.key_id + " for " + witness.name + ", so it is not this witness's answer; " + reason,
            std::nullopt, signer};
  }
  if (verdict == AGREES) {
    // Agreement is the one verdict that can lead to green, so it must pass three more tests: a
    // named signer, listed and not stale.
    if (!signer)
      return {witness, std::string(UNLISTED),
              "the answer at " + witness.url + " names no key that signed it, so nothing ties it to " + witness.name +
                  "; " + reason,
              std::nullopt, std::nullopt};
    const auto listed = answer.find("listed");
    // Anything but a true counts as not listed, including a missing field.
    if (listed == answer.end() || *listed != true)
      return {witness, std::string(UNLISTED),
              "the answer at " + witness.url + " is signed by a witness the list does not name (key_id " + *signer +
                  "); " + reason,
              std::nullopt, signer};
    const auto stale = answer.find("stale");
    // The answer must say false outright; a missing or odd value is treated as stale. Dropping the
    // replay word keeps an old answer from being read as proof of a newer pin.
    if (stale == answer.end() || *stale != false)
      return {witness, std::string(STALE), "the witness's signed answer is old or its time cannot be read; " + reason,
              std::nullopt, signer};
  }
  return {witness, verdict, reason, replay, signer};
}

// Sorts the answers into groups that may overlap, then returns on the first case that fits: split
// view, rewritten, newer pin, full agreement, and amber for the rest.
Status read_together(const std::vector<Answer>& answers, std::int64_t n) {
  const std::string rows = std::to_string(n);
  std::vector<const Answer*> holds, rewritten, newer, short_of;
  for (const Answer& answer : answers) {
    // The signer is compared again here, so agreement counts only under the listed key however the
    // Answer was built.
    const bool agrees = answer.verdict == AGREES && answer.signed_by == answer.witness.key_id;
    if (agrees) holds.push_back(&answer);
    if (answer.verdict == REWRITTEN) rewritten.push_back(&answer);
    // An agreeing answer with REPLAY_PAST is in holds, newer and short_of at once. The newer test
    // below comes before green, so it still gives red.
    if ((answer.verdict == AGREES && answer.replay == REPLAY_PAST) ||
        (answer.verdict == COULD_NOT_LOOK && answer.replay == REPLAY_UNKNOWN))
      newer.push_back(&answer);
    // Green needs both agreement and REPLAY_CURRENT. An agreeing answer with no replay word holds
    // the head but still lands here, which gives amber.
    if (!agrees || answer.replay != REPLAY_CURRENT) short_of.push_back(&answer);
  }
  // Has to come before the plain rewritten case, which would also match and hide that another
  // witness still holds this head. With A agreeing and B REWRITTEN, the line names both.
  if (!rewritten.empty() && !holds.empty())
    return Status::red("Split view: " + names_of(holds) + " holds this record's head at " + rows + " rows, but " +
                       names_of(rewritten) + " holds a different head at the same " + rows +
                       " rows. Someone with your key pinned two histories. Do not rely on this record until you "
                       "know why.");
  if (!rewritten.empty())
    return Status::red(names_of(rewritten) + " holds a different head at " + rows +
                       " rows than this record has: the record was rewritten after it was pinned, or another history "
                       "was pinned there.");
  if (!newer.empty())
    return Status::red(names_of(newer) +
                       " holds a newer pin than this record has reached: rows that were pinned are missing here.");
  // The test for answers matters: with none, short_of is empty too, and an empty list would
  // otherwise read as full agreement.
  if (!answers.empty() && short_of.empty())
    return Status::green("Every listed witness holds this record's head at " + rows + " rows, and no other: " +
                         std::to_string(answers.size()) + " different witnesses, each by its own key.");
  std::string named;
  // Names each witness that fell short with its verdict, joined by "; ", so one silent witness
  // among three is named alone.
  for (const Answer* answer : short_of)
    named += (named.empty() ? "" : "; ") + answer->witness.name + ", " + answer->verdict;
  return Status::amber("Not every listed witness could confirm this record's head at " + rows + " rows: " + named +
                       ". See each line above.");
}

}  // namespace desktop::witnesses
