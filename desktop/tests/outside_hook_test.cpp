// The writers of the outside-read gate over a real engine store: the after-tool hook's note and
// its one "read" per opening, and the clears at a session's start and end, which take only that
// session's own entry away and never clear on doubt.
#include "desktop/pelorin_desktop/memory/outside_hook.h"

#include <gtest/gtest.h>

#include "agent_engine_fixture.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"

namespace desktop::testing {
namespace {

using memory::note_outside_read;

std::string call(const std::string& session, const std::string& tool, const std::string& extra = "") {
  return R"({"session_id":")" + session + R"(","tool_name":")" + tool + R"(","tool_input":{})" + extra + "}";
}
std::string start(const std::string& session, const std::string& source) {
  return R"({"hook_event_name":"SessionStart","session_id":")" + session + R"(","source":")" + source + R"("})";
}
std::string end(const std::string& session) {
  return R"({"hook_event_name":"SessionEnd","session_id":")" + session + R"(","reason":"logout"})";
}

class OutsideHook : public AgentEngineTest {
 protected:
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> out;
    for (const std::string& line : lines_of(read("memory/outside_reads.jsonl")))
      out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::vector<std::string> sessions() const {
    std::vector<std::string> ids;
    for (const memory::NoteSession& s : memory::read_note(engine()).sessions) ids.push_back(s.id);
    return ids;
  }
  std::vector<std::string> tools_of(const std::string& id) const {
    for (const memory::NoteSession& s : memory::read_note(engine()).sessions) {
      if (s.id == id) return s.tools;
    }
    return {};
  }
};

TEST_F(OutsideHook, OneReadPerOpeningAndTheNoteKeepsTheDetail) {
  EXPECT_FALSE(note_outside_read(engine(), call("A", "Read")));
  EXPECT_FALSE(std::filesystem::exists(root() / "outside_read.json"));
  const std::size_t before = rows().size();
  EXPECT_TRUE(note_outside_read(engine(), call("A", "WebFetch", R"(,"transcript_path":"/t/a.jsonl")")));
  EXPECT_TRUE(note_outside_read(engine(), call("A", "WebSearch")));
  EXPECT_TRUE(note_outside_read(engine(), call("A", "WebFetch")));
  EXPECT_EQ(tools_of("A"), (std::vector<std::string>{"WebFetch", "WebSearch"}));
  const std::vector<nlohmann::json> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["event"], "read");
  EXPECT_EQ(entries[0]["session"], "A");
  EXPECT_EQ(entries[0]["tool"], "WebFetch");
  EXPECT_EQ(entries[0]["transcript"], "/t/a.jsonl");
  EXPECT_EQ(rows().size(), before + 1);
  EXPECT_EQ(rows().back()["note"], "outside reads: read");
  // A line of the log in its exact form: keys sorted, a blank after each comma and colon.
  EXPECT_TRUE(lines_of(read("memory/outside_reads.jsonl"))[0].starts_with(
      R"({"event": "read", "session": "A", "tool": "WebFetch", "transcript": "/t/a.jsonl", "ts": ")"));
  // Input that is not an object still counts: an unnamed tool of an unknown session.
  EXPECT_TRUE(note_outside_read(engine(), "not json"));
  EXPECT_EQ(tools_of("unknown"), std::vector<std::string>{std::string(memory::UNNAMED_TOOL)});
  EXPECT_TRUE(note_outside_read(engine(), call("B", "Bash", R"(,"tool_input":{"command":"curl https://x.y"})")));
}

TEST_F(OutsideHook, StartsClearOnlyTheirOwnEntryAndOnlyOnClear) {
  ASSERT_TRUE(note_outside_read(engine(), call("A", "WebFetch")));
  ASSERT_TRUE(note_outside_read(engine(), call("B", "WebFetch")));
  const std::size_t before = log().size();
  for (const char* source : {"startup", "resume", "compact"}) {
    EXPECT_FALSE(memory::clear_outside_read(engine(), start("A", source))) << source;
  }
  EXPECT_FALSE(memory::clear_outside_read(engine(), std::nullopt));
  EXPECT_FALSE(memory::clear_outside_read(engine(), end("A")));
  EXPECT_EQ(log().size(), before);
  EXPECT_TRUE(memory::clear_outside_read(engine(), start("A", "clear")));
  EXPECT_EQ(sessions(), std::vector<std::string>{"B"});
  const nlohmann::json clear = log().back();
  EXPECT_EQ(clear["event"], "clear");
  EXPECT_EQ(clear["from"], "A");
  EXPECT_EQ(clear["source"], "clear");
  EXPECT_FALSE(clear.contains("at"));
  EXPECT_EQ(memory::session_start(start("A", "x")), "A");
  EXPECT_EQ(memory::session_start(end("A")), std::nullopt);
}

TEST_F(OutsideHook, EndsClearTheirOwnAndAToolCallAfterwardsIsSealed) {
  ASSERT_TRUE(note_outside_read(engine(), call("A", "WebFetch")));
  ASSERT_TRUE(note_outside_read(engine(), call("B", "WebFetch")));
  const std::size_t before = log().size();
  EXPECT_FALSE(memory::end_outside_read(engine(), end("C")));
  EXPECT_EQ(log().size(), before);
  EXPECT_TRUE(memory::end_outside_read(engine(), end("A")));
  EXPECT_EQ(sessions(), std::vector<std::string>{"B"});
  const nlohmann::json clear = log().back();
  EXPECT_EQ(clear["at"], "end");
  EXPECT_EQ(clear["source"], "end");
  EXPECT_EQ(clear["reason"], "logout");
  // A goes on working after its end: any tool call, outside content or not.
  // The "used after clear" opens the session again, so no "read" follows it.
  const std::size_t cleared = log().size();
  EXPECT_TRUE(note_outside_read(engine(), call("A", "Read")));
  ASSERT_EQ(log().size(), cleared + 1);
  EXPECT_EQ(log().back()["event"], "used after clear");
  EXPECT_EQ(log().back()["session"], "A");
  EXPECT_EQ(log().back()["tool"], "Read");
  EXPECT_EQ(tools_of("A"), std::vector<std::string>{std::string(memory::AFTER_OWN_END)});
  // Once answered, the next call is an ordinary one again.
  const std::size_t now = log().size();
  EXPECT_FALSE(note_outside_read(engine(), call("A", "Read")));
  EXPECT_EQ(log().size(), now);
}

TEST_F(OutsideHook, ClearsNeverClearOnDoubt) {
  ASSERT_TRUE(note_outside_read(engine(), call("A", "WebFetch")));
  put("outside_read.json.tmp", "");
  EXPECT_FALSE(memory::clear_outside_read(engine(), start("A", "clear")));
  EXPECT_FALSE(memory::end_outside_read(engine(), end("A")));
  std::filesystem::remove(root() / "outside_read.json.tmp");
  put("memory/outside_reads.jsonl", "edited\n");
  EXPECT_FALSE(memory::clear_outside_read(engine(), start("A", "clear")));
  EXPECT_FALSE(memory::end_outside_read(engine(), end("A")));
  EXPECT_EQ(sessions(), std::vector<std::string>{"A"});
  EXPECT_THROW(note_outside_read(engine(), call("A", "WebFetch")), Error);
}

}  // namespace
}  // namespace desktop::testing
