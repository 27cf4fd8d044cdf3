// The check across several witnesses against the real parts: two and three test witness
// services on the loopback, each with its own key, asked through the built witness client; a
// relay that serves one witness's signed answers at another address; an engine folder made by
// setup; and the program itself run whole with a home folder and a temporary folder of the
// test's own.
#include <httplib.h>

#include <future>
#include <map>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/text/did_key.h"
#include "desktop/pelorin_desktop/witnesses/ask_witnesses.h"
#include "pins_fixture.h"
#include "seal/public/locks.h"

namespace pins_testing {
namespace {

namespace w = desktop::witnesses;

// A witness address that serves, for every request, what the witness behind it answers: that
// witness's own signed answers, at an address the list gives to another witness.
class Relay {
 public:
  // The port is bound before the thread starts, so base() gives a working address as soon as the
  // constructor returns. The thread only runs the accept loop on the socket already bound.
  explicit Relay(std::string behind) : behind_(std::move(behind)) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      httplib::Client client(behind_);
      // The target carries the query string and the path alone does not, so the target is passed
      // on whenever it is there. A question that lost its query could get a different answer from
      // the witness behind.
      const httplib::Result answer = client.Get(request.target.empty() ? request.path : request.target);
      if (!answer) {
        // A witness behind that cannot be reached shows up as a gateway error, never as an empty
        // answer with status 200.
        response.status = 502;
        return;
      }
      response.status = answer->status;
      // The body goes back byte for byte. The signature was made over the witness's own answer, so
      // any change here would test a damaged answer instead of a sound one from the wrong signer.
      response.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Relay() {
    // Stopping the server ends listen_after_bind, which lets the join return. A std::thread
    // destroyed while still joinable ends the whole program, so the join cannot be left out.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string behind_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Every plain file under the folder with its bytes.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  // Keyed by the path relative to the folder, so two snapshots compare equal only if the same
  // files hold the same bytes. Empty folders leave no trace in the map.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return files;
}

// The fixture's own service is the first witness and others[0] and others[1] are the second and
// third. Tests pin heads with pin_at, write a list file with list, and run the built program over
// it with check. The exit codes they expect are 0 for green, 1 for red or amber and 2 for a
// refusal.
class Witnesses : public PinsFixture {
 protected:
  void SetUp() override {
    // GoogleTest does not call a base SetUp that has been overridden, and the lines below build on
    // what it prepares.
    PinsFixture::SetUp();
    // The first witness's clock is the fixture's; answers signed long ago would read as stale.
    witness_now = std::chrono::system_clock::now();
    for (const char* name : {"b", "c"}) {
      witness::testing::WitnessServiceOptions options;
      options.data = top.path() / (std::string("witness-data-") + name);
      others.push_back(std::make_unique<witness::testing::WitnessService>(std::move(options)));
    }
    // The folder has to exist before check runs: the program gets it as TMPDIR, and fs::is_empty
    // throws on a path that is not there.
    fs::create_directories(tmp);
    save_witness_settings();
  }

  static std::string did_of(const witness::testing::WitnessService& service) {
    const witness::Bytes key = service.public_key();
    return desktop::did_of_public(std::string(key.begin(), key.end()));
  }
  // An entry of the list: the witness's did:key, its name and an address.
  Json entry(const witness::testing::WitnessService& service, const std::string& name, const std::string& url = "") {
    // An empty url means the service's own address. Giving another one keeps the key and moves
    // only the address, which is how a test lists Beta's key at a place where someone else
    // answers.
    return {{"id", did_of(service)}, {"name", name}, {"url", url.empty() ? service.base() : url}};
  }
  fs::path list(const Json& entries, bool issued = true) {
    Json list = {{"v", 1}, {"witnesses", entries}};
    // With issued false the field is left out altogether, which makes a list that the witness
    // client turns down.
    if (issued) list["issued"] = "2026-01-01T00:00:00Z";
    // The counter gives each list its own file, so a test can hold several at once and still name
    // each one in the refusal it expects.
    const fs::path file = top.path() / ("list-" + std::to_string(++lists) + ".json");
    write_file(file, list.dump());
    return file;
  }

