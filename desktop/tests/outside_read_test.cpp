// The outside-read gate: the note (version 2 and the older form), the sealed log read failing
// closed, open sessions, the gate's answers, the tool tests and the extra names of engine.json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/outside_gate.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "desktop/pelorin_desktop/memory/outside_tools.h"
#include "desktop/pelorin_desktop/memory/span_words.h"
#include "seal/platform/temporary_folder.h"

namespace desktop::memory {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// From outside_vectors.py (python3's json in the writers' layouts).
const std::string NOTE_V2 =
    "{\n  \"v\": 2,\n  \"sessions\": {\n    \"s-1\": {\n      \"since\": \"2026-03-01T10:00:00.000001Z\",\n      "
    "\"tools\": [\n        \"WebFetch\",\n        \"Bash reaching the network\"\n      ],\n      \"transcript\": "
    "\"/t/\u00fc.jsonl\"\n    },\n    \"s-0\": {\n      \"since\": \"2026-02-28T09:00:00.000000Z\",\n      "
    "\"tools\": [\n        \"WebFetch\",\n        \"gmail_read\"\n      ],\n      \"transcript\": \"\"\n    }\n  "
    "}\n}\n";
// The older form holds a single session at the top level, with no "v" and no transcript, so
// parse_note must build a one-item session list from it and leave the transcript empty.
const std::string NOTE_OLDER =
    "{\n  \"session\": \"old-1\",\n  \"since\": \"2026-01-01T00:00:00.000000Z\",\n  \"tools\": [\n    "
    "\"WebSearch\"\n  ]\n}\n";
// Four entries chosen so that one session stays open: A and B each read, C's clear names B in
// "from", and A reads again, this time with a transcript. The tests below count on the order, on
// there being exactly four entries, and on A being the one left.
const std::string LOG =
    "{\"event\": \"read\", \"session\": \"A\", \"tool\": \"WebFetch\", \"ts\": \"2026-03-01T10:00:00.000001Z\"}\n"
    "{\"event\": \"read\", \"session\": \"B\", \"tool\": \"WebSearch\", \"transcript\": \"/t/b\", \"ts\": "
    "\"2026-03-01T10:00:01.000001Z\"}\n"
    "{\"event\": \"clear\", \"from\": \"B\", \"session\": \"C\", \"source\": \"clear\", \"ts\": "
    "\"2026-03-01T10:00:02.000001Z\"}\n"
    "{\"event\": \"read\", \"session\": \"A\", \"tool\": \"Bash\", \"transcript\": \"/t/\u00e4\", \"ts\": "
    "\"2026-03-01T10:00:03.000001Z\"}\n";

// Makes the parent folders first, because an ofstream does not create them and would fail without
// a word.
void put_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
  // read on the next line of a test sees the whole bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The log and its sealed copy with the same bytes, as a seal leaves them.
void put_sealed(const fs::path& root, const std::string& rel, const std::string& bytes) {
  // The copy sits under sealed/notes at the same relative path. Tests make a mismatch by calling
  // put_bytes on one of the two places afterwards.
  put_bytes(root / rel, bytes);
  put_bytes(root / "sealed/notes" / rel, bytes);
}

// GoogleTest builds a new fixture object for each test, so the folder and the engine are not
// shared, and files left by one test cannot reach the next.
class OutsideRead : public ::testing::Test {
 protected:
  // Must stay declared before root, which is initialised from it. Members are destroyed in reverse
  // order, so the engine also goes before the folder it works on.
  seal::TemporaryFolder folder{"outside"};
  fs::path root = folder.path();
  // The engine on that folder, made on first use.
  Engine& engine() const {
    // The same engine serves the whole test. Later calls therefore also show that a change on disk
    // is noticed without making a new engine.
    if (!engine_) engine_.emplace(root);
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
};

// In the file s-1 stands before s-0, and the order must survive. A default nlohmann::json object
// sorts its keys and would put s-0 first, which would break both the indexes here and the byte
// comparison at the end.
TEST_F(OutsideRead, NoteVersionTwo) {
  const Note note = parse_note(NOTE_V2);
  ASSERT_TRUE(note.readable);
  ASSERT_EQ(note.sessions.size(), 2u);
  EXPECT_EQ(note.sessions[0].id, "s-1");
  EXPECT_EQ(note.sessions[0].tools, (std::vector<std::string>{"WebFetch", "Bash reaching the network"}));
  EXPECT_EQ(note.sessions[0].transcript, "/t/\u00fc.jsonl");
  EXPECT_EQ(note.sessions[1].id, "s-0");
  EXPECT_EQ(note.sessions[1].since, "2026-02-28T09:00:00.000000Z");
  // What the note reader takes in, the writer gives back in the same bytes.
  EXPECT_EQ(render_note(note.sessions), NOTE_V2);
}

TEST_F(OutsideRead, NoteOlderFormAndLimits) {
  const Note older = parse_note(NOTE_OLDER);
  ASSERT_TRUE(older.readable);
  ASSERT_EQ(older.sessions.size(), 1u);
  EXPECT_EQ(older.sessions[0].id, "old-1");
  EXPECT_EQ(older.sessions[0].tools, std::vector<std::string>{"WebSearch"});
  EXPECT_EQ(older.sessions[0].transcript, "");
  // With no session name the id falls back to "unknown", the same id an unreadable note gets.
  EXPECT_EQ(parse_note("{\"since\": 5}").sessions[0].id, "unknown");

  // Builds a note past three limits at once: an id of 250 characters, a transcript of 1200, and a
  // tools list that the next lines fill to 61 items.
  json many = {
      {"v", 2},
      {"sessions", {{std::string(250, 's'), {{"tools", json::array()}, {"transcript", std::string(1200, 't')}}}}}};
  // Sixty names and then the number 7. The 7 is item 61, beyond the cut at 50, and the note still
  // has to count as readable.
  for (int i = 0; i < 60; ++i) many["sessions"][std::string(250, 's')]["tools"].push_back("t" + std::to_string(i));
  many["sessions"][std::string(250, 's')]["tools"].push_back(7);
  const Note cut = parse_note(many.dump());
  ASSERT_TRUE(cut.readable);
  // Too long is cut, not refused: the id goes from 250 to 200, the tools from 61 to 50, the
  // transcript from 1200 to 1000.
  EXPECT_EQ(cut.sessions[0].id, std::string(200, 's'));
  EXPECT_EQ(cut.sessions[0].tools.size(), 50u);
  EXPECT_EQ(cut.sessions[0].transcript, std::string(1000, 't'));
}

TEST_F(OutsideRead, UnreadableNotes) {
  // The list covers bad syntax, a wrong top-level type, absent, empty or wrongly typed sessions,
  // an empty session id, tools that are not a list, and a byte that is not UTF-8. Note that an
  // empty sessions object is unreadable too, since write_note removes the file when no session is
  // left.
  for (const std::string bytes :
       {"", "not json", "[1]", "{\"v\": 2}", "{\"v\": 2, \"sessions\": {}}", "{\"v\": 2, \"sessions\": []}",
        "{\"v\": 2, \"sessions\": {\"\": {}}}", "{\"v\": 2, \"sessions\": {\"a\": 1}}",
        "{\"v\": 2, \"sessions\": {\"a\": {\"tools\": \"x\"}}}", "{\"tools\": \"WebFetch\"}",
        "{\"v\": 2, \"sessions\": {\"\xff\": {}}}"}) {
    const Note note = parse_note(bytes);
    EXPECT_FALSE(note.readable) << bytes;
    ASSERT_EQ(note.sessions.size(), 1u);
    EXPECT_EQ(note.sessions[0].id, "unknown");
    EXPECT_EQ(note.sessions[0].tools, std::vector<std::string>{"(the note cannot be read)"});
  }
  // No file at all is the one case here that means no sessions.
  EXPECT_TRUE(read_note(engine()).sessions.empty());
  // A folder at the note's name is something there that cannot be read, so it must not pass for an
  // absent note.
  fs::create_directory(root / "outside_read.json");
  EXPECT_FALSE(read_note(engine()).readable);
}

TEST_F(OutsideRead, WritingTheNote) {
  const std::vector<NoteSession> sessions = parse_note(NOTE_V2).sessions;
  write_note(engine(), sessions);
  // Read in binary so that the comparison is byte for byte, with no newline translation.
  std::ifstream in(root / "outside_read.json", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), NOTE_V2);
  // The temporary name has to be free after a write, because the gate stays shut while anything is
  // there.
  EXPECT_FALSE(fs::exists(root / "outside_read.json.tmp"));
  // A leftover plain file at the temporary name is written over.
  put_bytes(root / "outside_read.json.tmp", "half");
  write_note(engine(), sessions);
  EXPECT_FALSE(fs::exists(root / "outside_read.json.tmp"));
  // No session left: the note is taken away.
  write_note(engine(), {});
  EXPECT_FALSE(fs::exists(root / "outside_read.json"));
  // A link at either name is never written through.
  put_bytes(root / "target", "t");
  // The link points at a real file with known content, so a write that followed it would show up
  // in the check at the end of the test.
  fs::create_symlink(root / "target", root / "outside_read.json.tmp");
  try {
    write_note(engine(), sessions);
    ADD_FAILURE() << "written through a link";
  } catch (const Error& refused) {
    EXPECT_STREQ(refused.what(), "outside_read.json.tmp is a link or not a file, so it is not written");
  }
  // remove takes away the link itself, not its target. It has to go before the next case, or the
  // refusal could again be about the temporary name and not about the note's own.
  fs::remove(root / "outside_read.json.tmp");
  fs::create_directory(root / "outside_read.json");
  try {
    write_note(engine(), sessions);
    ADD_FAILURE() << "written over a folder";
  } catch (const Error& refused) {
    EXPECT_STREQ(refused.what(), "outside_read.json is a link or not a file, so it is not written");
  }
  // Still the single byte "t", so neither refused write reached the file behind the link.
  std::ifstream target(root / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "t");
}

TEST_F(OutsideRead, LogIsReadOnlyWhileItEqualsItsSealedCopy) {
  // Neither file exists, which is an empty log and not a failure. The optional is compared with a
  // vector, so an empty optional would not be equal and the test would fail.
  EXPECT_EQ(read_log(engine()), std::vector<json>{});
  put_sealed(root, "memory/outside_reads.jsonl", LOG);
  const auto entries = read_log(engine());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[3]["transcript"], "/t/\u00e4");

