// The tool frame: the door's folders and its two folder tests, the note name rule, a row's
// time, and the run that turns each kind of refusal into the refusal object (a store lock held
// by a second process included).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door_fixture.h"
#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/frame/app_store.h"
#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/tools/record_verify.h"

namespace door_testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(NoteRule, RefusesWhatIsNoNoteNameBeforeTheStoreIsTouched) {
  const std::string not_text = "namespace must be the name of a note, as non empty text";
  const std::string outside = "namespace must stay inside the engine folder: no absolute path and no '..'";
  struct Case {
    json value;
    std::string refusal;  // empty: passed on unchanged
  };
  // A taken name comes back as given: " x " keeps its spaces, though text of nothing but white
  // space is refused, the wide and no-break spaces included. Two dots count only as a whole part
  // of the path, so "a..b.md" passes and "x/.." does not. A backslash separates parts as a slash
  // does, and one at the start makes the path absolute.
  for (const Case& c : std::vector<Case>{
           {"todo.txt", ""},
           {"journal/2026-10-30.md", ""},
           {"a..b.md", ""},
           {"./x.md", ""},
           {" x ", ""},
           {"", not_text},
           {"   ", not_text},
           {"\t\n\u3000\u00a0", not_text},
           {5, not_text},
           {nullptr, not_text},
           {json::array({"a.md"}), not_text},
           {true, not_text},
           {"/etc/passwd", outside},
           {"\\x.md", outside},
           {"a/../b", outside},
           {"..", outside},
           {"a\\..\\b", outside},
           {"x/..", outside},
       }) {
    if (c.refusal.empty()) {
      EXPECT_EQ(door::note_name(c.value), c.value.get<std::string>());
      continue;
    }
    try {
      door::note_name(c.value);
      // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // cases still run.
      ADD_FAILURE() << c.value.dump() << " was taken";
    } catch (const door::Refusal& r) {
      EXPECT_EQ(std::string(r.what()), c.refusal) << c.value.dump();
      EXPECT_TRUE(r.fields().empty());
    }
  }
}

TEST(NoteRule, ANameLongerThanAnyTheStoreCanHoldIsRefusedWithoutRepeatingIt) {
  const std::string start =
      "namespace is longer than any note the store can hold: a note's name is at most 4096 bytes, each part of it at "
      "most 255 characters, and ";
  // Each turn of the loop adds 255 letters and a slash, 256 bytes, so sixteen turns reach 4096
  // exactly and the name ends in a slash.
  std::string longest;  // 4096 bytes in parts of 255 characters
  while (longest.size() + 256 <= 4096) longest += std::string(255, 'a') + "/";
  longest += std::string(4096 - longest.size(), 'b');
  ASSERT_EQ(longest.size(), 4096u);
  // This part is 510 bytes long and still taken, since parts are measured in characters and only
  // the whole name in bytes.
  std::string accents;  // 255 characters of two bytes each
  for (int i = 0; i < 255; ++i) accents += "\u00e9";
  struct Case {
    std::string name;
    std::string refusal;  // empty: taken
  };
  // The length of the whole is judged first: ten mebibytes of spaces are refused for their size
  // and not as blank text, and the slash with 5000 letters for its 5001 bytes, not for its start
  // or its long part. A backslash ends a part here too, so "a\" before 256 letters counts 256 and
  // not 258.
  for (const Case& c : std::vector<Case>{
           {longest, ""},
           {accents, ""},
           {"x/" + accents, ""},
           {longest + "b", start + "this one is 4097 bytes"},
           {std::string(256, 'x'), start + "one part of this one is 256 characters"},
           {"a/" + std::string(300, 'x') + "/b", start + "one part of this one is 300 characters"},
           {"a\\" + std::string(256, 'x'), start + "one part of this one is 256 characters"},
           {accents + "\u00e9", start + "one part of this one is 256 characters"},
           {std::string(10 * 1024 * 1024, ' '), start + "this one is 10485760 bytes"},
           {"/" + std::string(5000, 'x'), start + "this one is 5001 bytes"},
       }) {
    if (c.refusal.empty()) {
      EXPECT_EQ(door::note_name(c.name), c.name);
      continue;
    }
    try {
      door::note_name(c.name);
      ADD_FAILURE() << c.name.size() << " bytes were taken";
    } catch (const door::Refusal& r) {
      EXPECT_EQ(r.sentence(), c.refusal);
      EXPECT_TRUE(r.fields().empty());
    }
  }
}

TEST(NoteRule, ARowsTimeIsItsTsElseTimeElseAt) {
  EXPECT_EQ(door::sealed_at(json{{"ts", "t"}, {"time", "x"}}), "t");
  // The order in which the keys are tried decides, not their order in the row.
  EXPECT_EQ(door::sealed_at(json{{"at", "a"}, {"time", "x"}}), "x");
  EXPECT_EQ(door::sealed_at(json{{"at", "a"}}), "a");
  // A row with none of the three keys, or a value that is no object, gives null and throws
  // nothing.
  EXPECT_EQ(door::sealed_at(json{{"path", "p"}}), nullptr);
  EXPECT_EQ(door::sealed_at(json::array({1})), nullptr);
}