  // The head pinned at the address through the built client, as the person's own key. The client
  // keeps one witness's receipts in a folder, so each witness but the first gets its own.
  void pin_at(const std::string& url, const Json& head) {
    witness_now = std::chrono::system_clock::now();
    const fs::path head_file = top.path() / "heads" / ("head-" + std::to_string(++pins_made) + ".json");
    write_file(head_file, desktop::pins::head_file_bytes(head));
    const fs::path receipts = url == service->base() ? engine.root() / "receipts"
                                                     : top.path() / "receipts-by-port" / url.substr(url.rfind(':') + 1);
    const desktop::pins::ClientRun run = desktop::pins::run_client(
        client, desktop::pins::typed_pin_arguments(head_file, name, key.string(), url, receipts), 60, search);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  static Json other_head(std::int64_t n, char fill) {
    // A chain of one hex digit repeated 64 times has the right shape but is not the record's own,
    // so it stands for another history at whatever n is asked for.
    return {{"chain", std::string(64, fill)}, {"kind", "head"}, {"n", n}, {"v", 1}};
  }

  desktop::ChildResult pelorin(const Words& words) {
    desktop::ChildRun run;
    run.program = {PELORIN_PROGRAM};
    run.program.insert(run.program.end(), words.begin(), words.end());
    // TMPDIR points at the test's own folder, so anything the program leaves behind there can be
    // seen by check.
    run.environment = Words{"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TMPDIR=" + tmp.string()};
    run.time_limit = std::chrono::seconds(120);
    return desktop::run_child(run);
  }
  // The program's check of the list, which must leave the engine folder as it found it and take
  // its temporary folder away.
  desktop::ChildResult check(const fs::path& list_file) {
    // Taken after the test has made its own edits to the engine folder, so only what the program
    // itself writes can make the two snapshots differ.
    const std::map<std::string, std::string> before = files_under(engine.root());
    desktop::ChildResult run = pelorin({"witnesses", "--list", list_file.string()});
    EXPECT_EQ(files_under(engine.root()), before) << "the check wrote into the engine folder";
    EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary folder was left behind";
    return run;
  }
  std::int64_t rows_now() { return head_of()["n"].get<std::int64_t>(); }
  std::string lines_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
  // The answer lines' start: "<name> (<url>): <verdict>: ".
  static std::string line_start(const std::string& name, const std::string& url, std::string_view verdict) {
    return name + " (" + url + "): " + std::string(verdict) + ": ";
  }
  static std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> split;
    std::istringstream in(out);
    // getline drops the newline and adds no empty entry after the last one, so "a\nb\n" gives two
    // lines. The tests can therefore expect one line for each witness plus one for the verdict.
    for (std::string line; std::getline(in, line);) split.push_back(line);
    return split;
  }

