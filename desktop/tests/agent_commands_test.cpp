// The commands an agent runs and the hooks around its tool calls, as whole pelorin processes
// with a home folder of the test's own: memory add|update|retire, check-text FILE and --hook
// with their ring rows, and outside-read --hook with the gate it shuts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "agent_engine_fixture.h"
#include "desktop/pelorin_desktop/app/memory_front.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/locks/engine_lock_file.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "let_go_file.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// A complete add command without --name, so the file name comes from the subject: editor gives
// editor.md.
const std::vector<std::string> EDITOR = {"memory",   "add",         "--type",    "person", "--rank", "2",
                                         "--source", "Ana said so", "--subject", "editor", "--text", "Uses vim."};

class AgentCommands : public AgentEngineTest {
 protected:
  // Another process holding the memory lock as the watcher until a file appears at release (two
  // minutes at most); waits until it holds.
  std::future<ChildResult> hold_memory_lock(const fs::path& release) {
    // The helper call blocks until its process ends, so it runs on its own thread. The release
    // path is copied because this function returns long before that, and the thread uses the
    // fixture, so a test must collect the future before it ends.
    std::future<ChildResult> holder = std::async(std::launch::async, [this, release] {
      return helper({"hold-memory-lock", root().string(), "watcher", "120", release.string()});
    });
    // The holder file is the sign that the lock is taken. The wait is bounded, so a helper that
    // never starts gives a failed check and not a hang. It is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    const fs::path holder_file = engine_lock_holder_file(root() / "memory.lock");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(holder_file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(holder_file));
    return holder;
  }
  std::vector<RingRow> ring_rows() const { return read_ring(&engine()); }
};