  // The extra byte is a blank line, which parse_log accepts. The refusal can thus come only from
  // the comparison with the sealed copy, not from parsing.
  put_bytes(root / "memory/outside_reads.jsonl", LOG + "\n");
  EXPECT_FALSE(read_log(engine())) << "edited";
  // With the sealed copy still there, an absent log means it was removed, unlike the first case
  // where both are absent.
  fs::remove(root / "memory/outside_reads.jsonl");
  EXPECT_FALSE(read_log(engine())) << "taken away";
  // The live log is put back first, so that the sealed copy is the one thing lacking.
  put_bytes(root / "memory/outside_reads.jsonl", LOG);
  fs::remove(root / "sealed/notes/memory/outside_reads.jsonl");
  EXPECT_FALSE(read_log(engine())) << "never sealed";
  put_bytes(root / "sealed/notes/memory/outside_reads.jsonl", LOG);
  fs::remove(root / "memory/outside_reads.jsonl");
  // The link leads to the sealed copy itself, so following it would give equal bytes. It must be
  // refused for being a link.
  fs::create_symlink(root / "sealed/notes/memory/outside_reads.jsonl", root / "memory/outside_reads.jsonl");
  EXPECT_FALSE(read_log(engine())) << "a link";
  fs::remove(root / "memory/outside_reads.jsonl");
  // A check that follows links would report nothing at this path, and with the sealed copy gone
  // too, that would pass for an empty log. The link itself has to be looked at.
  fs::create_symlink(root / "nowhere", root / "memory/outside_reads.jsonl");
  fs::remove(root / "sealed/notes/memory/outside_reads.jsonl");
  EXPECT_FALSE(read_log(engine())) << "a dangling link is something there";
}