  std::vector<std::unique_ptr<witness::testing::WitnessService>> others;
  // This initializer may use top because the base class, with its members, is constructed before
  // the members of this class.
  fs::path tmp = top.path() / "tmp";
  int lists = 0;
};

TEST_F(Witnesses, EveryWitnessHoldingTheHeadByItsOwnKeyIsGreen) {
  const Json head = head_of();
  pin_at(service->base(), head);
  pin_at(others[0]->base(), head);
  pin_at(others[1]->base(), head);
  const desktop::ChildResult run =
      check(list({entry(*service, "Alpha"), entry(*others[0], "Beta"), entry(*others[1], "Gamma")}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::vector<std::string> said = lines(run.out);
  ASSERT_EQ(said.size(), 4u) << run.out;
  EXPECT_TRUE(said[0].starts_with(line_start("Alpha", service->base(), w::AGREES))) << said[0];
  EXPECT_TRUE(said[1].starts_with(line_start("Beta", others[0]->base(), w::AGREES))) << said[1];
  EXPECT_TRUE(said[2].starts_with(line_start("Gamma", others[1]->base(), w::AGREES))) << said[2];
  EXPECT_EQ(said[3], "Green: Every listed witness holds this record's head at " + std::to_string(rows_now()) +
                         " rows, and no other: 3 different witnesses, each by its own key.");
}

TEST_F(Witnesses, AnotherHistoryAtTheSameRowsIsASplitView) {
  const Json head = head_of();
  pin_at(service->base(), head);
  // The same n with a different chain is what makes a split view. A different n would be a matter
  // of one witness being ahead or behind.
  pin_at(others[0]->base(), other_head(rows_now(), 'e'));
  const desktop::ChildResult run = check(list({entry(*service, "Alpha"), entry(*others[0], "Beta")}));
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::vector<std::string> said = lines(run.out);
  ASSERT_EQ(said.size(), 3u) << run.out;
  EXPECT_TRUE(said[0].starts_with(line_start("Alpha", service->base(), w::AGREES))) << said[0];
  EXPECT_TRUE(said[1].starts_with(line_start("Beta", others[0]->base(), w::REWRITTEN))) << said[1];
  const std::string n = std::to_string(rows_now());
  EXPECT_EQ(said[2], "Red: Split view: Alpha holds this record's head at " + n +
                         " rows, but Beta holds a different head at the same " + n +
                         " rows. Someone with your key pinned two histories. Do not rely on this record until you "
                         "know why.");
}

TEST_F(Witnesses, AWitnessHoldingANewerPinMeansPinnedRowsAreMissingHere) {
  const Json head = head_of();
  pin_at(service->base(), head);
  pin_at(others[0]->base(), head);
  // Alpha now holds n + 1 while the record here still ends at n. With 5 rows, for example, the pin
  // would be at 6, a row this computer cannot show.
  pin_at(service->base(), other_head(rows_now() + 1, 'f'));
  const desktop::ChildResult run = check(list({entry(*service, "Alpha"), entry(*others[0], "Beta")}));
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  // The leading newline makes this match the whole last line, not just the tail of a longer one.
  EXPECT_TRUE(run.out.ends_with(
      "\nRed: Alpha holds a newer pin than this record has reached: rows that were pinned are missing here.\n"))
      << run.out;
}

TEST_F(Witnesses, AnAnswerSignedByAnotherListedWitnessCountsForNobodyElse) {
  const Json head = head_of();
  pin_at(service->base(), head);
  pin_at(others[0]->base(), head);
  pin_at(others[1]->base(), head);
  // Beta's address serves Alpha's signed answers.
  const Relay relay(service->base());
  // Beta keeps its own did:key in the list and only its address is the relay's, so the answer
  // fails on the signer alone. Gamma is asked as usual and must still agree, which shows that one
  // bad answer does not spoil the others.
  const desktop::ChildResult run =
      check(list({entry(*service, "Alpha"), entry(*others[0], "Beta", relay.base()), entry(*others[1], "Gamma")}));
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::vector<std::string> said = lines(run.out);
  ASSERT_EQ(said.size(), 4u) << run.out;
  EXPECT_TRUE(said[0].starts_with(line_start("Alpha", service->base(), w::AGREES))) << said[0];
  EXPECT_TRUE(said[1].starts_with(line_start("Beta", relay.base(), w::OTHER_KEY) + "the answer at " + relay.base() +
                                  " is signed by key_id " + witness_id + ", but the list names key_id " +
                                  witness::key_id(others[0]->public_key()) +
                                  " for Beta, so it is not this witness's "
                                  "answer; "))
      << said[1];
  EXPECT_TRUE(said[2].starts_with(line_start("Gamma", others[1]->base(), w::AGREES))) << said[2];
  // An answer under the wrong key says nothing about the record, so the verdict is amber and not
  // red, though the exit code is 1 for both.
  EXPECT_EQ(said[3], "Amber: Not every listed witness could confirm this record's head at " +
                         std::to_string(rows_now()) +
                         " rows: Beta, ANSWERED WITH SOMEONE ELSE'S KEY. See each line "
                         "above.");
}

TEST_F(Witnesses, AListTheClientRefusesLeavesEveryWitnessUnasked) {
  const Json head = head_of();
  pin_at(service->base(), head);
  pin_at(others[0]->base(), head);
  // Both witnesses hold the right head, so the missing issued field is the only thing that can
  // keep them from agreeing.
  const desktop::ChildResult run = check(list({entry(*service, "Alpha"), entry(*others[0], "Beta")}, false));
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::vector<std::string> said = lines(run.out);
  ASSERT_EQ(said.size(), 3u) << run.out;
  EXPECT_TRUE(said[0].starts_with(line_start("Alpha", service->base(), w::COULD_NOT_ASK) +
                                  "the witness client gave no answer: "))
      << said[0];
  // The client's own reason has to reach the person, so the line must name the field that was
  // missing.
  EXPECT_NE(said[0].find("issued"), std::string::npos) << said[0];
  EXPECT_TRUE(said[1].starts_with(line_start("Beta", others[0]->base(), w::COULD_NOT_ASK))) << said[1];
  EXPECT_EQ(said[2], "Amber: Not every listed witness could confirm this record's head at " +
                         std::to_string(rows_now()) +
                         " rows: Alpha, COULD NOT ASK; Beta, COULD NOT ASK. See each "
                         "line above.");
}

TEST_F(Witnesses, RefusalsAskNothingAndExitTwo) {
  const fs::path two = list({entry(*service, "Alpha"), entry(*others[0], "Beta")});
  // The array is spelled out because a braced list with a single Json value in it can be read as
  // that value itself instead of an array of one.
  const fs::path one = list(Json::array({entry(*service, "Alpha")}));
  // One key at two different addresses, so that only the key can give the repeat away.
  const fs::path same_key = list({entry(*service, "Alpha"), entry(*service, "Alpha again", others[0]->base())});
  // Two different keys at one address, written once with a closing slash and once without. The
  // refusal names the address without the slash, so the two spellings must count as the same
  // place.
  const fs::path same_place =
      list({entry(*service, "Alpha", service->base() + "/"), entry(*others[0], "Beta", service->base())});
  const std::string key_id = witness::key_id(service->public_key());
  const std::pair<fs::path, std::string> cases[] = {
      {one, "refused: the list of witnesses " + one.string() + " names 1; a split view needs two to be seen\n"},
      {same_key, "refused: witness 2 in " + same_key.string() + " has the same key as witness 1 (key_id " + key_id +
                     "): one witness listed twice counts once, so this list cannot show two witnesses agreeing\n"},
      {same_place, "refused: witness 2 in " + same_place.string() + ": " + service->base() +
                       " is listed twice: it is the same address as witness 1\n"},
  };
  for (const auto& [file, said] : cases) {
    const desktop::ChildResult run = check(file);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, said);
  }

  // Settings changed outside the Settings page are not acted on.
  write_file(engine.root() / "pinning.json", read_file(engine.root() / "pinning.json") + " ");
  // The added space leaves the JSON meaning the same and changes only the bytes, which is enough
  // for the refusal. The list is a good one, so the settings alone are at fault.
  desktop::ChildResult run = check(two);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out,
            "refused: the witness settings cannot be used: pinning.json changed outside the Settings page and is not "
            "approved\n");
  // A key service does the pinning: this computer runs no client to ask with.
  desktop::pins::save_settings(engine,
                               desktop::pins::check_service_settings((top.path() / "key.sock").string(), witness_id));
  // The settings saved just above replace the edited file, so the refusal about a change outside
  // the page gives way to the one about having no client.
  run = check(two);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "refused: " + std::string(w::NO_CLIENT) + "\n");

