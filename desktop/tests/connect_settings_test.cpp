// The settings merge and unmerge, the hook switches, the plan of one Connect, the connection
// record and the backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connect_plan.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/tests/program_run.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;
using desktop::testing::TempFolder;
using Json = nlohmann::ordered_json;

// Replaces the whole file on each call, which lets a test walk one path through several contents.
// Binary mode keeps line ends and broken UTF-8 as given.
void put_settings_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the sentence of a ConnectError so that tests can compare it whole. Another type of
// exception passes through and fails the test, and a call that throws nothing gives a text that
// matches no expected sentence.
template <typename F>
std::string settings_refusal(F&& f) {
  try {
    f();
  } catch (const ConnectError& e) {
    return e.what();
  }
  return "(no refusal)";
}

// The argument order fixes the events: SessionStart, PreToolUse, PreCompact, SessionEnd,
// PostToolUse. The merge adds them in this order and the tests below compare against it.
const std::vector<HookPair> FIVE = hooks_wanted(
    "'/p/pelorin' lifecycle start --hook", "'/p/pelorin' check-text --hook", "'/p/pelorin' lifecycle compact --hook",
    "'/p/pelorin' lifecycle end --hook", "'/p/pelorin' outside-read --hook");

TEST(SettingsMerge, LoadRefusesWhatTheToolWouldRefuse) {
  const fs::path p = "/h/.claude/settings.json";
  // A missing file, blanks alone and an empty file all load as an empty object, so a merge can
  // start from any of them.
  EXPECT_EQ(load_settings(p, std::nullopt).dump(), "{}");
  EXPECT_EQ(load_settings(p, std::string(" \n\t\r\n")).dump(), "{}");
  EXPECT_EQ(load_settings(p, std::string("")).dump(), "{}");
  // Each case pairs file bytes with the full sentence. The byte \xff cannot occur in UTF-8, and
  // that is refused in words of its own. The last two are good JSON whose hooks, or whose list for
  // an event Connect writes to, has the wrong type.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a\": \"\xff\"}", p.string() + " is not UTF-8 text, so Pelorin will not edit it"},
      {R"({"a": NaN})",
       p.string() + ": the agent tool would refuse this settings file, since it holds NaN, which is not JSON; Pelorin "
                    "will not edit it"},
      {R"({"a": 1, "a": 2})", p.string() + ": the agent tool would refuse this settings file, since it holds the key "
                                           "'a' twice in one object; Pelorin will not edit it"},
      {"[1]", p.string() + ": the agent tool would refuse this settings file, since it is not a JSON object; Pelorin "
                           "will not edit it"},
      {R"({"hooks": []})", p.string() + ": hooks is not an object; Pelorin will not edit it"},
      {R"({"hooks": {"PreCompact": {}}})", p.string() + ": hooks PreCompact is not a list; Pelorin will not edit it"},
  };
  for (const auto& [text, sentence] : cases) {
    // A plain copy, because not every compiler lets a lambda capture a structured binding.
    const std::string bytes = text;
    EXPECT_EQ(settings_refusal([&] { load_settings(p, bytes); }), sentence) << bytes;
  }
  // Only the start is compared, since the text inside the parentheses comes from the JSON parser.
  EXPECT_TRUE(settings_refusal([&] { load_settings(p, std::string("\xEF\xBB\xBF{}")); })
                  .starts_with(p.string() + ": the agent tool would refuse this settings file, since it is not "
                                            "readable JSON ("));
  // Events of other tools and other keys are never judged.
  EXPECT_NO_THROW(load_settings(p, std::string(R"({"hooks": {"Stop": 3}, "x": [1]})")));
}

// Starting from an empty object, the whole of FIVE counts as added and each key on the way counts
// as created.
TEST(SettingsMerge, MergeIntoNothingCreatesTheHooksInOrder) {
  Json data = Json::object();
  const Merged merged = merge_hooks(data, FIVE);
  EXPECT_EQ(merged.added, FIVE);
  // "hooks" stands first, then one name for each event list that had to be made: six in all. The
  // unmerge needs these names to tell its own keys from ones that were there before.
  EXPECT_EQ(merged.created, (std::vector<std::string>{"hooks", "SessionStart", "PreToolUse", "PreCompact", "SessionEnd",
                                                      "PostToolUse"}));
  std::string keys;
  // ordered_json keeps the order of insertion, so this loop sees the events as the merge put them
  // in.
  for (const auto& [k, v] : data["hooks"].items()) keys += k + " ";
  EXPECT_EQ(keys, "SessionStart PreToolUse PreCompact SessionEnd PostToolUse ");
  // As Connect writes a settings file it creates (python3's json.dumps, indent 2, raw UTF-8).
  Json one = Json::object();
  // A SessionStart entry carries no matcher, unlike the PreToolUse one, which has "*". The text
  // ends with a line end.
  merge_hooks(one, {{"SessionStart", "'/opt/pelorin/pelorin' lifecycle start --hook"}});
  EXPECT_EQ(dump_settings(one),
            "{\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"hooks\": [\n          {\n            "
            "\"type\": \"command\",\n            \"command\": \"'/opt/pelorin/pelorin' lifecycle start --hook\"\n   "
            "       }\n        ]\n      }\n    ]\n  }\n}\n");
}

