// The client floor's built-in scenarios, run by the client_floor tool's self-test: fresh
// keys, a fixed clock, and statements written to files the floors under test read.
#include <chrono>
#include <functional>
#include <system_error>

#include "witness/lib/contract/client_floor.h"
#include "witness/lib/contract/contract.h"

namespace witness::client_floor {

namespace fs = std::filesystem;

namespace {

using std::chrono::sys_seconds;

// The fixed clock for each verdict asked below; kPast lies one day before it and kLater one day
// after, so a floor from kPast is in effect and one from kLater still waits.
const sys_seconds kNow = contract::parse_time("2030-01-01T00:00:00Z");
const char* const kPast = "2029-12-31T00:00:00Z";
const char* const kLater = "2030-01-02T00:00:00Z";

// Gives one received header value as a list, because a verdict takes the values as sent: an empty
// list stands for no header and two entries for a header sent twice.
std::vector<std::string> header(const std::string& version) { return {"pelorin-desktop/" + version}; }

Version v(std::string_view text) { return parse_version(text); }

MakeFloor floor_of(std::string_view version, const char* reason, const char* from) {
  return MakeFloor{v(version), reason, from};
}

// Verdicts are compared with this by ==, and an empty verdict is never equal to it, so a version
// that is let through fails such a scenario.
const PinRefusal kTooOld{426, std::string(HEADER), std::string(TOO_OLD)};

// One floor under test: its files in a folder of its own, its notes kept.
class Rig {
 public:
  // Writes the keys as quoted hex joined by commas, in the order given. The order matters: the
  // scenarios treat the first key as the one in use and the second as its spare. The parent folder
  // must already exist, since create_directory makes one level only.
  Rig(const fs::path& folder, const std::vector<PrivateKey>& keys) : folder_(folder) {
    fs::create_directory(folder_);
    std::string list;
    for (const auto& key : keys) list += (list.empty() ? "\"" : ",\"") + to_hex(public_bytes(key)) + "\"";
    platform::replace_file(keys_file(), "{\"keys\":[" + list + "]}");
  }

  // Writes the statement as its canonical JSON to a new file the floor then reads.
  void put(const Json& statement) { platform::replace_file(statement_file(), contract::canonical(statement)); }

  // Replaces any earlier Floor, so references from a previous call end here. The note callback
  // holds this Rig's address, so a Rig must stay where it is once started. The release-seq path
  // lies in the rig's own folder, which keeps rigs from sharing a count.
  Floor& start() {
    floor_.emplace(
        statement_file(), keys_file(), [this](const std::string& line) { notes.push_back(line); },
        folder_ / "release-seq");
    return *floor_;
  }

  // The field a fresh floor's construction refuses at, or "" when it starts.
  std::string start_refusal() {
    // Only FloorError becomes a field name; any other exception goes on to the loop in self_test,
    // which counts the scenario as wrong.
    try {
      start();
      return "";
    } catch (const FloorError& e) {
      return e.field();
    }
  }

  bool noted_refusal(const std::string& field) const {
    // The closing semicolon makes the match exact: "field floor;" does not match a note about
    // "field floor.reason;". Notes are kept for the rig's whole life, so a match may come from an
    // earlier statement.
    const std::string want = "field " + field + ";";
    for (const auto& line : notes) {
      if (line.find("was refused") != std::string::npos && line.find(want) != std::string::npos) return true;
    }
    return false;
  }

  // Needs an earlier start(), since it dereferences the optional unchecked.
  Floor& floor() { return *floor_; }
  std::vector<std::string> notes;

 private:
  fs::path keys_file() const { return folder_ / "release-keys.json"; }
  fs::path statement_file() const { return folder_ / "release-statement.json"; }