TEST_F(AgentCommands, MemoryAddUpdateRetire) {
  ChildResult run = pelorin(EDITOR);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "OK: added memory/facts/editor.md\n");
  // Again: the name drawn from the subject is a fresh one, and the one-subject rule refuses it;
  // named as the first, it stands on a file already there.
  run = pelorin(EDITOR);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            "REFUSED: memory/facts/editor.md is already a live fact about 'editor'; to replace it, add the new fact "
            "with supersedes: editor.md\n");
  run = pelorin({"memory", "add", "--type", "person", "--rank", "2", "--source", "s", "--subject", "other", "--name",
                 "editor", "--text", "x"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "REFUSED: memory/facts/editor.md is already there; use pelorin memory update to change it\n");

  const std::size_t before = rows().size();
  // Keeps everything from the line that closes the front matter on. The search needs a newline
  // before the dashes, so an opening mark at the very start of the file is not taken for the
  // closing one.
  const std::string body = read("memory/facts/editor.md").substr(read("memory/facts/editor.md").find("\n---\n"));
  // Only the rank is given; the checks below show that the source and the body are carried over
  // unchanged.
  run = pelorin({"memory", "update", "facts/editor.md", "--rank", "4"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("OK: updated memory/facts/editor.md")) << run.out;
  const std::string fact = read("memory/facts/editor.md");
  EXPECT_NE(fact.find("\nrank: 4\n"), std::string::npos);
  EXPECT_NE(fact.find("\nsource: Ana said so\n"), std::string::npos);
  EXPECT_TRUE(fact.ends_with(body));
  const std::vector<nlohmann::json> after = rows();
  // An update seals two rows, the fact and then the index, and both carry the same write value,
  // which ties them together as one write.
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after[before]["path"], "memory/facts/editor.md");
  EXPECT_EQ(after[before + 1]["path"], "memory/INDEX.md");
  EXPECT_EQ(after[before]["write"], after[before + 1]["write"]);

  run = pelorin({"memory", "retire", "facts/editor.md"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "OK: retired memory/facts/editor.md; it stays on disk\n");
}

TEST_F(AgentCommands, MemoryRefusalsAndCommandLines) {
  const fs::path big = home.path() / "big.txt";
  // Past the largest size a fact may have; it is used further down, while another process holds
  // the lock.
  std::ofstream(big, std::ios::binary) << std::string(80001, 'a');
  // Exit 1 is a refusal, told on standard output; exit 2 is a command line that cannot be used.
  // The case with both --text and --file also lacks --rank and --source, which shows that the
  // clash is told before the fields not given.
  const struct {
    std::vector<std::string> words;
    int code;
    std::string out;
  } cases[] = {
      {{"memory", "add", "--type", "person", "--rank", "7", "--source", "s", "--subject", "x", "--text", "t"},
       1,
       "REFUSED: the field rank is '7'; it must be a whole number from 1 to 5\n"},
      {{"memory", "add", "--type", "person", "--rank", "2", "--source", "s", "--subject", "x"},
       1,
       "REFUSED: give the fact itself with --text or --file\n"},
      {{"memory", "add", "--type", "person", "--subject", "x", "--text", "t", "--file", "big.txt"},
       1,
       "REFUSED: give the fact as --text or --file, not both\n"},
      {{"memory", "add", "--type", "note", "--text", "t"}, 2, ""},
      {{"memory", "add", "--help"}, 2, "usage: pelorin memory add [-h]"},
      {{"memory"}, 2, ""},
      {{"memory", "forget"}, 2, ""},
      {{"memory", "retire"}, 2, ""},
  };
  for (const auto& c : cases) {
    const ChildResult run = pelorin(c.words);
    EXPECT_EQ(run.exit_code, c.code) << c.words.back() << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    // Every string starts with an empty one, so the check above proves nothing for these cases;
    // the usage text on standard error is looked at instead. The --help case exits with 2 as well
    // but prints its usage on standard output, so it is left out here.
    if (c.code == 2 && c.out.empty()) {
      EXPECT_NE(run.err.find("pelorin memory"), std::string::npos) << run.err;
    }
  }
  EXPECT_NE(pelorin({"memory", "add", "--type", "note"}).err.find("invalid choice: 'note'"), std::string::npos);

  // A file too large is refused before the memory lock is taken: at once, with the lock held.
  // At once is well before the thirty seconds a command waits for the lock.
  const fs::path release = home.path() / "let-go";
  // A future from std::async waits in its destructor until the helper ends. let_go is declared
  // after it and so is destroyed first, also when the test leaves early.
  std::future<ChildResult> holder = hold_memory_lock(release);
  LetGoFile let_go(release);
  const auto started = std::chrono::steady_clock::now();
  const ChildResult run = pelorin(
      {"memory", "add", "--type", "person", "--rank", "2", "--source", "s", "--subject", "y", "--file", big.string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "REFUSED: " + big.string() + " is larger than a fact can be\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // Must come before get(), which would otherwise wait until the helper's own 120 seconds run out.
  let_go.let_go();
  holder.get();

  // Done last because the adds need the index. No earlier command in this test stored the editor
  // fact, so the refusal can only be about the index.
  fs::remove(root() / "memory" / "INDEX.md");
  const ChildResult missing = pelorin(EDITOR);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "REFUSED: memory/INDEX.md is missing; run setup first\n");
}

// A command line's words are bytes: a field that is not UTF-8 is refused, whichever field it is,
// before anything is written, so the logs the agent writes stay text.
TEST_F(AgentCommands, EveryFieldThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
  // The update cases need this fact and the mistake cases need the log sealed next; without a log,
  // mistake add is refused for that and its fields would not be tested.
  ASSERT_EQ(pelorin(EDITOR).exit_code, 0);
  seal_now(engine(), "MISTAKES.md", "# Mistakes\n\n(no entries yet)\n", "setup");
  // The byte 0xff never occurs in UTF-8. The letter before it makes sure that the whole word is
  // checked and not just its first byte.
  const std::string bad = "a\xff";
  // Returns a copy of the command with the word after the option replaced. The option must be in
  // the list with a value after it: find would otherwise give end(), and the write would go past
  // it.
  const auto with = [&](std::vector<std::string> words, const std::string& option) {
    *(std::find(words.begin(), words.end(), option) + 1) = bad;
    return words;
  };
  const std::vector<std::string> add = {"memory",   "add",      "--type",    "project", "--rank", "3",
                                        "--source", "the docs", "--subject", "build",   "--text", "Uses CMake."};
  const std::vector<std::string> update = {"memory", "update", "facts/editor.md", "--source", "s", "--text", "t"};
  const std::vector<std::string> mistake = {"mistake", "add", "--what",        "w", "--cause", "c",
                                            "--rule",  "r",   "--enforced-by", "e"};
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {with(add, "--text"), "the fact itself must be text"},
      {with(add, "--source"), "the field source must be text"},
      {with(add, "--subject"), "the field subject must be text"},
      {with(update, "--text"), "the fact itself must be text"},
      {with(update, "--source"), "the field source must be text"},
      {with(mistake, "--what"), "the field what happened must be text"},
      {with(mistake, "--cause"), "the field root cause must be text"},
      {with(mistake, "--rule"), "the field rule taken must be text"},
      {with(mistake, "--enforced-by"), "the field enforced by must be text"},
  };
  // Taken after the preparation and compared once after all the refusals. The rows show that
  // nothing was sealed, the list of files that nothing was left behind, and the two texts that
  // nothing was changed in place.
  const std::size_t rows_before = rows().size();
  const std::vector<std::string> files_before = entries_under(engine().root());
  const std::string mistakes_before = read("MISTAKES.md");
  const std::string fact_before = read("memory/facts/editor.md");
  for (const auto& [words, sentence] : cases) {
    const ChildResult run = pelorin(words);
    EXPECT_EQ(run.exit_code, 1) << sentence;
    EXPECT_EQ(run.out, "REFUSED: " + sentence + "\n");
  }
  EXPECT_EQ(rows().size(), rows_before);
  EXPECT_EQ(entries_under(engine().root()), files_before);
  EXPECT_EQ(read("MISTAKES.md"), mistakes_before);
  EXPECT_EQ(read("memory/facts/editor.md"), fact_before);
  // The log still takes a good entry.
  const ChildResult good = pelorin(mistake);
  // The number M1 shows that none of the four refused mistakes used one up.
  EXPECT_EQ(good.out, "OK: added mistake M1 to MISTAKES.md\n");
}

TEST_F(AgentCommands, CheckTextFileAndHookAnswers) {
  std::ofstream(home.path() / "f.txt") << "a clean text\n";
  ChildResult run = pelorin({"check-text", "f.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "OK\n");
  // A check of a named file leaves no ring behind; the rows come from hook runs.
  EXPECT_FALSE(fs::exists(ring()));

  // A hook with nothing to say exits with 0 and is silent on both streams.
  run = pelorin({"check-text", "--hook"}, R"({"session_id":"s1","tool_name":"Bash","tool_input":{"command":"ls"}})");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out + run.err, "");
  // Text that is not JSON, a byte order mark before the JSON, an array, and an object without
  // tool_input. None of them can be checked, so each exits with 2 and not 0, with the reason in a
  // single line on standard error.
  for (const char* input : {"not json", "\xEF\xBB\xBF{\"tool_input\":{}}", "[]", "{\"tool_name\":\"Bash\"}"}) {
    run = pelorin({"check-text", "--hook"}, input);
    EXPECT_EQ(run.exit_code, 2) << input;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Pelorin CANNOT CHECK: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // The ring file has its full size after only five rows, so its size says nothing about how many
  // rows it holds.
  EXPECT_EQ(fs::file_size(ring()), RING_BYTES);
  run = pelorin({"check-text", "--hook", "f.txt"}, "{}");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "Pelorin CANNOT CHECK: --hook takes no FILE; the input comes on standard input\n");
  std::vector<RingRow> ring = ring_rows();
  // One row for the passed command and four for the unreadable inputs. The run with a FILE beside
  // --hook is refused as a command line and adds none.
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_EQ(ring[0].hook, "check");
  EXPECT_EQ(ring[0].result, "ok");
  EXPECT_EQ(ring[4].result, "cannot check");

  // The rule is added after the first rows, so the clean run above had nothing to match. The
  // command below differs from it in case and spacing and has words around it, and still matches.
  rules::add_rule(engine(), "rm -rf /", "it wipes the disk", "Ana", nullptr, {});
  run = pelorin({"check-text", "--hook"},
                R"({"session_id":"s1","tool_name":"Bash","tool_input":{"command":"sudo RM  -RF / now"}})");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "Pelorin BLOCK: rule r1 \"rm -rf /\": it wipes the disk\n");
  const std::vector<std::string> log = lines_of(read("rules/firings.jsonl"));
  ASSERT_EQ(log.size(), 1u);
  // The match is over the whole line, so a firing holds the time and the rule's id and nothing
  // more; the command that was stopped must not be in the log.
  EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\{"ts": "[0-9T:.\-]+Z", "rule": "r1"\})"))) << log[0];
  ring = ring_rows();
  EXPECT_EQ(ring.back().result, "blocked");
  // The ring stores the rule as a number: 1 for r1.
  EXPECT_EQ(ring.back().rule, 1);

  // The same rule seen through the plain command: it exits with 1 and writes on standard output
  // without the Pelorin prefix, where the hook exits with 2 and writes on standard error.
  std::ofstream(home.path() / "f.txt") << "then rm -rf /\n";
  run = pelorin({"check-text", "f.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "BLOCK: rule r1 \"rm -rf /\": it wipes the disk\n");
  run = pelorin({"check-text"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("usage: pelorin check-text [-h] file\n")) << run.err;

  // With engine.json gone, the text is reported as not checked, with exit 2; it must not come out
  // as OK, nor as a block, which is exit 1.
  fs::remove(root() / "engine.json");
  run = pelorin({"check-text", "f.txt"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "CANNOT CHECK: the engine folder is not set up yet\n");
}

TEST_F(AgentCommands, ABusyRingNameNeverHoldsAHookUp) {
  // No hook has run yet, so the ring's folder may not be there, and mkfifo does not make parent
  // folders.
  fs::create_directories(ring().parent_path());
  // Opening a named pipe in the ordinary way waits until someone opens the other end, and here
  // nobody does. A hook that opened the ring like a plain file would hang.
  ASSERT_EQ(::mkfifo(ring().c_str(), 0644), 0);
  const auto started = std::chrono::steady_clock::now();
  ChildResult run = pelorin({"check-text", "--hook"}, R"({"tool_name":"Bash","tool_input":{"command":"ls"}})");
  EXPECT_EQ(run.exit_code, 0);
  run = pelorin({"outside-read", "--hook"}, R"({"session_id":"s1","tool_name":"WebFetch","tool_input":{}})");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // One bound covers both hooks. Both also exit with 0: a ring that cannot take a row does not
  // change the hook's answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // The pipe must still be there, so the hooks did not put a file in its place either.
  EXPECT_TRUE(fs::is_fifo(ring()));
}

TEST_F(AgentCommands, AnOutsideReadShutsTheGate) {
  ChildResult run =
      pelorin({"outside-read", "--hook"}, R"({"session_id":"s1","tool_name":"WebFetch","tool_input":{}})");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  // The note is kept by session id, with the names of the tools that read outside content.
  const nlohmann::json note = nlohmann::json::parse(read("outside_read.json"));
  EXPECT_EQ(note["v"], 2);
  EXPECT_EQ(note["sessions"]["s1"]["tools"], nlohmann::json::array({"WebFetch"}));
  EXPECT_EQ(ring_rows().back().hook, "read");

  // After an outside read an add is not refused: it exits with 0 but answers PENDING and names the
  // tool that caused it. A caller that looks only at the exit code cannot tell this from a stored
  // fact.
  run = pelorin({"memory", "add", "--type", "project", "--rank", "3", "--source", "s", "--subject", "tools", "--text",
                 "Uses a tool."});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("PENDING: ")) << run.out;
  EXPECT_NE(run.out.find("(WebFetch)"), std::string::npos);
  // Unlike the add, an update is turned down outright, with exit 1.
  run = pelorin({"memory", "update", "facts/tools.md", "--rank", "2"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.starts_with("REFUSED: ")) << run.out;

  // Even a wrong command line ends with the warning not to write memory, because the outside read
  // may have happened without being noted.
  run = pelorin({"outside-read"}, "{}");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "Pelorin could not note that you read outside content: outside-read takes --hook and its input on standard "
            "input. Do not write memory until the person has looked; tell them.\n");
}

TEST_F(AgentCommands, AnOutsideReadHookThatCannotLockFailsClosed) {
  // The lock is held through the whole hook run. The hook waits only 1.5 seconds for it, so that
  // the agent is not held up, and then exits with 2 and the warning.
  const fs::path release = home.path() / "let-go";
  std::future<ChildResult> holder = hold_memory_lock(release);
  LetGoFile let_go(release);
  const ChildResult run =
      pelorin({"outside-read", "--hook"}, R"({"session_id":"s1","tool_name":"WebFetch","tool_input":{}})");
  EXPECT_EQ(run.exit_code, 2);
  // A pattern and not a plain comparison, because the holder's process number differs in each run.
  // The message names the holder by the role given to the helper, the watcher.
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex("Pelorin could not note that you read outside content: could not lock memory\\.lock: the "
                          "Pelorin watcher \\(process [0-9]+\\) held it for more than 1\\.5 seconds\\. Do not write "
                          "memory until the person has looked; tell them\\.\n")))
      << run.err;
  // Read while the memory lock is still held: the failed hook still left its row, so writing to
  // the ring does not depend on that lock.
  const std::vector<RingRow> ring = ring_rows();
  ASSERT_FALSE(ring.empty());
  EXPECT_EQ(ring.back().hook, "read");
  EXPECT_EQ(ring.back().result, "cannot check");
  let_go.let_go();
  holder.get();
}