// Merging a second time must change nothing and record nothing; otherwise a later unmerge would
// take out hooks that this merge did not add.
TEST(SettingsMerge, HooksAlreadyInConnectsFormAreKeptAndNotRecorded) {
  Json data = Json::object();
  merge_hooks(data, FIVE);
  const std::string before = dump_settings(data);
  // Key order inside an entry does not matter.
  auto& entry = data["hooks"]["PreToolUse"][0];
  // The same entry with its keys in another order. It means the same but dumps to different bytes,
  // because ordered_json keeps keys as they were written.
  entry =
      Json::parse(R"({"hooks": [{"command": "'/p/pelorin' check-text --hook", "type": "command"}], "matcher": "*"})");
  const std::string reordered = dump_settings(data);
  const Merged merged = merge_hooks(data, FIVE);
  EXPECT_TRUE(merged.added.empty());
  EXPECT_TRUE(merged.created.empty());
  // Compared with the reordered text, so the merge is shown to leave the entry as it stands and
  // not to rewrite it in its own key order.
  EXPECT_EQ(dump_settings(data), reordered);
  // Makes sure the reordering did change the bytes; if it had not, the check above would prove
  // nothing.
  EXPECT_NE(before, reordered);
}

// The command is taken out of entries of another shape, then added once in the exact form. Here
// the Bash entry keeps only "other", the Edit entry held nothing else and goes, and the entry
// whose list was already empty stays. With the appended "*" entry the list has three again.
TEST(SettingsMerge, ACommandInAnotherShapeIsNarrowedAndTheExactEntryAppended) {
  const std::string check = "'/p/pelorin' check-text --hook";
  Json data = Json::parse(R"({"hooks": {"PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "other"}, {"type": "command", "command": "CHECK"}]},
      {"matcher": "Edit", "hooks": [{"type": "command", "command": "CHECK", "timeout": 5}]},
      {"matcher": "x", "hooks": []}]}})");
  std::string text = data.dump();
  // The loop ends because the command put in does not itself contain CHECK in capitals.
  for (std::size_t at = text.find("CHECK"); at != std::string::npos; at = text.find("CHECK"))
    text.replace(at, 5, check);
  data = Json::parse(text);
  const Json original = data;
  const Merged merged = merge_hooks(data, {{"PreToolUse", check}});
  EXPECT_EQ(merged.added, (std::vector<HookPair>{{"PreToolUse", check}}));
  // Nothing was created, since both hooks and its PreToolUse list were there before.
  EXPECT_TRUE(merged.created.empty());
  const Json expected = Json::parse(
      R"([{"matcher": "Bash", "hooks": [{"type": "command", "command": "other"}]}, {"matcher": "x", "hooks": []},
          {"matcher": "*", "hooks": [{"type": "command", "command": "CHECK"}]}])");
  std::string e = expected.dump();
  e.replace(e.find("CHECK"), 5, check);
  EXPECT_EQ(data["hooks"]["PreToolUse"].dump(), e);
  // The unmerge takes out only the appended entry: the narrowed one is not put back.
  unmerge_hooks(data, merged.added, merged.created);
  // The Bash and x entries are left. The record holds what was added, not what was narrowed away,
  // so the Edit entry cannot come back.
  EXPECT_EQ(data["hooks"]["PreToolUse"].size(), 2u);
}

// The file starts with an empty SessionStart list and a Stop entry that is no business of
// Connect's.
TEST(SettingsMerge, UnmergeTakesOutOnlyWhatWasAdded) {
  Json data = Json::parse(R"({"a": 1, "hooks": {"SessionStart": [], "Stop": [{"hooks": [{"command": "s"}]}]}})");
  const std::string before = dump_settings(data);
  const Merged merged = merge_hooks(data, FIVE);
  // hooks and SessionStart are not in the list, because the file already had them. That is how the
  // unmerge knows to leave an emptied SessionStart in place and to drop the other four.
  EXPECT_EQ(merged.created, (std::vector<std::string>{"PreToolUse", "PreCompact", "SessionEnd", "PostToolUse"}));
  unmerge_hooks(data, merged.added, merged.created);
  // SessionStart's list was the person's, so it stays even though empty.
  EXPECT_EQ(dump_settings(data), before);
  // Nothing to take out of a file whose hooks went away.
  Json gone = Json::parse(R"({"b": 2})");
  // The unmerge must not bring back a hooks key while looking for entries to take out.
  unmerge_hooks(gone, merged.added, {"hooks"});
  EXPECT_EQ(gone.dump(), R"({"b":2})");
}

