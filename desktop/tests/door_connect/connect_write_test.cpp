// The connect step on one file: what it writes (compared byte for byte and value for value by
// python3's json and tomllib), the backups with their companions, the three reads that stop a
// write, and undo with the edits it must not lose.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/door_connect/config_backups.h"
#include "desktop/pelorin_desktop/door_connect/config_file.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"
#include "desktop/pelorin_desktop/door_connect/connect_step.h"
#include "desktop/pelorin_desktop/door_connect/step_command.h"
#include "door_fixture.h"
#include "seal/platform/file_io.h"

namespace desktop::door_connect::testing {
namespace {

// A file's value and, apart, the door's entry, as python3's json reads them.
const char* const SPLIT_ENTRY = R"(
import json, sys
data = json.loads(open(sys.argv[1], encoding="utf-8-sig").read())
entry = data[sys.argv[2]].pop("pelorin-seal-mcp")
if not data[sys.argv[2]] and sys.argv[3] == "drop":
    del data[sys.argv[2]]
print(json.dumps(data))
print(json.dumps(entry))
)";

// Calls the connect and undo functions directly, with the answer to the question fixed in advance,
// the shown lines collected and the clock standing still.
class DoorConnectWrite : public DoorFolder {
 protected:
  // The callbacks and the clock pointer refer to the fixture, so the options must not outlive the
  // test that made them.
  ConnectOptions options(bool yes) {
    ConnectOptions o;
    o.confirm = [yes](const std::string&) { return yes; };
    o.show = [this](const std::string& text) { shown_.push_back(text); };
    o.running = running();
    o.clock = &clock_;
    return o;
  }
  // The toml flag has to match the way the file was written: false after connect, true after
  // connect_toml.
  UndoOptions undo_options(bool yes, bool toml = false) {
    UndoOptions o;
    o.toml = toml;
    o.confirm = [yes](const std::string&) { return yes; };
    o.show = [this](const std::string& text) { shown_.push_back(text); };
    return o;
  }
  // The entry as Python prints it, with the final newline from print. Tests that compare it with a
  // file's text must allow for that newline.
  std::string entry_line() const {
    return python("import json,sys; print(json.dumps({'command': sys.argv[1], 'args': ['--root', sys.argv[2]]}))",
                  {door().string(), store()});
  }
  // Looks through everything shown since the test began, as nothing clears the list. A line from
  // an earlier call in the same test would match too.
  bool said(const std::string& start) const {
    return std::any_of(shown_.begin(), shown_.end(), [&](const std::string& s) { return s.starts_with(start); });
  }