  const desktop::ChildResult usage = pelorin({"witnesses"});
  EXPECT_EQ(usage.exit_code, 2);
  // Usage trouble goes to the error output and leaves the standard output empty, unlike the
  // refusals above, which are printed on standard output.
  EXPECT_EQ(usage.out, "");
  EXPECT_TRUE(usage.err.starts_with("usage: pelorin witnesses [-h] --list LIST\n")) << usage.err;
  const desktop::ChildResult help = pelorin({"witnesses", "--help"});
  EXPECT_NE(help.out.find("ask every listed witness what it holds for this record"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("the list of witnesses, in the WITNESSES.json shape"), std::string::npos) << help.out;
}

TEST_F(Witnesses, ARecordThatDoesNotCheckOutIsRedAndNoWitnessIsAsked) {
  const fs::path two = list({entry(*service, "Alpha"), entry(*others[0], "Beta")});
  // An empty object is valid JSON but has none of a row's fields, so the ledger can still be read
  // line by line while the record fails its check.
  write_file(engine.root() / "sealed" / "ledger.jsonl", read_file(engine.root() / "sealed" / "ledger.jsonl") + "{}\n");
  const desktop::ChildResult run = check(two);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.starts_with("Red: Your record does not check out, so no witness was asked: ")) << run.out;
  // A single line means that no witness has a line of its own.
  EXPECT_EQ(lines(run.out).size(), 1u) << run.out;
}

TEST_F(Witnesses, AStoreThatCannotBeCheckedIsRefused) {
  const fs::path two = list({entry(*service, "Alpha"), entry(*others[0], "Beta")});
  const fs::path release = top.path() / "release";
  const fs::path lock_file = seal::store_lock_path(engine.root() / "sealed");
  // The lock is held by a separate process, and run_child returns only when that process ends, so
  // it runs on a thread of its own while the test goes on.
  std::future<desktop::ChildResult> holder = std::async(std::launch::async, [&] {
    desktop::ChildRun run;
    run.program = {DESKTOP_TEST_HELPER, "hold-store-lock", engine.root().string(), "watcher", "120", release.string()};
    run.time_limit = std::chrono::seconds(150);
    return desktop::run_child(run);
  });
  // Declared after holder and so destroyed before it. The future from std::async waits in its
  // destructor for the task to end, so if an assertion leaves the test early, the release file
  // must be written first or the test would hang on the helper.
  struct Release {
    fs::path file;
    ~Release() { std::ofstream(file) << ""; }
  } const let_go{release};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The helper needs a moment to start and take the lock. Asking the engine before a holder record
  // can be read could find the store free, and the test would then fail by chance.
  while (!seal::read_holder(lock_file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(seal::read_holder(lock_file)) << "the holder never held the lock";
  // A second engine over the same folder with a short wait, so the refusal comes after 0.2
  // seconds. The call is made in this process because the wait is set on the engine.
  desktop::Engine waiting(engine.root(), {.lock_wait = 0.2});
  const std::string why = refusal_of([&] { w::ask_every_witness(waiting, two); });
  EXPECT_TRUE(
      why.starts_with("the record could not be checked: the sealed store is busy: the Pelorin watcher "
                      "(process "))
      << why;
  // The text is checked from both ends because the process id in the middle differs from run to
  // run.
  EXPECT_TRUE(why.ends_with(" held its lock for more than 0.2 seconds")) << why;
  // This must come before holder.get(), which waits for the helper to finish.
  std::ofstream(release) << "";
  EXPECT_EQ(holder.get().out, "held\n");
}

TEST_F(Witnesses, AClientPastItsLimitCouldNotAsk) {
  const fs::path script = top.path() / "slow-client.sh";
  write_file(script, "#!/bin/sh\nsleep 30\n");
  fs::permissions(script, fs::perms::owner_all);
  // The slow script is saved as the client through the same checked settings as a real one, so the
  // run gets as far as starting it instead of being refused over its settings.
  desktop::pins::save_settings(
      engine, desktop::pins::check_settings(engine, service->base(), Words{script.string()}, key.string(), witness_id));
  const fs::path two = list({entry(*service, "Alpha"), entry(*others[0], "Beta")});
  // Half a second against a script that sleeps for 30, so the limit is certain to run out first.
  // Calling the function directly lets the test set that limit.
  const w::Report report = w::ask_every_witness(engine, two, {.seconds = 0.5, .search = search});
  ASSERT_EQ(report.answers.size(), 2u);
  for (const w::Answer& answer : report.answers) {
    EXPECT_EQ(answer.verdict, w::COULD_NOT_ASK);
    EXPECT_EQ(answer.reason, "the witness client did not finish within 0.5 seconds");
  }
  // Failing to ask is no evidence against the record, so the outcome is amber and not red.
  EXPECT_EQ(report.status.state(), desktop::State::AMBER);
}

}  // namespace
}  // namespace pins_testing