// Settings files made up of the shapes a person's file can hold; merge then unmerge of the five
// hooks gives back the exact bytes.
TEST(SettingsMerge, MergeThenUnmergeGivesBackTheBytes) {
  // The seed is fixed and the numbers of mt19937 are set by the C++ standard, so each run tries
  // the same 400 files. Taking the remainder, and not a library distribution, keeps that true from
  // one standard library to another.
  std::mt19937 random(20261215);
  // Gives 0 to n - 1, so pick(2) is a coin toss. n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> events = {"SessionStart", "PreToolUse",  "PreCompact",
                                           "SessionEnd",   "PostToolUse", "Stop"};
  // One time in four this is a command of FIVE, which may land under its own event or under
  // another one. The rest are foreign commands, some of them with a letter outside ASCII.
  auto command = [&]() -> std::string {
    switch (pick(4)) {
      case 0:
        return FIVE[static_cast<std::size_t>(pick(5))].second;
      case 1:
        return "echo é";
      default:
        return "run " + std::to_string(pick(100));
    }
  };
  auto entry = [&]() {
    Json e = Json::object();
    if (pick(2)) e["matcher"] = pick(2) ? "*" : "Bash";
    Json hooks = Json::array();
    // Counts down to 0 inclusive, so an entry gets one to three commands. The loop over entries
    // below stops above 0 and gives none to two, which makes empty event lists part of the trial.
    for (int i = pick(3); i >= 0; --i) hooks.push_back(Json{{"type", "command"}, {"command", command()}});
    e["hooks"] = hooks;
    if (pick(4) == 0) e["extra"] = pick(100);
    return e;
  };
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    Json data = Json::object();
    if (pick(2)) data["model"] = "x";
    // Two files in three get a hooks key, and in those each event is present half the time. So the
    // merge meets missing hooks, missing events and lists that are already filled.
    if (pick(3)) {
      Json hooks = Json::object();
      for (const std::string& event : events) {
        if (pick(2) == 0) continue;
        Json list = Json::array();
        for (int i = pick(3); i > 0; --i) list.push_back(entry());
        hooks[event] = list;
      }
      data["hooks"] = hooks;
    }
    if (pick(2)) data["z"] = Json::array({1, 2.5, nullptr, "ü"});
    const std::string bytes = dump_settings(data);
    // Loaded anew from the bytes, which leaves data as it was before the merge for the check
    // below. The path serves only for messages.
    Json loaded = load_settings("/s", bytes);
    const Merged merged = merge_hooks(loaded, FIVE);
    unmerge_hooks(loaded, merged.added, merged.created);
    // Only when nothing else changed: a hook the person had in another shape was narrowed.
    bool narrowed = false;
    if (data.contains("hooks")) {
      for (const auto& [event, command] : merged.added) {
        // A command that was already in the exact form is not in added. So if it is in added and
        // its event's list held it before, it stood in another shape and was narrowed, which the
        // unmerge does not undo. The same command under a different event does not count.
        if (data["hooks"].contains(event) && has_command(data["hooks"][event], command)) narrowed = true;
      }
    }
    // Such a round cannot give back its bytes, so it is left out of the comparison.
    if (narrowed) continue;
    EXPECT_EQ(dump_settings(loaded), bytes) << bytes;
    ++compared;
  }
  // Guards against a test that passes because nearly all its rounds were skipped.
  EXPECT_GT(compared, 100);
}

// A switch is a top-level key with "hook" in its name in any mix of case, except hooks itself.
// That leaves ten here, with model out as well. A value counts as off when it is false, null,
// zero, or an empty text, list or object, so "no" and [0] are on.
TEST(SettingsMerge, SwitchesAndWhichAreOn) {
  const Json data = Json::parse(
      R"({"hooks": {"x": []}, "disableAllHooks": true, "HookOff": 0, "myHOOKs": "", "a_hook": [], "b_hook": {},
          "c_hook": null, "d_hook": false, "e_hook": 0.0, "f_hook": "no", "g_hook": [0], "model": true})");
  const auto found = switches(data);
  EXPECT_EQ(found.size(), 10u);
  EXPECT_EQ(turned_off(found), (std::vector<std::string>{"disableAllHooks", "f_hook", "g_hook"}));
}

// Both questions take an optional path, and no path answers false: a tool without a settings file
// has neither a missing key nor missing hooks.
TEST(SettingsMerge, HasNoHooksKeyAndHooksMissing) {
  TempFolder home;
  const fs::path s = home.path() / "settings.json";
  EXPECT_FALSE(has_no_hooks_key(std::nullopt));
  EXPECT_TRUE(has_no_hooks_key(s));
  put_settings_file(s, "  ");
  EXPECT_TRUE(has_no_hooks_key(s));
  // The bytes handed in are judged in place of the file, which at this point holds only blanks and
  // would give true.
  EXPECT_FALSE(has_no_hooks_key(s, std::optional<std::string>(R"({"hooks": {}})")));
  // The file still holds only blanks, so the hooks are missing from it.
  EXPECT_TRUE(hooks_missing(s, FIVE));
  Json data = Json::object();
  merge_hooks(data, FIVE);
  // A command present in an entry of another shape counts as there.
  data["hooks"]["PreToolUse"][0]["matcher"] = "Bash";
  put_settings_file(s, dump_settings(data));
  EXPECT_FALSE(hooks_missing(s, FIVE));
  EXPECT_FALSE(hooks_missing(std::nullopt, FIVE));
  // Settings that cannot be read count as hooks missing; the question does not throw.
  put_settings_file(s, "{NaN}");
  EXPECT_TRUE(hooks_missing(s, FIVE));
}