  // Time never moves on, so several writes in one test fall in the same second and the numbering
  // of backup names comes into play.
  FixedClock clock_{std::chrono::system_clock::from_time_t(1800000000)};
  std::vector<std::string> shown_;
};

TEST_F(DoorConnectWrite, MissingFileGetsOnlyTheEntryAMarkerAndUndoTakesItAway) {
  const fs::path config = home() / ".cursor" / "mcp.json";
  const ConnectResult result = connect(config.string(), store(), options(true));
  ASSERT_TRUE(result.written);
  // The key names the highest thing that was added. Here that is the whole servers object; when
  // the object is already there it is the entry's longer path.
  EXPECT_EQ(result.key, "mcpServers");
  // With no file to digest, a fixed word takes the place of the SHA-256.
  EXPECT_EQ(result.sha256, ABSENT);
  EXPECT_EQ(result.warning, std::nullopt);
  // The text must equal Python's two-space dump with the letters left unescaped, and print
  // supplies the final newline.
  EXPECT_EQ(read_text(config),
            python("import json,sys; print(json.dumps({'mcpServers': {'pelorin-seal-mcp': {'command': sys.argv[1], "
                   "'args': ['--root', sys.argv[2]]}}}, indent=2, ensure_ascii=False))",
                   {door().string(), store()}));
  const std::vector<std::string> backups_made = names_in(config.parent_path(), "mcp.json.pelorin-backup-");
  ASSERT_EQ(backups_made.size(), 2u);
  // The .none ending records that there was no file, which an empty copy alone could not tell from
  // an empty file. Undo relies on the difference: it removes the config in one case and puts the
  // old bytes back in the other.
  EXPECT_TRUE(backups_made[0].ends_with(".none"));
  EXPECT_EQ(backups_made[1], backups_made[0] + ".entry");
  EXPECT_EQ(read_text(config.parent_path() / backups_made[0]), "");
  // The companion holds the entry on one line without a newline, so one is added to match Python's
  // print.
  EXPECT_EQ(read_text(config.parent_path() / backups_made[1]) + "\n", entry_line());
  // Readable and writable by the owner alone, since a backup can hold whatever the config held,
  // tokens included.
  EXPECT_EQ(mode_of(config.parent_path() / backups_made[0]), 0600u);
  EXPECT_EQ(mode_of(config.parent_path() / backups_made[1]), 0600u);

  const UndoResult undone = undo(config.string(), undo_options(true));
  EXPECT_TRUE(undone.restored);
  EXPECT_FALSE(fs::exists(config));
  EXPECT_TRUE(said("removed " + config.string() + ": there was no file before connect"));
  // A second undo is not an error: it reports that nothing was restored, with an empty diff.
  const UndoResult again = undo(config.string(), undo_options(true));
  EXPECT_FALSE(again.restored);
  EXPECT_EQ(again.diff, "");
  EXPECT_TRUE(said(config.string() + " is not there, as before connect; nothing to undo"));
}

TEST_F(DoorConnectWrite, EmptyFileAndNullServersGetTheObject) {
  const fs::path empty = root() / "empty" / "mcp.json";
  write_text(empty, " \n");
  const ConnectResult first = connect(empty.string(), store(), options(true));
  EXPECT_EQ(first.key, "mcpServers");
  // The file held only blanks, but the before side of the diff shows the empty object it was read
  // as.
  EXPECT_TRUE(first.diff.find("-{}\n") != std::string::npos) << first.diff;
  const std::vector<std::string> names = names_in(empty.parent_path(), "mcp.json.pelorin-backup-");
  ASSERT_EQ(names.size(), 2u);
  // A blank file is still a file, so it gets a real copy with its exact bytes and not the .none
  // marker.
  EXPECT_FALSE(names[0].ends_with(".none"));
  EXPECT_EQ(read_text(empty.parent_path() / names[0]), " \n");

  const fs::path null_servers = root() / "null" / "mcp.json";
  // A null under the servers key is treated as if the key were missing and is replaced by an
  // object, not refused as the wrong kind.
  write_text(null_servers, R"({"a": 1, "mcpServers": null})");
  const ConnectResult second = connect(null_servers.string(), store(), options(true));
  EXPECT_EQ(second.key, "mcpServers");
  // Drop also removes the servers object once the entry is out and nothing else is in it, which
  // leaves just the member that was there before.
  EXPECT_EQ(python(SPLIT_ENTRY, {null_servers.string(), "mcpServers", "drop"}), "{\"a\": 1}\n" + entry_line());
}

TEST_F(DoorConnectWrite, AnotherLayoutComesBackWithEveryValueTheSame) {
  const fs::path config = root() / "c" / "claude_desktop_config.json";
  // One text with the things a rewrite could lose: a byte order mark, servers in the order b then
  // a, a thirty-digit whole number, a large double, a non-ASCII letter, a null and an empty list.
  const std::string old_text =
      "\xEF\xBB\xBF{\"mcpServers\":{\"b\":{\"command\":\"x\",\"env\":{\"TOKEN\":\"s3cret\"},\"n\":"
      "123456789012345678901234567890,\"f\":1.5e300},\"a\":{\"args\":[\"\xC3\xBC\",null,true]}},\"z\":[]}";
  write_text(config, old_text);
  const ConnectResult result = connect(config.string(), store(), options(true));
  ASSERT_TRUE(result.written);
  // The servers object was already there, so only the entry counts as added.
  EXPECT_EQ(result.key, "mcpServers.pelorin-seal-mcp");
  // The layout changes although no value does, so the person is told about it.
  EXPECT_TRUE(said("note: " + config.string() + " is written back as 2-space JSON"));
  // No other server's value reaches the screen.
  EXPECT_EQ(result.diff.find("s3cret"), std::string::npos);
  const std::string now = read_text(config);
  // The three bytes of the byte order mark are still at the front, and b still comes first.
  EXPECT_TRUE(now.starts_with("\xEF\xBB\xBF{\n  \"mcpServers\": {\n    \"b\": {")) << now;
  // The other servers in their order, the long whole number exact, the double the same.
  EXPECT_EQ(
      python(SPLIT_ENTRY, {config.string(), "mcpServers", "keep"}),
      python("import json,sys; print(json.dumps(json.loads(open(sys.argv[1], encoding='utf-8-sig').read())))",
             {(config.parent_path() / names_in(config.parent_path(), "claude_desktop_config.json.pelorin-backup-")[0])
                  .string()}) +
          entry_line());
}

TEST_F(DoorConnectWrite, EntryAlreadyThereIsNeverReplaced) {
  const fs::path config = root() / "c" / "mcp.json";
  // The entry's command is a bare name, so the same run also brings up the warning about a path
  // that is not absolute.
  const std::string old_text = R"({"mcpServers": {"pelorin-seal-mcp": {"command": "door", "args": []}}})";
  write_text(config, old_text);
  const ConnectResult result = connect(config.string(), store(), options(true));
  EXPECT_FALSE(result.written);
  // No key, because nothing was added; the command in the result is the one found in the file, not
  // the one connect would have written.
  EXPECT_EQ(result.key, std::nullopt);
  EXPECT_EQ(result.diff, "");
  EXPECT_EQ(result.command, "door");
  // An ASSERT, because the next line looks inside the optional.
  ASSERT_TRUE(result.warning.has_value());
  EXPECT_TRUE(result.warning->starts_with("warning: the existing entry's command door is not an absolute path"));
  EXPECT_TRUE(said(config.string() + ": mcpServers.pelorin-seal-mcp is already there; nothing to write"));
  // The person is told when the entry there differs from the one asked for, but it is left for
  // them to change.
  EXPECT_TRUE(said("the entry there is not the one this would write (" + door().string() + " --root " + store()));
  EXPECT_EQ(read_text(config), old_text);
  // Backups belong to writes, so a run that writes nothing leaves none.
  EXPECT_TRUE(names_in(config.parent_path(), "mcp.json.pelorin-backup-").empty());
}

TEST_F(DoorConnectWrite, RefusedFilesAreLeftAsTheyWere) {
  struct Case {
    std::string text;
    std::string starts;
  };
  // The cases run through the kinds of refusal: text that does not parse, values that would not
  // come back, a top level or servers value of the wrong kind, and bytes that are not UTF-8.
  const std::vector<Case> cases = {
      {R"({"a": 1, "a": 2})", " is not valid JSON: the key 'a' is there twice"},
      {R"({"a": NaN})", " is not valid JSON: NaN is not a JSON value"},
      {R"({"a": Infinity})", " is not valid JSON: Infinity is not a JSON value"},
      {R"({"a": 1e400})", " is not valid JSON: the number 1e400 is too large"},
      {"[]", " does not hold a JSON object; refusing to touch it."},
      {"{ /* mine */ }", " is not valid JSON: "},
      {R"({"mcpServers": []})", "mcpServers in "},
      {"\xFF{}", " is not UTF-8 text (invalid start byte at byte 0)"},
  };
  for (const Case& c : cases) {
    const fs::path config = root() / "bad" / "mcp.json";
    write_text(config, c.text);
    try {
      connect(config.string(), store(), options(true));
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      const std::string said_text = e.what();
      // A start with a leading blank follows the config's path in the sentence, so the path is put
      // before it. The mcpServers case opens the sentence itself and is compared as it stands.
      const std::string expected = c.starts.starts_with(" ") ? config.string() + c.starts : c.starts;
      EXPECT_TRUE(said_text.starts_with(expected)) << said_text;
    }
    EXPECT_EQ(read_text(config), c.text);
    // The folder holds the config and nothing else, so the refusal came before any backup or
    // temporary file was left there.
    EXPECT_EQ(names_in(config.parent_path()), std::vector<std::string>{"mcp.json"}) << c.text;
  }
}

TEST_F(DoorConnectWrite, ChangesAtEachReadStopTheWriteAndLeaveNoBackup) {
  const fs::path config = root() / "c" / "mcp.json";
  const std::string old_text = R"({"mcpServers": {}})";
  const std::string theirs = R"({"mcpServers": {}, "app": 1})";
  // After the look: the preview's digest no longer matches.
  write_text(config, old_text);
  ConnectOptions after_look = options(true);
  // A digest that matches no file stands for a preview made from other contents. The file has not
  // changed here, so the mismatch alone must stop the write.
  after_look.expect_sha256 = "0000";
  try {
    connect(config.string(), store(), after_look);
    ADD_FAILURE() << "written after the look changed";
  } catch (const ChangedSince& e) {
    EXPECT_EQ(std::string(e.what()), changed_since_sentence(config.string(), "the preview"));
  }
  // After the yes: the app writes while the person answers.
  ConnectOptions during_yes = options(true);
  // The callback edits the file and then agrees, so the text read before the question is out of
  // date when the answer arrives. Writing it would drop the app's edit.
  during_yes.confirm = [&](const std::string&) {
    write_text(config, theirs);
    return true;
  };
  EXPECT_THROW(connect(config.string(), store(), during_yes), ChangedSince);
  EXPECT_EQ(read_text(config), theirs);
  // Right before the move: the app writes while the new file is being written.
  write_text(config, old_text);
  // Hooks into the file layer and edits the config at the moment connect works on a file ending in
  // .tmp, after the check that follows the yes. This reaches the last read, the one before the
  // move.
  struct EditAtTemporary : seal::FileWatch {
    fs::path config;
    std::string theirs;
    bool done = false;
    void changing(int fd) override {
      char target[4096] = {};
      // The descriptor's path is looked up through /proc, so this part runs on Linux only.
      // readlink adds no ending null, which is why the buffer is zeroed and one byte is held back.
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      if (!done && ::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).ends_with(".tmp")) {
        // Set before the edit, so a further call, even one from within the write, does not edit
        // again.
        done = true;
        write_text(config, theirs);
      }
    }
    void synced(int) override {}
    void renaming(const fs::path&, const fs::path&) override {}
    void folder_synced(const fs::path&) override {}
  } edit;
  edit.config = config;
  edit.theirs = theirs;
  // The call returns the watch that was set before. It is put back further down, because this one
  // is a local object and must not be called after the test ends.
  seal::FileWatch* before = seal::watch_files(&edit);
  try {
    connect(config.string(), store(), options(true));
    ADD_FAILURE() << "written after the move's read changed";
  } catch (const ChangedSince& e) {
    // The two sentences differ in what they compare with, the preview or the read itself, which
    // shows that the later check did the stopping.
    EXPECT_EQ(std::string(e.what()), changed_since_sentence(config.string(), "it was read"));
  }
  seal::watch_files(before);
  // Shows that the edit really took place; without it the checks around it would say nothing about
  // the last read.
  EXPECT_TRUE(edit.done);
  EXPECT_EQ(read_text(config), theirs);
  // The temporary file and the backups made for the stopped write are gone again, and the app's
  // edit is what stays.
  EXPECT_EQ(names_in(config.parent_path()), std::vector<std::string>{"mcp.json"});
  // An entry other than the one shown.
  ConnectOptions other_entry = options(true);
  // The file itself is fine this time. Only the entry differs from the one the person was shown,
  // and the sentence names the entry that would be written now.
  other_entry.expect_entry = nlohmann::ordered_json{{"command", "/elsewhere"}, {"args", {"--root", store()}}};
  try {
    connect(config.string(), store(), other_entry);
    ADD_FAILURE() << "written with another entry";
  } catch (const ChangedSince& e) {
    EXPECT_EQ(std::string(e.what()), "the entry for " + config.string() + " is not the one shown (now " +
                                         door().string() + " --root " + store() +
                                         "), so it was not written. Look again.");
  }
  EXPECT_EQ(names_in(config.parent_path()), std::vector<std::string>{"mcp.json"});
}