TEST_F(OutsideRead, LogLinesMustBeObjectsWithAnEvent) {
  // Lines that are empty or hold only spaces are skipped, so this is a readable log with no
  // entries.
  EXPECT_EQ(parse_log("\n  \n")->size(), 0u);
  // One bad line each: not an object, an event that is no string, no event, a cut-off object, a
  // byte that is not UTF-8, and text after the object. Each makes the whole parse fail instead of
  // dropping the line.
  for (const std::string bytes : {"[1]\n", "{\"event\": 1}\n", "{\"ts\": \"x\"}\n", "{\"event\": \"read\"\n",
                                  "{\"event\": \"r\xff\"}\n", "{\"event\": \"read\"} x\n"}) {
    EXPECT_FALSE(parse_log(bytes)) << bytes;
  }
}

TEST_F(OutsideRead, OpenSessions) {
  const auto entries = parse_log(LOG);
  ASSERT_TRUE(entries);
  // A and B open, then the clear by C names B and closes it. C wrote the clear but is not opened
  // by it, which leaves A alone.
  const std::vector<OpenSession> open = open_sessions(*entries);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].id, "A");
  // A later opening entry with a transcript takes the place of the first.
  EXPECT_EQ(open[0].entry["transcript"], "/t/\u00e4");

  // Traced: the first read has no session and opens "unknown", "used after clear" opens X, then Y
  // opens. X's later read keeps its place. The last entry names Z, which was not open, and closes
  // Y through also_from, so "unknown" and X remain in the order they first opened.
  const std::vector<json> older{
      json{{"event", "read"}, {"tool", "WebFetch"}},
      json{{"event", "used after clear"}, {"session", "X"}, {"tool", "Bash"}, {"transcript", ""}},
      json{{"event", "read"}, {"session", "Y"}, {"tool", "Bash"}},
      json{{"event", "read"}, {"session", "X"}, {"tool", "Bash"}, {"transcript", ""}},
      json{{"event", "clear"}, {"from", "Z"}, {"also_from", {"Y", "", 3, "Y"}}},
  };
  std::vector<std::string> ids;
  for (const OpenSession& s : open_sessions(older)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"unknown", "X"}));
  // named puts "from" first and then also_from, leaving out the empty string, the number and the
  // repeated Y.
  EXPECT_EQ(named(older[4]), (std::vector<std::string>{"Z", "Y"}));
  // A clear from "unknown" closes the read that carried no session name and leaves Q alone.
  const std::vector<json> legacy{json{{"event", "read"}, {"tool", "t"}}, json{{"event", "read"}, {"session", "Q"}},
                                 json{{"event", "clear"}, {"from", "unknown"}}};
  ASSERT_EQ(open_sessions(legacy).size(), 1u);
  EXPECT_EQ(open_sessions(legacy)[0].id, "Q");
}