// Hooks of several sessions at once while another process seals: a text that breaks a rule is
// never let through, a clean one is let through unless the store was busy past the hook's wait,
// and the ring holds one whole row per hook run.
TEST_F(AgentCommands, ManyHooksAtOnceWhileAWriterSeals) {
  // The rule must be in place before the first hook starts, or a bad command could rightly pass.
  rules::add_rule(engine(), "rm -rf /", "it wipes the disk", "Ana", nullptr, {});
  const std::string clean = R"({"session_id":"s","tool_name":"Bash","tool_input":{"command":"ls"}})";
  const std::string bad = R"({"session_id":"s","tool_name":"Bash","tool_input":{"command":"rm -rf /"}})";
  std::vector<std::future<ChildResult>> runs;
  std::vector<bool> blocking;
  // Seals four versions of one note, one after the other, while the hooks run, so that some of
  // them may find the store busy.
  std::future<void> writer = std::async(std::launch::async, [this] {
    for (int i = 0; i < 4; ++i) {
      put("notes/n.md", "version " + std::to_string(i) + "\n");
      helper({"seal", root().string(), "notes/n.md", "--by", "watcher"});
    }
  });
  for (int i = 0; i < 12; ++i) {
    // Odd runs carry the bad command, six of the twelve. The flag has the same index as the run's
    // future, so the results can be judged in order, whichever process ends first.
    blocking.push_back(i % 2 == 1);
    // The input is picked now and copied into the closure, since the loop variable will have moved
    // on when the thread runs.
    runs.push_back(std::async(std::launch::async, [this, input = i % 2 == 1 ? bad : clean] {
      return pelorin({"check-text", "--hook"}, input);
    }));
  }
  std::vector<std::future<ChildResult>> reads;
  for (int i = 0; i < 6; ++i) {
    reads.push_back(std::async(std::launch::async, [this, i] {
      // Each read has a session of its own, r0 to r5, so the six hooks add six different sessions
      // to the same note.
      return pelorin({"outside-read", "--hook"},
                     R"({"session_id":"r)" + std::to_string(i) + R"(","tool_name":"WebFetch","tool_input":{}})");
    }));
  }
  writer.get();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ChildResult run = runs[i].get();
    // A bad command must exit with 2 in either case, by the rule or because the store was busy. A
    // clean one may exit with 2 only for the busy store, so a false block fails the test.
    if (blocking[i]) {
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_TRUE(run.err == "Pelorin BLOCK: rule r1 \"rm -rf /\": it wipes the disk\n" ||
                  run.err.starts_with("Pelorin CANNOT CHECK: the sealed store is busy: "))
          << run.err;
    } else if (run.exit_code != 0) {
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_TRUE(run.err.starts_with("Pelorin CANNOT CHECK: the sealed store is busy: ")) << run.err;
    }
  }
  int noted = 0;
  for (auto& read : reads) {
    const ChildResult run = read.get();
    // A read that fails is allowed here, but only with the warning to the agent; a silent failure
    // would leave the gate open unnoticed.
    EXPECT_TRUE(run.exit_code == 0 || run.err.starts_with("Pelorin could not note that you read outside content: "))
        << run.err;
    // Counts failed reads too, since those also try to leave a row, so the bound below is 12 + 6 =
    // 18.
    ++noted;
  }
  // At most one row for each run (twelve checks, six reads), each whole and of its hook; a row
  // written past the ring's short lock wait may take another's slot, never half of it.
  const std::vector<RingRow> ring = ring_rows();
  EXPECT_LE(ring.size(), 12u + static_cast<std::size_t>(noted));
  EXPECT_FALSE(ring.empty());
  for (const RingRow& row : ring) EXPECT_TRUE(row.hook == "check" || row.hook == "read") << row.hook;
}