TEST(RunFrame, EachKindOfRefusalBecomesTheRefusalObject) {
  // The ordered type keeps the keys as they were put in, so the dump below also fixes their order:
  // the refusal's own fields follow the reason.
  const ordered_json fields = ordered_json{{"field", "namespace"}, {"note", "a.md"}};
  const ordered_json refused = door::run_tool("record_x", [&]() -> ordered_json { throw door::Refusal("no", fields); });
  EXPECT_EQ(refused.dump(),
            R"({"refused":true,"status":"refused","tool":"record_x","reason":"no","field":"namespace","note":"a.md"})");
  // A refusal by the library gets a prefix that tells it from the door's own, whose sentence
  // stands alone.
  EXPECT_EQ(door::run_tool("t", []() -> ordered_json { throw seal::Refused("note path must be relative"); })["reason"],
            "the engine refused: note path must be relative");
  EXPECT_EQ(door::run_tool(
                "t", []() -> ordered_json { throw seal::LockTimeout("could not lock x", std::nullopt); })["reason"],
            "the store's lock stayed held: could not lock x");
  EXPECT_EQ(door::run_tool("t", [] { return ordered_json{{"fine", true}}; }), (ordered_json{{"fine", true}}));
  // A sentence holding a NUL, as one naming what a caller gave may, reaches the agent whole;
  // the library's sentence is shown with what does not print escaped.
  using namespace std::string_literals;
  EXPECT_EQ(door::run_tool("t",
                           []() -> ordered_json {
                             // The s suffix builds the string from the literal's full length;
                             // without it the text would end at the NUL and the case would test
                             // nothing.
                             throw seal::Refused(
                                 "abc\0def.txt: not a note path every system can hold: the part "
                                 "'abc\\x00def.txt' holds '\\x00'"s);
                           })["reason"],
            "the engine refused: abc\\x00def.txt: not a note path every system can hold: the part 'abc\\x00def.txt' "
            "holds '\\x00'");
  EXPECT_EQ(door::run_tool("t", []() -> ordered_json { throw seal::LockTimeout("x\0y"s, std::nullopt); })["reason"],
            "the store's lock stayed held: x\\x00y");
  // The door's own sentence is passed on with the NUL as it is, unlike the library's sentences
  // above.
  EXPECT_EQ(door::run_tool("t", []() -> ordered_json { throw door::Refusal("a\0b"s); })["reason"], "a\0b"s);
  // Errors that are not refusals go through the frame to its caller, the library's own OsError
  // among them, so a failing disk is not reported as a refusal.
  EXPECT_THROW(door::run_tool("t", []() -> ordered_json { throw std::runtime_error("disk"); }), std::runtime_error);
  EXPECT_THROW(door::run_tool("t", []() -> ordered_json { throw seal::OsError({}, "disk"); }), seal::OsError);
}

class FrameTest : public DoorFixture {};

TEST_F(FrameTest, FoldersAreWorkedOutFromTheRealStoreFolder) {
  fs::create_directories(root());
  fs::create_directories(engine() / "elsewhere");
  fs::create_directory_symlink(root(), engine() / "elsewhere" / "link");
  // The door is opened through the link. Folders worked out from the path as given would lie in
  // "elsewhere", beside the link and not beside the store.
  const door::Door door(engine() / "elsewhere" / "link", settings());
  EXPECT_EQ(door.store_folder(), root());
  EXPECT_EQ(door.pins_folder(), engine() / "pins");
  EXPECT_EQ(door.receipts_folder(), engine() / "receipts");
  EXPECT_EQ(door.copied_pins_folder(), engine() / "pins_copied");
  EXPECT_EQ(door.store_pins(), root() / "pins");
  EXPECT_TRUE(door.inside_store(root()));
  // The path need not exist to be judged inside.
  EXPECT_TRUE(door.inside_store(root() / "pins" / "deeper"));
  EXPECT_FALSE(door.inside_store(engine() / "pins"));
  // This name begins with the same text as the store's, so a plain comparison of strings would
  // wrongly take it as inside.
  EXPECT_FALSE(door.inside_store(engine() / "store-not"));
  fs::create_directories(root() / "notes");
  // The link lies outside the store but leads into it, so the answer must come from the resolved
  // path.
  fs::create_directory_symlink(root() / "notes", engine() / "into-store");
  EXPECT_TRUE(door.inside_store(engine() / "into-store"));

  // The empty last part leaves a slash at the end of the setting. It has to be dropped before
  // "_copied" is added, since a path ending in a slash has no last name to add to.
  pins_setting = engine() / "kept" / "mine" / "";
  const door::Door named(root(), settings());
  EXPECT_EQ(named.pins_folder(), engine() / "kept" / "mine");
  EXPECT_EQ(named.copied_pins_folder(), engine() / "kept" / "mine_copied");

  // A folder that is missing and a plain file in its place give the same kind of error and the
  // same sentence.
  for (const fs::path& missing : {engine() / "none", engine() / "file"}) {
    if (missing.filename() == "file") write_file(missing, "x");
    try {
      door::Door(missing, settings());
      ADD_FAILURE() << missing;
    } catch (const door::Error& e) {
      EXPECT_EQ(e.kind(), door::ErrorKind::not_a_folder);
      EXPECT_EQ(std::string(e.what()), "the engine folder must be an existing folder: " + missing.string());
    }
  }
}