// Gives each test a home with an empty .claude folder and an engine folder of its own. Tests write
// the settings and instructions they need, then call plan, which returns the writes to make or
// throws.
class ConnectPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / ".claude");
    put_settings_file(root.path() / "AGENTS.md", "agents\n");
  }
  Tool claude() { return find_tool("claude_code", home.path(), std::nullopt); }
  // yes stands for the person's agreement to a new hooks block. Without it, plan throws
  // HooksKeyNeeded when the settings have no hooks key.
  PlanArgs args(bool yes = false) {
    PlanArgs a;
    a.wanted = FIVE;
    a.allow_hooks_key = yes;
    a.home = home.path();
    return a;
  }
  fs::path settings() { return home.path() / ".claude" / "settings.json"; }
  fs::path claude_md() { return home.path() / ".claude" / "CLAUDE.md"; }
  TempFolder home;
  TempFolder root;
  // The engine on that folder, made on first use.
  Engine& engine() const {
    // Built in place on the first call, so the files that SetUp puts in the folder are there
    // before the engine is. Later calls return the same engine.
    if (!engine_) engine_.emplace(root.path());
    return *engine_;
  }
  // Mutable because engine() is const. Declared after root, so it is destroyed before the folder
  // it works on.
  mutable std::optional<Engine> engine_;
};

// The question comes as an exception that carries what a caller needs to ask it: the path, a
// fingerprint of what was seen, and the block to show.
TEST_F(ConnectPlan, AMissingOrKeylessSettingsFileAsksFirst) {
  try {
    plan(engine(), claude(), args());
    // Reached only if plan did not throw. FAIL also returns from the test.
    FAIL() << "no question";
  } catch (const HooksKeyNeeded& e) {
    EXPECT_TRUE(e.absent());
    EXPECT_EQ(e.path(), settings());
    // The fingerprint is that of a missing file, given as nullopt.
    EXPECT_EQ(e.seen_sha256(), settings_fingerprint(std::nullopt));
    const std::string head = "Nothing was written. " + settings().string() +
                             " is not there, and Connect never adds a hooks block without asking you. If you say yes, "
                             "Connect creates " +
                             settings().string() +
                             " holding this, and Disconnect takes the file away again:\n{\n  \"hooks\": {";
    EXPECT_TRUE(std::string(e.what()).starts_with(head)) << e.what();
    // One item for each event of FIVE.
    EXPECT_EQ(e.block().size(), 5u);
  }
  // A file of blanks is there but has no hooks key. The question is still asked, now speaking of
  // adding to the file and taking out again, not of creating it and taking it away.
  put_settings_file(settings(), " \n");
  try {
    plan(engine(), claude(), args());
    FAIL() << "no question";
  } catch (const HooksKeyNeeded& e) {
    EXPECT_FALSE(e.absent());
    EXPECT_TRUE(std::string(e.what()).starts_with("Nothing was written. " + settings().string() +
                                                  " has no hooks block, and Connect never adds one without asking "
                                                  "you. If you say yes, Connect adds this to it, and Disconnect takes "
                                                  "it out again:\n"));
  }
  // With the answer given, the same blank file yields two writes: the instructions first, the
  // settings second.
  const auto writes = plan(engine(), claude(), args(true));
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].path, claude_md());
  // The instructions file does not exist, so before is empty, the block is the whole new content,
  // and there is no separator to remember.
  EXPECT_EQ(writes[0].before, std::nullopt);
  EXPECT_EQ(writes[0].after, pointer_block(engine()));
  EXPECT_EQ(writes[0].record.dump(), R"({"kind":"instructions","sep":""})");
  // Six created keys: hooks and the five event lists. A blank file counts as an empty object here.
  EXPECT_EQ(writes[1].record["created"].size(), 6u);
  EXPECT_EQ(writes[1].record["added"].size(), 5u);
}

// The text a person had must come back exactly after the block is cut out, whatever line ends it
// used and however it ended.
TEST_F(ConnectPlan, InstructionsLineEndsComeBackByteForByte) {
  // An empty hooks object is enough to keep plan from asking.
  put_settings_file(settings(), R"({"hooks": {}})");
  // The separator leaves one blank line before the block: two line ends after text that has none
  // at its end, one after text that has, and none in an empty file. A text with \r\n gets its
  // separator in the same form.
  const std::pair<std::string, std::string> cases[] = {
      {"mine", "\n\n"}, {"mine\n", "\n"}, {"", ""}, {"a\r\nb", "\r\n\r\n"}, {"a\r\nb\r\n", "\r\n"}};
  for (const auto& [text, sep] : cases) {
    put_settings_file(claude_md(), text);
    const auto writes = plan(engine(), claude(), args());
    EXPECT_EQ(writes[0].record["sep"], sep) << text;
    const std::string nl = line_end(text);
    EXPECT_EQ(writes[0].after, text + sep + pointer_block(engine(), nl)) << text;
    // "mine" with two line ends and "mine\n" with one give the same bytes ahead of the block. Only
    // the recorded separator tells the cut which text to give back.
    EXPECT_EQ(cut_block(writes[0].after, sep), text) << text;
  }
  // A block from an older engine folder is replaced where it stands.
  const std::string old = "top\n" + pointer_block_naming("/old/engine", "AGENTS.md", "\n") + "bottom\n";
  put_settings_file(claude_md(), old);
  const auto writes = plan(engine(), claude(), args());
  // The text above and below the old block stays put, and the separator is empty because none was
  // added.
  EXPECT_EQ(writes[0].after, "top\n" + pointer_block(engine()) + "bottom\n");
  EXPECT_EQ(writes[0].record["sep"], "");
  // An end marker with no start marker leaves no sure place for the block, so plan refuses and
  // does not guess.
  put_settings_file(claude_md(), "<!-- pelorin:end -->\n");
  EXPECT_EQ(settings_refusal([&] { plan(engine(), claude(), args()); }), std::string(BROKEN_MARKERS));
}