TEST_F(DoorConnectWrite, UserLevelBackupsKeepTheNewestThreeNamedBySecond) {
  const fs::path config = root() / "c" / "mcp.json";
  write_text(config, R"({"mcpServers": {}})");
  // The first three rounds are undone so that the next connect finds no entry and writes again.
  // The fourth stays connected.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(connect(config.string(), store(), options(true)).written);
    if (round < 3) {
      ASSERT_TRUE(undo(config.string(), undo_options(true)).restored);
    }
  }
  const std::string stamp = backup_stamp(clock_.now());
  // Four writes in one second are named without a number, then -2, -3 and -4. The first and its
  // companion have been trimmed, and the three left are pairs, so six names remain. Undo leaves
  // its backups in place, as -2 and -3 show.
  EXPECT_EQ(names_in(config.parent_path(), "mcp.json.pelorin-backup-"),
            (std::vector<std::string>{
                "mcp.json.pelorin-backup-" + stamp + "-2", "mcp.json.pelorin-backup-" + stamp + "-2.entry",
                "mcp.json.pelorin-backup-" + stamp + "-3", "mcp.json.pelorin-backup-" + stamp + "-3.entry",
                "mcp.json.pelorin-backup-" + stamp + "-4", "mcp.json.pelorin-backup-" + stamp + "-4.entry"}));
  // The first of a second has no number.
  const fs::path other = root() / "d" / "mcp.json";
  connect(other.string(), store(), options(true));
  EXPECT_EQ(names_in(other.parent_path(), "mcp.json.pelorin-backup-")[0], "mcp.json.pelorin-backup-" + stamp + ".none");
}