  fs::path folder_;
  std::optional<Floor> floor_;
};

struct Scenario {
  const char* text;
  std::function<bool()> holds;
};

}  // namespace

bool self_test(const std::function<void(const std::string&)>& print, const fs::path& scratch_root) {
  const fs::path scratch = platform::make_private_folder(scratch_root, "floor-self-test-");
  const PrivateKey k1 = generate(), k2 = generate(), k3 = generate(), k4 = generate(), stranger = generate();
  // Numbers the folders, so main gets rig-1, pair gets rig-2 and rigs made inside scenarios
  // follow; create_directory then never meets a folder already in use.
  int rigs = 0;
  auto rig = [&](const std::vector<PrivateKey>& keys) {
    return Rig(scratch / ("rig-" + std::to_string(++rigs)), keys);
  };

  // These two rigs live through the whole run and carry their state from one scenario to the next;
  // the other scenarios build a rig of their own.
  Rig main = rig({k1});
  Rig pair = rig({k1, k2});
  // The spare k2 signs away k1 and names k3 as the next spare, so k2 becomes the key in use.
  const Json retire_k1 = make_retirement(k2, public_bytes(k1), public_bytes(k3));

  auto pass = [](Floor& f, const std::vector<std::string>& values) { return !f.verdict(values, kNow).has_value(); };
  auto refused_400 = [](Floor& f, const std::vector<std::string>& values) {
    auto r = f.verdict(values, kNow);
    return r && r->status == 400 && r->field == HEADER;
  };

  // Order matters here. The first scenario starts main and later ones move it through seq 1, 2 and
  // 3; the thief scenario starts pair and the three after it build on that. The lambdas capture by
  // reference and run only in the loop below.
  const std::vector<Scenario> scenarios = {
      {"a version below the floor is refused naming Client-Version",
       [&] {
         main.put(make_statement(k1, 1, v("0.1.7"), floor_of("0.1.6", "security", kPast)));
         return main.start().verdict(header("0.1.5"), kNow) == kTooOld;
       }},
      {"a version at the floor is taken", [&] { return pass(main.floor(), header("0.1.6")); }},
      {"versions compare as numbers, not text", [&] { return pass(main.floor(), header("0.10.0")); }},
      {"no header is taken while the floor is at 0.1.6", [&] { return pass(main.floor(), {}); }},
      {"a header sent twice or malformed is refused naming Client-Version",
       [&] {
         // Three bad shapes: two values, refused even though they agree and meet the floor, a
         // version without its product prefix, and a version of two parts.
         Floor& f = main.floor();
         return refused_400(f, {"pelorin-desktop/0.1.6", "pelorin-desktop/0.1.6"}) && refused_400(f, {"0.1.6"}) &&
                refused_400(f, header("0.1"));
       }},
      {"no header counts as too old once the floor is above 0.1.6, read from the changed file",
       [&] {
         // There is no new start(), so the verdict itself must pick up the changed file. A missing
         // header passed at floor 0.1.6 and fails at 0.1.7, as a client at 0.1.6 would.
         main.put(make_statement(k1, 2, v("0.1.8"), floor_of("0.1.7", "hot_fix", kPast)));
         return main.floor().verdict({}, kNow) == kTooOld;
       }},
      {"an older seq cannot lower the floor",
       [&] {
         main.put(make_statement(k1, 1, v("0.1.8")));
         // The verdict has to come before the look at the notes, because asking for it is what
         // makes the floor read the file and note the refusal. Had seq 1 been taken, its missing
         // floor would let 0.1.6 pass.
         bool still = main.floor().verdict(header("0.1.6"), kNow) == kTooOld;
         return still && main.noted_refusal("seq");
       }},
      {"a floor waits for its from time",
       [&] {
         // Seq 3 replaces the floor of 0.1.7 that was in effect, so 0.1.6, refused a moment ago,
         // passes until kLater.
         main.put(make_statement(k1, 3, v("0.1.8"), floor_of("0.1.8", "security", kLater)));
         return pass(main.floor(), header("0.1.6"));
       }},
      {"the status shows the floor and whether it is in effect",
       [&] {
         // Reads the state left by the scenario before: seq 3, with a floor of 0.1.8 that is shown
         // but not yet in effect.
         auto s = main.floor().status(kNow);
         return s && !s->in_effect && s->version == "0.1.8" && s->seq == 3;
       }},
      {"a floor above the newest published version is refused naming floor",
       [&] {
         Rig r = rig({k1});
         r.put(make_statement(k1, 1, v("0.1.6"), floor_of("0.1.7", "security", kPast)));
         return r.start_refusal() == "floor";
       }},
      {"a statement from a key not trusted is refused naming key_id",
       [&] {
         Rig r = rig({k1});
         r.put(make_statement(stranger, 1, v("0.1.7")));
         return r.start_refusal() == "key_id";
       }},
      {"a statement changed after signing is refused naming sig",
       [&] {
         Rig r = rig({k1});
         Json statement = make_statement(k1, 1, v("0.1.7"));
         // The signature was made over newest 0.1.7, so changing the field afterwards leaves a sig
         // that no longer fits.
         statement["newest"] = "9.9.9";
         r.put(statement);
         return r.start_refusal() == "sig";
       }},
      {"a floor for any reason but security or hot_fix is refused",
       [&] {
         Rig r = rig({k1});
         r.put(make_statement(k1, 1, v("0.1.7"), floor_of("0.1.6", "sale", kPast)));
         return r.start_refusal() == "floor.reason";
       }},
      {"a thief with the key in use can set a floor no client meets",
       [&] {
         // Newest is raised along with the floor, since a floor above newest would be refused. The
         // huge seq would also block any later statement counted in the same generation.
         pair.put(make_statement(k1, 1000000000000, v("99.0.0"), floor_of("99.0.0", "security", kPast)));
         return pair.start().verdict(header("0.1.7"), kNow) == kTooOld;
       }},
      {"on a fresh witness the spare cannot sign a statement at seq 1, naming key_id",
       [&] {
         Rig r = rig({k1, k2});
         r.put(make_statement(k2, 1, v("0.1.7")));
         return r.start_refusal() == "key_id";
       }},
      {"the spare retires it, the count starts again, and the floor is the owner's again",
       [&] {
         // Seq 1 is taken after 1000000000000 because the retirement opens generation 1 with a
         // count of its own. The statement sets no floor, which lifts 99.0.0.
         pair.put(make_statement(k2, 1, v("0.1.7"), std::nullopt, {retire_k1}));
         return pass(pair.floor(), header("0.1.7")) && pair.floor().current().generation == 1;
       }},
      {"the retired key is never taken again",
       [&] {
         // The seq is ten times the thief's earlier one, so the refusal cannot be put down to a
         // low seq; it comes from the retirement the statement leaves out.
         pair.put(make_statement(k1, 10000000000000, v("99.0.0"), floor_of("99.0.0", "security", kPast)));
         return pass(pair.floor(), header("0.1.7")) && pair.noted_refusal("retirements");
       }},
      {"nor with the retirement copied into its statement",
       [&] {
         // With the retirement included that check is met, and the refusal moves to key_id,
         // because k1 is no longer the key in use.
         pair.put(make_statement(k1, 10000000000000, v("99.0.0"), floor_of("99.0.0", "security", kPast), {retire_k1}));
         return pass(pair.floor(), header("0.1.7")) && pair.noted_refusal("key_id");
       }},
      {"the key in use cannot sign a retirement of itself, naming retirements",
       [&] {
         Rig r = rig({k1, k2});
         Json self_retirement = make_retirement(k1, public_bytes(k1), public_bytes(k3));
         r.put(make_statement(k1, 1, v("0.1.7"), std::nullopt, {self_retirement}));
         return r.start_refusal() == "retirements";
       }},
      {"a witness two rotations behind catches up in one read",
       [&] {
         Rig r = rig({k1, k2});
         Json retire_k2 = make_retirement(k3, public_bytes(k2), public_bytes(k4));
         // The keys file still lists k1 and k2. The first retirement moves use from k1 to k2 with
         // k3 as spare, the second from k2 to k3 with k4 as spare, so k3 must sign and the
         // generation is 2.
         r.put(make_statement(k3, 1, v("0.1.6"), floor_of("0.1.6", "security", kPast), {retire_k1, retire_k2}));
         Floor& f = r.start();
         return f.current().generation == 2 && f.verdict(header("0.1.5"), kNow) == kTooOld;
       }},
  };

  int wrong = 0;
  for (const Scenario& scenario : scenarios) {
    bool held = false;
    // A scenario that throws counts as wrong and the rest still run.
    try {
      held = scenario.holds();
    } catch (const std::exception&) {
      held = false;
    }
    if (!held) ++wrong;
    print(std::string("  ") + (held ? "ok    " : "WRONG ") + scenario.text);
  }
  std::error_code ec;
  // With an error code the removal does not throw, so a failed cleanup cannot change the result.
  fs::remove_all(scratch, ec);
  print(wrong == 0 ? std::string("PASS") : "FAIL: " + std::to_string(wrong) + " check(s) wrong");
  return wrong == 0;
}

}  // namespace witness::client_floor