TEST_F(ConnectPlan, SettingsAlreadyConnectedKeepTheirBytes) {
  Json data = Json::parse(R"({"x": 1})");
  merge_hooks(data, FIVE);
  // Written without spaces or line breaks, unlike the output of dump_settings. If plan parsed and
  // dumped the file again, after would differ from these bytes.
  const std::string bytes = "{\"x\":1,\"hooks\":" + data["hooks"].dump() + "}";
  put_settings_file(settings(), bytes);
  const auto writes = plan(engine(), claude(), args());
  EXPECT_EQ(writes[1].after, bytes);
  // Nothing was added or created, so the record gives a later unmerge nothing to remove.
  EXPECT_EQ(writes[1].record.dump(), R"({"kind":"settings","added":[],"created":[]})");
  // Bytes the caller saw that differ now are refused.
  PlanArgs seen = args();
  // The optional is nested. The outer one says whether the caller passes on what it saw, the inner
  // one whether the file was there. "{}" differs from the bytes on disk, so plan refuses.
  seen.settings_seen = std::optional<std::string>("{}");
  EXPECT_EQ(settings_refusal([&] { plan(engine(), claude(), seen); }),
            settings().string() + " changed while Connect was reading it; nothing was written; press Connect again");
  // Here the caller did look and saw no file, which is not the same as saying nothing. The file is
  // there now, so this is a change too.
  seen.settings_seen = std::optional<std::string>(std::nullopt);
  // Replaces "nothing was written" in the sentence, for a caller that had already made a write.
  seen.done = "the pointer was written";
  EXPECT_EQ(
      settings_refusal([&] { plan(engine(), claude(), seen); }),
      settings().string() + " changed while Connect was reading it; the pointer was written; press Connect again");
}

// A switch that is on would leave the hooks in place but not running, so plan looks beyond the
// file it writes: at settings.local.json in the home and at the settings of the project folder.
TEST_F(ConnectPlan, ASwitchOnInAnySettingsFileRefuses) {
  put_settings_file(settings(), R"({"hooks": {}})");
  const fs::path local = home.path() / ".claude" / "settings.local.json";
  // Both keys are on, since 1 counts like true, and the sentence names them together with the file
  // to change.
  put_settings_file(local, R"({"disableAllHooks": true, "zHooks": 1})");
  EXPECT_EQ(settings_refusal([&] { plan(engine(), claude(), args()); }),
            "disableAllHooks, zHooks in " + local.string() +
                " can stop the Pelorin hooks from running; take it out of that file, then press Connect again");
  put_settings_file(local, R"({"disableAllHooks": false})");
  // The engine's own folder counts as a project folder, so its .claude settings are looked at too.
  const fs::path project = root.path() / ".claude" / "settings.json";
  put_settings_file(project, R"({"someHookSwitch": true})");
  EXPECT_EQ(settings_refusal([&] { plan(engine(), claude(), args()); }),
            "someHookSwitch in " + project.string() +
                " can stop the Pelorin hooks from running; take it out of that file, then press Connect again");
  put_settings_file(project, R"({"someHookSwitch": false})");
  EXPECT_NO_THROW(plan(engine(), claude(), args()));
  // A file that plan reads only for its switches must be readable as well; if it is not, plan
  // refuses with the same sentence as for the settings it would edit.
  put_settings_file(project, R"({"a": NaN})");
  EXPECT_EQ(settings_refusal([&] { plan(engine(), claude(), args()); }),
            project.string() +
                ": the agent tool would refuse this settings file, since it holds NaN, which is not JSON; Pelorin "
                "will not edit it");
}