TEST_F(OutsideRead, GateAnswers) {
  EXPECT_FALSE(outside_read(engine())) << "an empty folder";
  put_bytes(root / "outside_read.json", NOTE_V2);
  // No log exists here, so the answer comes from the note. Both sessions are merged: WebFetch is
  // in both but listed once, since is the earlier of the two times (28 February from s-0), and
  // session is the first in the note.
  auto wait = outside_read(engine());
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->tools, (std::vector<std::string>{"WebFetch", "Bash reaching the network", "gmail_read"}));
  EXPECT_EQ(wait->since, "2026-02-28T09:00:00.000000Z");
  EXPECT_EQ(wait->sessions, (std::vector<std::string>{"s-1", "s-0"}));
  EXPECT_EQ(wait->session, "s-1");
  EXPECT_FALSE(wait->gone);

  put_bytes(root / "outside_read.json", "{\"v\": 2, \"sessions\": {\"a\": {\"tools\": []}}}");
  EXPECT_EQ(outside_read(engine())->tools, std::vector<std::string>{"(a tool the note does not name)"});
  EXPECT_EQ(outside_read(engine())->since, "");
  put_bytes(root / "outside_read.json", "garbage");
  EXPECT_EQ(outside_read(engine())->tools, std::vector<std::string>{"(the note cannot be read)"});
  EXPECT_EQ(outside_read(engine())->sessions, std::vector<std::string>{"unknown"});
  // Without the note the log decides alone in the cases that follow.
  fs::remove(root / "outside_read.json");

  // The note deleted while the log holds A open.
  put_sealed(root, "memory/outside_reads.jsonl", LOG);
  // The answer does not list A's tools from the log. It says that the note is gone and sets gone,
  // while the session ids come from the log's open entries.
  wait = outside_read(engine());
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->tools, std::vector<std::string>{"(the note is gone, and no session start or end cleared it)"});
  EXPECT_TRUE(wait->gone);
  EXPECT_EQ(wait->session, "A");
  EXPECT_EQ(wait->sessions, std::vector<std::string>{"A"});

  // A cleared log lets the fact land live.
  put_sealed(root, "memory/outside_reads.jsonl",
             LOG +
                 "{\"at\": \"end\", \"event\": \"clear\", \"from\": \"A\", \"session\": \"A\", \"source\": \"end\", "
                 "\"ts\": \"2026-03-01T11:00:00.000000Z\"}\n");
  EXPECT_FALSE(outside_read(engine()));

  // Only the live log changes, so it differs from its sealed copy, and {} has no event besides. A
  // log that cannot be read shuts the gate just as an open session does.
  put_bytes(root / "memory/outside_reads.jsonl", "{}\n");
  wait = outside_read(engine());
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->tools, std::vector<std::string>{"(memory/outside_reads.jsonl cannot be read)"});
  EXPECT_TRUE(wait->gone);
}