TEST_F(DoorConnectWrite, ProjectBackupsLieOutsideTheProject) {
  const fs::path project = root() / "project";
  const fs::path config = project / ".mcp.json";
  write_text(config, R"({"mcpServers": {"other": {"command": "x"}}})");
  // A project folder is often shared or under version control, so a copy beside the config is not
  // an option: without a backup folder the write is refused.
  try {
    connect(config.string(), store(), options(true));
    ADD_FAILURE() << "a project's config written with no backup folder";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(config.string() + " is a project's config"));
  }
  ConnectOptions with_folder = options(true);
  with_folder.backup_dir = (root() / "backups").string();
  // Four rounds of two files each make the eight names counted below, where a user-level config
  // would have been trimmed to six.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(connect(config.string(), store(), with_folder).written);
    UndoOptions back = undo_options(true);
    // Undo has to be given the same folder, since nothing beside the config points to it.
    back.backup_dir = with_folder.backup_dir;
    ASSERT_TRUE(undo(config.string(), back).restored);
  }
  // The folder is named by the first 32 hex digits of the SHA-256 of the config's canonical path,
  // so projects with equal file names do not share backups. The empty end keeps a newline out of
  // the name.
  const std::string folder_name =
      python("import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest()[:32], end='')",
             {fs::canonical(config).string()});
  const fs::path folder = root() / "backups" / folder_name;
  EXPECT_EQ(mode_of(folder), 0700u);
  // Never trimmed, and nothing beside the project's file.
  EXPECT_EQ(names_in(folder).size(), 8u);
  // Nothing was added to the project itself, not even after the undo.
  EXPECT_EQ(names_in(project), std::vector<std::string>{".mcp.json"});
}