// The check after connecting returns a list of sentences and does not throw, so one broken file
// does not hide another.
TEST_F(ConnectPlan, ConnectedProblemsNameWhatIsMissing) {
  put_settings_file(claude_md(), "mine\n\n" + pointer_block(engine()));
  Json data = Json::object();
  merge_hooks(data, FIVE);
  // The file is left with four hooks, while the record entry below still lists all five as added.
  data["hooks"].erase("PreCompact");
  put_settings_file(settings(), dump_settings(data));
  Json entry = Json::parse(R"({"name": "Claude Code", "files": []})");
  Json added = Json::array();
  for (const auto& [event, command] : FIVE) added.push_back({{"event", event}, {"command", command}});
  entry["files"].push_back({{"path", claude_md().string()}, {"kind", "instructions"}});
  entry["files"].push_back({{"path", settings().string()}, {"kind", "settings"}, {"added", added}});
  EXPECT_EQ(connected_problems(engine(), entry),
            std::vector<std::string>{"the Pelorin PreCompact hook is gone from " + settings().string()});
  // Bytes that are not UTF-8 are read leniently here: the check is of the hooks, not the text.
  data["x"] = "placeholder";
  // Put in after the dump, because dumping a string that is not UTF-8 makes the JSON library throw
  // by default. \xff is never valid, and \xe2\x82 is a three-byte character cut short. 11 is the
  // length of "placeholder".
  std::string lenient = dump_settings(data);
  lenient.replace(lenient.find("placeholder"), 11, "\xff\xe2\x82 ok");
  put_settings_file(settings(), lenient);
  EXPECT_EQ(connected_problems(engine(), entry),
            std::vector<std::string>{"the Pelorin PreCompact hook is gone from " + settings().string()});
  put_settings_file(claude_md(), "mine\n");
  put_settings_file(settings(), "[1]");
  // The problems come in the order of the entry's files: first the instructions, then the
  // settings.
  EXPECT_EQ(connected_problems(engine(), entry),
            (std::vector<std::string>{"the Pelorin block is gone from " + claude_md().string(),
                                      settings().string() + " is not readable JSON as the agent tool reads it: the "
                                                            "agent tool would refuse this settings file, since it "
                                                            "is not a JSON object"}));
  // A missing file gets a short sentence of its own, and broken markers are reported here where
  // plan would refuse.
  fs::remove(settings());
  put_settings_file(claude_md(), "<!-- pelorin:end -->");
  EXPECT_EQ(connected_problems(engine(), entry),
            (std::vector<std::string>{claude_md().string() + ": " + std::string(BROKEN_MARKERS),
                                      settings().string() + " is gone"}));
}

// The record says which files to change back, so a form that is even slightly off is refused, not
// read as far as it goes.
TEST(ConnectionRecord, ReadsOnlyTheExpectedForm) {
  TempFolder root;
  Engine engine(root.path());
  TempFolder home;
  const fs::path record = root.path() / "connect" / "connections.json";
  // No record file reads as a record with no connections.
  EXPECT_EQ(read_record(engine, home.path()).dump(), R"({"v":1,"connections":{}})");
  const std::string claude_md = (home.path() / ".claude" / "CLAUDE.md").string();
  const std::string form = "connect/connections.json is not in the expected form";
  // Builds a record with one file item and puts the given fields after its path. The path is a
  // true file of Claude Code, so a refusal comes from the fields and not from the path.
  auto file = [&](const std::string& more) {
    return R"({"v": 1, "connections": {"claude_code": {"files": [{"path": ")" + claude_md + "\"" + more + "}]}}}";
  };
  // The cases run from the outside in: the whole record, one entry, then a single file item. Types
  // are strict: true does not pass for version 1, nor 1 for a was_there of true. The items with
  // kind "i" are refused for a later field, so the kind only has to be text at that point.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"v": 2, "connections": {}})", form},
      {R"({"v": 1, "connections": []})", form},
      {R"({"v": true, "connections": {}})", form},
      {"[]", form},
      {"{", "connect/connections.json is not readable JSON: "},
      {R"({"v": 1, "connections": {"t": 3}})", form + ": the entry for t is not an object"},
      {R"({"v": 1, "connections": {"t": {"name": 3, "files": []}}})",
       form + ": the entry for t has a name that is not text"},
      {R"({"v": 1, "connections": {"t": {}}})", form + ": the entry for t has no files list"},
      {R"({"v": 1, "connections": {"t": {"files": [3]}}})",
       form + ": the entry for t lists a file that is not an object"},
      {R"({"v": 1, "connections": {"t": {"files": [{"path": ""}]}}})",
       form + ": the entry for t lists a file with no path"},
      {file(""), form + ": the entry for claude_code lists " + claude_md + " with no kind"},
      {file(R"(, "kind": "instructions")"),
       form + ": the entry for claude_code lists " + claude_md + " without saying whether it was there before"},
      {file(R"(, "kind": "instructions", "was_there": 1)"),
       form + ": the entry for claude_code lists " + claude_md + " without saying whether it was there before"},
      {file(R"(, "kind": "i", "was_there": true, "backup": 3)"),
       form + ": the entry for claude_code lists " + claude_md + " with a backup that is not text"},
      {file(R"(, "kind": "i", "was_there": true, "after_sha256": [])"),
       form + ": the entry for claude_code lists " + claude_md + " with a after_sha256 that is not text"},
      {file(R"(, "kind": "i", "was_there": true, "added": [{"event": "E"}])"),
       form + ": the entry for claude_code lists " + claude_md + " with added hooks not in the expected form"},
      {file(R"(, "kind": "i", "was_there": true, "created": [1])"),
       form + ": the entry for claude_code lists " + claude_md + " with created keys not in the expected form"},
  };
  for (const auto& [bytes, sentence] : cases) {
    put_settings_file(record, bytes);
    const std::string got = settings_refusal([&] { read_record(engine, home.path()); });
    // Only the start is compared, because the case of broken JSON goes on with the parser's own
    // words.
    EXPECT_TRUE(got.starts_with(sentence)) << bytes << "\n" << got;
  }
  // A backup of null passes like one left out, and a key the reader does not know is ignored.
  put_settings_file(record,
                    file(R"(, "kind": "instructions", "was_there": false, "backup": null, "restore": "anything")"));
  EXPECT_NO_THROW(read_record(engine, home.path()));
}