TEST_F(FrameTest, TheAppsOwnStoreIsASealedFolderBesideAPlainEngineJson) {
  struct Case {
    std::string folder;
    bool engine_json_file;
    bool app;
  };
  // The folder's name is compared without regard to case, and by Unicode folding: the bytes c5 bf
  // are the long s, which folds to a plain s. That literal is split in two because a hex escape
  // takes in all hex digits after it, so the "ea" of "ealed" would become part of the escape.
  for (const Case& c : std::vector<Case>{{"sealed", true, true},
                                         {"SEALED", true, true},
                                         {"Sealed", true, true},
                                         {"sealed", false, false},
                                         {"sealed2", true, false},
                                         {"\xc5\xbf"
                                          "ealed",
                                          true, true}}) {
    const fs::path home = engine() / ("case-" + c.folder + (c.engine_json_file ? "-json" : "-none"));
    fs::create_directories(home / c.folder);
    // Where the case wants no file, a folder of that name is made, so the name being there is
    // shown not to be enough.
    if (c.engine_json_file)
      write_file(home / "engine.json", "{}");
    else
      fs::create_directories(home / "engine.json");
    EXPECT_EQ(door::Door(home / c.folder, settings()).is_app_store(), c.app) << c.folder;
  }
  // Another way to the same folder passes too: a link named otherwise that leads to it.
  fs::create_directories(engine() / "app" / "sealed");
  write_file(engine() / "app" / "engine.json", "{}");
  // The link's own name is not "sealed" and no engine.json is beside it, so only the folder it
  // leads to can make this the app's store.
  fs::create_directory_symlink(engine() / "app" / "sealed", engine() / "door-store");
  const door::Door through(engine() / "door-store", settings());
  EXPECT_TRUE(through.is_app_store());
  try {
    door::refuse_writes_on_app_store(through);
    ADD_FAILURE();
  } catch (const door::Refusal& r) {
    EXPECT_EQ(std::string(r.what()), door::APP_STORE_WRITES);
  }
  // On a plain store the same call returns without throwing.
  EXPECT_NO_THROW(door::refuse_writes_on_app_store(make_door()));
}

TEST_F(FrameTest, AStoreLockHeldByAnotherProcessPastTheWaitIsARefusal) {
  write("a.md", "one");
  // The child uses "up" to say that it holds the lock, and the parent uses "down" to tell it to
  // let go.
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave by _exit: returning from here would run the rest of the tests a second
  // time and the fixture's clean-up, which removes the folder the parent still uses.
  if (child == 0) {
    int code = 0;
    try {
      seal::Store held(root());
      // The hold lasts to the end of this block, so the child keeps the lock while its read waits
      // for the parent's byte.
      const seal::Store::Hold hold = held.locked();
      char c = 'r';
      (void)!::write(up[1], &c, 1);
      (void)!::read(down[0], &c, 1);
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  char c = 0;
  // Waiting for the byte makes sure the lock is taken before the door tries for it; otherwise the
  // door could get there first and the test would fail by chance.
  ASSERT_EQ(::read(up[0], &c, 1), 1);
  door::DoorSettings quick = settings();
  // A short wait lets the door give up soon, while the child holds on until it is told.
  quick.lock_timeout = 0.3;
  const door::Door door(root(), quick);
  // The tool itself turns the timeout into the refusal object, so nothing is thrown here.
  const ordered_json answer = door::record_verify(door, json::object());
  EXPECT_EQ(answer["refused"], true) << answer.dump();
  const std::string reason = answer["reason"];
  EXPECT_EQ(reason.rfind("the store's lock stayed held: could not lock ", 0), 0u) << reason;
  // The reason names the process that holds the lock, which is the child and not this one.
  EXPECT_NE(reason.find("process " + std::to_string(child)), std::string::npos) << reason;
  (void)!::write(down[1], &c, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit code of 0 shows that the child took the lock and let it go without an exception.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {up[0], up[1], down[0], down[1]}) ::close(fd);
}

}  // namespace
}  // namespace door_testing