TEST_F(OutsideRead, AnythingAtTheTemporaryNameKeepsTheGateShut) {
  const std::string expected = "(something is at outside_read.json.tmp, so a note may not have been written)";
  // There is no note and no log, so without this folder the gate would be open. A folder, a
  // dangling link and an empty file must each give the same answer.
  fs::create_directory(root / "outside_read.json.tmp");
  ASSERT_TRUE(outside_read(engine()));
  EXPECT_EQ(outside_read(engine())->tools, std::vector<std::string>{expected});
  fs::remove(root / "outside_read.json.tmp");
  fs::create_symlink(root / "nowhere", root / "outside_read.json.tmp");
  EXPECT_EQ(outside_read(engine())->tools, std::vector<std::string>{expected});
  fs::remove(root / "outside_read.json.tmp");
  put_bytes(root / "outside_read.json.tmp", "");
  EXPECT_EQ(outside_read(engine())->tools, std::vector<std::string>{expected});
}

TEST(OutsideTools, ByName) {
  const std::vector<std::string> none;
  // Built-in matching ignores case and also looks inside longer names, as webfetch2 and
  // mcp__x__FETCH_page show. An empty name counts as outside.
  for (const char* name :
       {"WebFetch", "WebSearch", "gmail_read", "BrowserOpen", "mcp__x__FETCH_page", "", "MAIL_Reader", "webfetch2"}) {
    EXPECT_TRUE(is_outside_tool(name, none)) << name;
  }
  // The dotted capital İ in the last name must not be folded to a plain i, which would turn the
  // name into "mail".
  for (const char* name : {"Read", "Bash", "Edit", "Grep", "MAİL"}) EXPECT_FALSE(is_outside_tool(name, none)) << name;
  // Extra names, unlike the built-in ones, are compared with their case, so listing "Read" does
  // not cover "read".
  EXPECT_TRUE(is_outside_tool("Read", {"Read"}));
  EXPECT_FALSE(is_outside_tool("read", {"Read"}));
}