// The paths in a record are checked against the files of the tool its id names. Without that, an
// edited record could point a later change at a file such as .bashrc.
TEST(ConnectionRecord, AnEntryNamingAFileOutsideItsToolsFilesIsRefused) {
  TempFolder root;
  Engine engine(root.path());
  TempFolder home;
  TempFolder project;
  const fs::path record = root.path() / "connect" / "connections.json";
  const std::string bashrc = (home.path() / ".bashrc").string();
  // This item is complete in every other way, so the path alone is what gets it refused.
  put_settings_file(record, R"({"v": 1, "connections": {"claude_code": {"name": "Claude Code", "files": [{"path": ")" +
                                bashrc + R"(", "kind": "settings", "was_there": true}]}}})");
  EXPECT_EQ(settings_refusal([&] { read_record(engine, home.path()); }),
            "connect/connections.json is not in the expected form: the entry for claude_code lists " + bashrc +
                ", which is not one of Claude Code's files");
  const std::string folder = project.path().string();
  const std::string agents = (project.path() / "AGENTS.md").string();
  const std::string gemini = (project.path() / "GEMINI.md").string();
  // Entries built here have no name, so the refusal speaks of the id where the one above says
  // Claude Code.
  auto entry = [&](const std::string& id, const std::string& path) {
    return R"({"v": 1, "connections": {")" + id + R"(": {"files": [{"path": ")" + path +
           R"(", "kind": "instructions", "was_there": true}]}}})";
  };
  put_settings_file(record, entry("agents_md|" + folder, agents));
  EXPECT_NO_THROW(read_record(engine, home.path()));
  put_settings_file(record, entry("rules|GEMINI.md|" + folder, gemini));
  EXPECT_NO_THROW(read_record(engine, home.path()));
  // In turn: the file of one project tool under the id of the other, both ways round; a rules id
  // for .bashrc; an id that is no known tool; and a folder that is not absolute.
  for (const auto& [id, path] :
       std::vector<std::pair<std::string, std::string>>{{"agents_md|" + folder, gemini},
                                                        {"rules|GEMINI.md|" + folder, agents},
                                                        {"rules|.bashrc|" + folder, bashrc},
                                                        {"someone_else", agents},
                                                        {"agents_md|relative", "relative/AGENTS.md"}}) {
    put_settings_file(record, entry(id, path));
    EXPECT_TRUE(settings_refusal([&] {
                  read_record(engine, home.path());
                }).ends_with(", which is not one of " + id + "'s files"))
        << id;
  }
}

TEST(ConnectionRecord, ProjectFoldersAndTheLine) {
  TempFolder root;
  Engine engine(root.path());
  const fs::path record = root.path() / "connect" / "connections.json";
  // With no record, the engine's own folder is the only project folder.
  EXPECT_EQ(project_folders(engine, std::nullopt), std::vector<fs::path>{root.path()});
  put_settings_file(record, R"({"v": 1, "connections": {
      "rules|GEMINI.md|/b": {"files": [{"path": "/b/GEMINI.md", "kind": "instructions", "was_there": true}]},
      "agents_md|/b": {"name": "AGENTS.md in b", "files": []},
      "agents_md|/a": {"files": []}}})");
  // The engine folder comes first, then the folders taken from the ids. /b stands in two ids but
  // is listed once, and /a comes before it though written last.
  EXPECT_EQ(project_folders(engine, std::nullopt), (std::vector<fs::path>{root.path(), "/a", "/b"}));
  // Each folder gives two settings files, so three folders give six. Places 0 and 1 belong to the
  // engine folder, and place 2 is the first file of /a, its settings.local.json.
  EXPECT_EQ(project_settings(engine, std::nullopt)[2], fs::path("/a/.claude/settings.local.json"));
  EXPECT_EQ(project_settings(engine, std::nullopt).size(), 6u);
  const Json read = read_record(engine, std::nullopt);
  // An entry without a name is shown by its id. The order follows the ids and not the record,
  // where the rules entry was first.
  EXPECT_EQ(connection_line(connected_names(read)), "Connected: agents_md|/a, AGENTS.md in b, rules|GEMINI.md|/b");
  EXPECT_EQ(connection_line({}), "Not connected");
  EXPECT_EQ(connection_line({"A", "B"}), "Connected: A, B");
  put_settings_file(record, "{");
  // A broken record does not throw here, as it does in read_record; the engine folder is still
  // given.
  EXPECT_EQ(project_folders(engine, std::nullopt), std::vector<fs::path>{root.path()});
  // Saving replaces the broken file, and reading it back gives the same content in the same order.
  save_record(engine, read);
  EXPECT_EQ(read_record(engine, std::nullopt).dump(), read.dump());
}