TEST_F(DoorConnectWrite, UndoRefusesToLoseAnEditButNotARespacing) {
  const fs::path config = root() / "c" / "mcp.json";
  const std::string old_text = R"({"mcpServers": {"other": {"command": "x", "args": ["1"]}}})";
  // Puts the old text back and connects, so each case starts from a fresh write. The result is the
  // written value on one line, for the Python edits below to change.
  auto connected = [&] {
    write_text(config, old_text);
    connect(config.string(), store(), options(true));
    return python("import json,sys; print(json.dumps(json.load(open(sys.argv[1]))), end='')", {config.string()});
  };
  // Gives the sentence of a refused undo, or "(undone)" when it went through, so both outcomes
  // compare as text.
  auto refusal = [&] {
    try {
      undo(config.string(), undo_options(true));
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("(undone)");
  };
  // Another server edited.
  std::string written = connected();
  // The edit keeps the door's entry and changes another server. Going back to the backup would
  // lose that change, so undo refuses and names the changed path.
  write_text(config, python("import json,sys; d=json.loads(sys.argv[1]); d['mcpServers']['other']['args']=['2']; "
                            "print(json.dumps(d))",
                            {written}));
  EXPECT_TRUE(refusal().starts_with(config.string() + " has changed since connect wrote it (mcpServers.other.args); "));
  // The entry itself edited.
  written = connected();
  // An edit to the entry gets a sentence of its own, since it is the .entry companion that shows
  // the difference here.
  write_text(config, python("import json,sys; d=json.loads(sys.argv[1]); "
                            "d['mcpServers']['pelorin-seal-mcp']['args'].append('--x'); print(json.dumps(d))",
                            {written}));
  EXPECT_TRUE(refusal().starts_with("the mcpServers.pelorin-seal-mcp entry in " + config.string() +
                                    " is not the one connect wrote (it was edited since)"));
  // Spacing and member order changed by the app: undone, back to the bytes before connect.
  written = connected();
  // Indenting by four and sorting the keys changes nearly every byte but no value, so the
  // comparison must be by value and not by digest.
  write_text(config, python("import json,sys; d=json.loads(sys.argv[1]); "
                            "print(json.dumps(d, indent=4, sort_keys=True))",
                            {written}));
  EXPECT_EQ(refusal(), "(undone)");
  // The result is the backup's own bytes, not a new dump of the value.
  EXPECT_EQ(read_text(config), old_text);
  // The entry taken out by hand.
  connected();
  // The file is back at its old text, and undo still reports that the entry is missing; it does
  // not claim to have undone anything.
  write_text(config, old_text);
  EXPECT_EQ(refusal(), "the mcpServers.pelorin-seal-mcp entry is not in " + config.string() +
                           " any more; nothing to undo, and nothing was changed.");
}

TEST_F(DoorConnectWrite, TomlIsAppendedAndTheRestKeptByteForByte) {
  const fs::path config = home() / ".codex" / "config.toml";
  // The comments, the blank line and the missing final newline would not survive a parse and a
  // rewrite, which is why TOML is added to at the end and not written anew.
  const std::string old_text = "# my settings\nmodel = \"o3\"  # the model\n\n[mcp_servers.other]\ncommand = \"x\"";
  write_text(config, old_text);
  const ConnectResult result = connect_toml(config.string(), store(), options(true));
  ASSERT_TRUE(result.written);
  EXPECT_EQ(result.key, "mcp_servers.pelorin-seal-mcp");
  const std::string now = read_text(config);
  // One newline ends the old last line and a second makes the blank line before the table.
  EXPECT_TRUE(now.starts_with(old_text + "\n\n[mcp_servers.pelorin-seal-mcp]\n")) << now;
  // python3's tomllib reads the old value with the one entry added.
  EXPECT_EQ(python("import tomllib,sys,json\nold=tomllib.loads(sys.argv[1])\nnew=tomllib.load(open(sys.argv[2],'rb'))\n"
                   "old['mcp_servers']['pelorin-seal-mcp']={'command':sys.argv[3],'args':['--root',sys.argv[4]]}\n"
                   "print(old==new)",
                   {old_text, config.string(), door().string(), store()}),
            "True\n");
  // The diff shows the added table straight after the headers, without context lines, so none of
  // the other settings reach the screen.
  EXPECT_TRUE(result.diff.starts_with("--- " + config.string() + " (before)\n+++ " + config.string() +
                                      " (after, added at the end)\n+[mcp_servers.pelorin-seal-mcp]\n"));
  // Already there: nothing more.
  EXPECT_FALSE(connect_toml(config.string(), store(), options(true)).written);
  // The second argument makes undo read the file as TOML; the old bytes come back, with the final
  // newline still missing.
  ASSERT_TRUE(undo(config.string(), undo_options(true, true)).restored);
  EXPECT_EQ(read_text(config), old_text);
  // Servers written as an inline table cannot take the table: refused, nothing changed.
  const std::string inline_text = "mcp_servers = { other = { command = \"x\" } }\n";
  write_text(config, inline_text);
  // TOML closes an inline table once it is written, so the appended text would not read back with
  // the entry added. The check is for an Error of any kind, not for its wording.
  EXPECT_THROW(connect_toml(config.string(), store(), options(true)), Error);
  EXPECT_EQ(read_text(config), inline_text);
}

TEST_F(DoorConnectWrite, LinkedConfigIsWrittenAtItsTarget) {
  const fs::path target = root() / "real" / "mcp.json";
  write_text(target, "{}");
  // The app's usual path is a link here, as when settings are kept in another folder.
  const fs::path link = home() / ".cursor" / "mcp.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
  const ConnectResult result = connect(link.string(), store(), options(true));
  // The result names the file that was really written, so what is shown later points at the
  // target.
  EXPECT_EQ(result.config, target.string());
  // A move onto the link's own path would put a plain file in its place and leave the target
  // without the change.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(names_in(link.parent_path()), std::vector<std::string>{"mcp.json"});
  // The copy and its companion lie beside the target; the link's folder holds the link alone.
  EXPECT_EQ(names_in(target.parent_path(), "mcp.json.pelorin-backup-").size(), 2u);
}

TEST(DoorPrompt, OnlyYIsYes) {
  // Blanks are trimmed, including the carriage return of a Windows line end, and what is left must
  // be the one letter in either case.
  for (const std::string yes : {"y", "Y", " y ", "y\r"}) EXPECT_TRUE(prompt_yes(yes)) << yes;
  // An empty answer counts as no, so pressing Enter never writes.
  for (const std::string no : {"yes", "", "n", "yy"}) EXPECT_FALSE(prompt_yes(no)) << no;
}

}  // namespace
}  // namespace desktop::door_connect::testing