TEST(OutsideTools, ShellCommandsThatReachTheNetwork) {
  // Two ways to count as reaching the network: a known fetching command as a whole word, in any
  // case and with .exe allowed, or a script runner followed by a web address on the same line.
  // Hence "mycurl", "curl-config", an address before node, and an address on the next line are all
  // false. The tool name itself must match exactly, so "bash" is false.
  const struct {
    const char* tool;
    std::string command;
    bool reaches;
  } cases[] = {
      {"Bash", "curl https://example.com/x", true},
      {"Bash", "ls && CURL -s x", true},
      {"Bash", "curl.exe x", true},
      {"PowerShell", "Invoke-WebRequest -Uri u", true},
      {"PowerShell", "iwr u", true},
      {"Shell", "start-bitstransfer a b", true},
      {"Bash", "wget\tx", true},
      {"Bash", "echo curly", false},
      {"Bash", "mycurl x", false},
      {"Bash", "x.curl y", false},
      {"Bash", "curl-config --libs", false},
      {"Bash", "node fetch.js", false},
      {"Bash", "node fetch.js https://example.com", true},
      {"Bash", "node fetch.js\necho https://example.com", false},
      {"Bash", "https://a.b/ node x", false},
      {"Bash", "python3 get.py http://a.b", true},
      {"Bash", "py get.py HTTPS://a.b", true},
      {"Bash", "python get.py https://a", true},
      {"Bash", "ruby a.rb https://a", true},
      {"Bash", "nodejs a https://a", false},
      {"Bash", "deno run https://a", true},
      {"bash", "curl x", false},
      {"Read", "curl x", false},
      {"BashTool", "curl x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reaches_network(c.tool, json{{"command", c.command}}), c.reaches) << c.tool << ": " << c.command;
  }
  // A command that is no string, an input that is no object, and a differently named key give
  // false and must not throw.
  EXPECT_FALSE(reaches_network("Bash", json{{"command", 5}}));
  EXPECT_FALSE(reaches_network("Bash", json::array({"curl x"})));
  EXPECT_FALSE(reaches_network("Bash", json{{"cmd", "curl x"}}));
}

TEST_F(OutsideRead, ExtraNamesOnlyWhileEngineJsonEqualsItsSealedCopy) {
  // Unlike the log, an absent engine.json is not an empty list but unreadable.
  EXPECT_FALSE(listed_outside_tools(engine()).readable) << "no engine.json";
  const std::string config = "{\n  \"v\": 1,\n  \"outside_tools\": [\n    \"Slack\",\n    \"Notes\"\n  ]\n}\n";
  put_sealed(root, "engine.json", config);
  OutsideTools listed = listed_outside_tools(engine());
  EXPECT_TRUE(listed.readable);
  EXPECT_EQ(listed.names, (std::vector<std::string>{"Slack", "Notes"}));

  // A hand edit that drops a name, not sealed: every tool counts as outside.
  put_bytes(root / "engine.json", "{\n  \"v\": 1,\n  \"outside_tools\": [\n    \"Notes\"\n  ]\n}\n");
  EXPECT_FALSE(listed_outside_tools(engine()).readable);
  fs::remove(root / "sealed/notes/engine.json");
  EXPECT_FALSE(listed_outside_tools(engine()).readable) << "never sealed";

  // These texts are sealed with equal bytes, so the refusal comes from the content. A null value
  // is refused here, while a key left out is accepted below.
  for (const std::string bytes : {"{\"outside_tools\": \"WebFetch\"}", "{\"outside_tools\": [\"a\", 1]}", "[]", "{",
                                  "{\"outside_tools\": null}"}) {
    put_sealed(root, "engine.json", bytes);
    EXPECT_FALSE(listed_outside_tools(engine()).readable) << bytes;
  }
  put_sealed(root, "engine.json", "{\"v\": 1}");
  listed = listed_outside_tools(engine());
  EXPECT_TRUE(listed.readable);
  EXPECT_TRUE(listed.names.empty());
}

TEST(SpanWords, Spans) {
  // Seconds are dropped from one minute up, so 61 gives "1 minute", and a zero part is left out.
  // Hours do not roll over into days: 90061 is 25 * 3600 + 61, hence "25 hours 1 minute". A
  // negative span counts as zero.
  const struct {
    std::int64_t seconds;
    const char* words;
  } cases[] = {{0, "0 seconds"},
               {1, "1 second"},
               {59, "59 seconds"},
               {60, "1 minute"},
               {61, "1 minute"},
               {120, "2 minutes"},
               {3600, "1 hour"},
               {3660, "1 hour 1 minute"},
               {7200, "2 hours"},
               {7320, "2 hours 2 minutes"},
               {90061, "25 hours 1 minute"},
               {-5, "0 seconds"}};
  for (const auto& c : cases) EXPECT_EQ(in_words(c.seconds), c.words) << c.seconds;
}

}  // namespace
}  // namespace desktop::memory