TEST(ConnectBackups, NumberedCopiesAndTheirListing) {
  TempFolder root;
  Engine engine(root.path());
  // A fixed clock gives both backups the same time stamp, so the second one has to find another
  // folder name and gets _2.
  const FixedClock clock(std::chrono::system_clock::from_time_t(1800000000));
  // The settings file was not there at the time, which is recorded too: its item has was_there
  // false and neither copy nor sha256.
  const std::vector<std::pair<fs::path, std::optional<std::string>>> files = {
      {"/h/.claude/CLAUDE.md", std::string("mine\n")}, {"/h/.claude/settings.json", std::nullopt}};
  const fs::path first = make_backup(engine, "Claude Code", files, WHY_CONNECT, clock);
  const fs::path second = make_backup(engine, "Claude Code", files, WHY_CONNECT, clock);
  EXPECT_EQ(first.parent_path(), root.path() / "connect" / "backups");
  EXPECT_TRUE(first.filename().string().ends_with("_claude_code"));
  EXPECT_EQ(second.filename().string(), first.filename().string() + "_2");
  // Only the length is compared, so the test does not depend on the time zone the stamp is written
  // in.
  EXPECT_EQ(first.filename().string().size(), std::string("20270115_083200_claude_code").size());
  // A copy is named after its place in the list and its file name. The absent file has no copy.
  EXPECT_EQ(desktop::testing::entries_under(first), (std::vector<std::string>{"1_CLAUDE.md", "backup.json"}));
  std::ifstream in(first / "backup.json");
  const std::string listing{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(listing,
            "{\n  \"v\": 1,\n  \"tool\": \"Claude Code\",\n  \"why\": \"before connect\",\n  \"files\": [\n"
            "    {\n      \"from\": \"/h/.claude/CLAUDE.md\",\n      \"was_there\": true,\n      \"copy\": "
            "\"1_CLAUDE.md\",\n      \"sha256\": "
            "\"fcbc800db3f1867000b852f1ce0044b8f1584f76ade1ed6e65189824f95c3cda\"\n    },\n    {\n      "
            "\"from\": \"/h/.claude/settings.json\",\n      \"was_there\": false\n    }\n  ]\n}\n");
  // Letters become small, other characters become underscores, and none are left at the ends. A
  // name with nothing usable in it, such as "ü!", falls back to "tool".
  const std::pair<std::string, std::string> slugs[] = {{"Claude Code", "claude_code"},
                                                       {"  Gemini CLI in my-proj! ", "gemini_cli_in_my_proj"},
                                                       {"ü!", "tool"},
                                                       {"", "tool"}};
  for (const auto& [name, slug] : slugs) EXPECT_EQ(backup_slug(name), slug) << name;
}

TEST(ConnectBackups, BytesComeBackOnlyFromThisEngineFoldersBackups) {
  TempFolder root;
  Engine engine(root.path());
  TempFolder elsewhere;
  const FixedClock clock(std::chrono::system_clock::from_time_t(1800000000));
  const std::string path = "/h/.claude/CLAUDE.md";
  const fs::path folder = make_backup(engine, "Claude Code", {{path, std::string("mine\n")}}, WHY_CONNECT, clock);
  // An item as the connection record holds it, reduced to the three fields used here.
  auto item = [&](const fs::path& backup, bool was_there = true) {
    return Json{{"path", path}, {"was_there", was_there}, {"backup", backup.string()}};
  };
  EXPECT_EQ(backup_bytes(engine, item(folder)), std::string("mine\n"));
  // A file that was not there before has no bytes to bring back, which is an answer and not a
  // refusal.
  EXPECT_EQ(backup_bytes(engine, item(folder, false)), std::nullopt);
  // A folder outside connect/backups, or reached through a link, is no backup of this folder's.
  fs::copy(folder, elsewhere.path() / "copy", fs::copy_options::recursive);
  // The link stands inside the backups folder and leads to a real backup, so only its being a link
  // can get it refused.
  fs::create_directory_symlink(folder, root.path() / "connect" / "backups" / "link");
  // The third path leads to the real backup but goes through "..", and it is refused as well. The
  // last one does not exist. All four get the same sentence.
  for (const fs::path& other : {elsewhere.path() / "copy", root.path() / "connect" / "backups" / "link",
                                root.path() / "connect" / "backups" / ".." / "backups" / folder.filename(),
                                root.path() / "connect" / "backups" / "gone"}) {
    EXPECT_EQ(settings_refusal([&] { backup_bytes(engine, item(other)); }),
              "no backup of " + path + " was found in " + other.string());
  }
  // A copy changed after the backup does not match its own listing.
  put_settings_file(folder / "1_CLAUDE.md", "changed\n");
  EXPECT_EQ(settings_refusal([&] { backup_bytes(engine, item(folder)); }),
            "the backup of " + path + " does not match its own record");
  // A listing naming a copy outside its folder is not followed there.
  put_settings_file(folder / "backup.json", R"({"v": 1, "files": [{"from": ")" + path +
                                                R"(", "was_there": true, "copy": "../x", "sha256": "0"}]})");
  EXPECT_EQ(settings_refusal([&] { backup_bytes(engine, item(folder)); }),
            "no backup of " + path + " was found in " + folder.string());
}

}  // namespace
}  // namespace desktop::connect