// The mistake command as the agent runs it: refused before setup made the log, then one entry
// added as the agent's sealed write.
TEST_F(AgentCommands, MistakeAddWritesTheLogSealed) {
  const std::vector<std::string> words = {"mistake",  "add",    "--what",    "Pushed to main", "--cause",
                                          "No check", "--rule", "Ask first", "--enforced-by",  "person"};
  ChildResult run = pelorin(words);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "REFUSED: MISTAKES.md is missing; run setup first\n");
  // The log has to exist first. It is sealed under setup's name, so the row counted below can be
  // told apart by its writer.
  seal_now(engine(), "MISTAKES.md", "# Mistakes\n", "setup");
  const std::size_t before = rows().size();
  run = pelorin(words);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "OK: added mistake M1 to MISTAKES.md\n");
  EXPECT_NE(read("MISTAKES.md").find("Pushed to main"), std::string::npos);
  const std::vector<nlohmann::json> after = rows();
  // Exactly one row: unlike a memory update, a mistake has no index to seal along with it.
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back()["path"], "MISTAKES.md");
  EXPECT_EQ(after.back()["by"], "agent");
}

// The mistake command's front over a mistakes log handed in: its words, its line and its exits.
TEST(MistakeFront, WordsLineAndExits) {
  // Collects what the front passes on. The function below answers with the count so far, which is
  // the number printed as M1.
  std::vector<MistakeGiven> added;
  const AddMistake add = [&](Engine&, const MistakeGiven& given) -> long long {
    // Throws before anything is stored, so a refused entry leaves the list as it was; the last
    // check of this test relies on that.
    if (given.what == "refuse") throw memory::Refused("the field what happened is empty");
    added.push_back(given);
    return static_cast<long long>(added.size());
  };
  const std::vector<std::string> all = {"add", "--what", "w", "--cause", "c", "--rule", "r", "--enforced-by", "e"};
  // mistake_main runs inside this process, so its output has to be captured here. Each capture
  // must be collected before the next one starts, which the helper does on every call, and it
  // returns the exit code with both texts.
  const auto run = [&](const std::vector<std::string>& words, Engine* engine) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = mistake_main(words, engine, add);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    return std::make_tuple(code, out, err);
  };
  // The folder need not exist, as the function handed in does not use the engine. All that matters
  // to these cases is whether the pointer is null.
  Engine engine("/engine");
  auto [code, out, err] = run(all, &engine);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "OK: added mistake M1 to MISTAKES.md\n");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].enforced_by, "e");
  // No date was among the words, so the front passes none on and does not fill one in.
  EXPECT_EQ(added[0].date, std::nullopt);
  // The names from the structured binding are assigned again through std::tie. Without --cause the
  // front stops at the command line, with exit 2 and the reason on standard error.
  std::tie(code, out, err) = run({"add", "--what", "w", "--rule", "r", "--enforced-by", "e"}, &engine);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("the following arguments are required: --cause"), std::string::npos) << err;
  // A null engine gives exit 2, but the line is on standard output and starts with REFUSED. A
  // refusal by the log itself, tried next, gives exit 1.
  std::tie(code, out, err) = run(all, nullptr);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, "REFUSED: could not find the engine folder\n");
  std::tie(code, out, err) =
      run({"add", "--what", "refuse", "--cause", "c", "--rule", "r", "--enforced-by", "e"}, &engine);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "REFUSED: the field what happened is empty\n");
  EXPECT_EQ(added.size(), 1u);
}

// Uses a bare temporary folder in place of the fixture, whose engine is already set up. Here there
// is no engine folder at all, and the answer is the same as when only engine.json is gone.
TEST(AgentCommandsBeforeSetup, CheckTextSaysTheFolderIsNotSetUp) {
  TempFolder home;
  std::ofstream(home.path() / "f.txt") << "x";
  const ChildResult run = run_program(PELORIN_PROGRAM, {"check-text", "f.txt"}, home.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "CANNOT CHECK: the engine folder is not set up yet\n");
}

}  // namespace
}  // namespace desktop::testing
