#include "witness/client/verify_page.h"

#include "witness/client/clean.h"
#include "witness/client/verify.h"

namespace witness::client {

using nlohmann::json;

std::vector<std::string> verdict_page(const json& r) {
  std::vector<std::string> lines;
  const std::string verdict = r["verdict"];
  const bool listed = r["listed"];
  const std::string source = clean(r["source"].get<std::string>());
  const std::string ns = r["namespace"];
  const json& expected = r["expected_head"];
  lines.push_back(verdict + (listed ? ", held by a listed witness" : ", held by an unlisted witness"));
  if (r["witness"]["id"].is_null()) {
    lines.push_back("witness: not known, at " + source + ", unlisted");
  } else {
    std::string line = "witness: " + r["witness"]["id"].get<std::string>();
    if (listed) line += " (" + clean(r["witness"]["name"].get<std::string>()) + ")";
    line += " at " + source + (listed ? ", listed" : ", unlisted");
    lines.push_back(line);
  }
  const json& problems = r["problems"];
  if (!(verdict == COULD_NOT_LOOK && !problems.empty())) {
    const std::string reason =
        r["reason"].is_null() ? std::string("no comparison was made") : r["reason"].get<std::string>();
    lines.push_back("namespace " + ns + ", head n " + std::to_string(expected["n"].get<std::int64_t>()) + ", chain " +
                    expected["chain"].get<std::string>() + ": " + reason);
    if (!r["replay"].is_null()) lines.push_back("replay table row: " + r["replay"].get<std::string>());
  }
  for (const json& p : problems) lines.push_back(clean("problem: " + p.get<std::string>()));
  for (const json& n : r["notes"]) lines.push_back("note: " + n.get<std::string>());

  const json& waiting = r["waiting"];
  if (waiting.is_null()) {
    lines.push_back("waiting: not known, since no pin could be read and checked");
  } else if (waiting["count"] == 0) {
    const std::string day =
        waiting["fold_day"].is_null() ? std::string("none") : waiting["fold_day"].get<std::string>();
    if (r["source_is_url"]) {
      lines.push_back("waiting: no pin received after the day of the witness's newest signed fold, " + day +
                      "; whether that fold covers these rows is checked from the export by verify-export");
    } else {
      lines.push_back("waiting: no pin; the witness's signed fold of " + day + " covers every pin read");
    }
  } else {
    const std::int64_t count = waiting["count"];
    const bool one = count == 1;
    const std::string pins = one ? "1 pin, witness_seq " + waiting["seqs"][0].dump() + ","
                                 : std::to_string(count) + " pins, witness_seq " + waiting["seqs"][0].dump() + " to " +
                                       waiting["seqs"][1].dump() + ",";
    const std::string day = waiting["day"], last = waiting["last_day"];
    const std::string folds =
        day == last ? "the witness's signed fold of " + day : "the witness's signed folds of " + day + " to " + last;
    std::string line = "waiting: " + pins + " taken from " + waiting["since"].get<std::string>() + ", newest at " +
                       waiting["newest_received_at"].get<std::string>() + ": no signed fold covers " +
                       (one ? "it" : "them") + " yet, and " + folds + " would confirm " + (one ? "it" : "them");
    if (!waiting["fold_known"].get<bool>()) {
      line += "; no fold the witness signed could be read here, so every pin counts as waiting";
    }
    lines.push_back(line);
  }
  const json& holder = r["holder"];
  if (!holder.is_null()) {
    const json& seqs = holder["seqs"];
    const std::string as = seqs[0] == seqs[1] ? "as witness_seq " + seqs[0].dump()
                                              : "as witness_seq " + seqs[0].dump() + " to " + seqs[1].dump();
    lines.push_back("held by: " + holder["text"].get<std::string>() + ", since " + holder["since"].get<std::string>() +
                    ", " + as + "; shown by " + holder["backed_by"].get<std::string>());
  }
  if (!r["promise"].is_null()) lines.push_back("promise: " + r["promise"].get<std::string>());

  const json& witnessed = r["witnessed_head"];
  if (witnessed.is_null()) {
    lines.push_back(
        "latest witnessed head: none: no pin read here is covered by a witness signature, so how old the newest "
        "witnessed head is cannot be told");
  } else {
    const std::string what = witnessed["n"].is_null()
                                 ? "an old tip pin at witness_seq " + witnessed["witness_seq"].dump()
                                 : "n " + witnessed["n"].dump() + " at witness_seq " + witnessed["witness_seq"].dump();
    const std::string at = clean(witnessed["received_at"].get<std::string>());
    std::string when;
    if (witnessed["age_seconds"].is_null()) {
      when = "a time that cannot be read, so its age cannot be told";
    } else if (witnessed["age_seconds"].get<std::int64_t>() < 0) {
      when =
          at + ", later than this machine's clock reads, so one of the two clocks is wrong and its age cannot be told";
    } else {
      when = at + ", " + age_words(witnessed["age_seconds"].get<std::int64_t>()) + " ago by this machine's clock";
    }
    lines.push_back("latest witnessed head: " + what + ", received by the witness at " + when + "; shown by " +
                    witnessed["shown_by"].get<std::string>());
  }

  const json& signed_by = r["signed_by"];
  const std::int64_t on_list = signed_by["listed"];
  std::string signed_line =
      "signed by: " + std::to_string(listed ? 1 : 0) + " of " + std::to_string(on_list) + " on the list of witnesses";
  if (listed) {
    signed_line += ", key id " + signed_by["signed"].get<std::string>();
    if (on_list > 1) {
      signed_line += "; this run reads one witness, so the other " + std::to_string(on_list - 1) + " on the list " +
                     (on_list - 1 == 1 ? "was" : "were") + " not asked";
    }
  } else if (!signed_by["unlisted"].is_null()) {
    signed_line +=
        "; what was read is signed by an unlisted witness, key id " + signed_by["unlisted"].get<std::string>();
  } else {
    signed_line += "; nothing read here was shown to be signed by a witness";
  }
  lines.push_back(signed_line);

  const json& rollback = r["rollback_check"];
  if (!rollback["run"].get<bool>()) {
    lines.push_back("rollback check not run: no earlier copy of the witness's rows and no receipt kept for namespace " +
                    ns +
                    " was compared with what was read, so a witness that dropped or changed rows would read the same; "
                    "give --receipts with the receipts you kept, or compare two export copies with verify-export "
                    "--earlier");
  } else {
    const std::int64_t count = rollback["receipts"];
    const std::string receipts = count == 1 ? "the 1 receipt" : "the " + std::to_string(count) + " receipts";
    const std::string lead = "rollback check: " + receipts + " kept in " +
                             clean(rollback["folder"].get<std::string>()) + " for namespace " + ns + " " +
                             (count == 1 ? "was" : "were") + " compared with the rows read";
    if (rollback["problems"].get<bool>()) {
      lines.push_back(lead + "; the problem lines above say what does not match");
    } else {
      lines.push_back(
          lead + ", and no row a receipt names is gone or changed" +
          (rollback["copy"].get<bool>() ? ", unless a note above says this copy is too old to hold it" : "") +
          "; rows no kept receipt names were not compared with an earlier copy");
    }
  }
  lines.push_back("coverage: " + r["coverage"].get<std::string>());
  lines.push_back("expected head: n " + std::to_string(expected["n"].get<std::int64_t>()) + ", chain " +
                  expected["chain"].get<std::string>() + ", read from the head file " +
                  clean(expected["file"].get<std::string>()) + " on this machine");
  return lines;
}

}  // namespace witness::client
