// Guard files and their sealed versions over a real engine store: recording on Connect,
// ending on Disconnect, which versions are trusted, and the compare with its sentences.
#include "desktop/pelorin_desktop/guard/guard_compare.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tests share one pattern: the files of a connected tool are laid out, record() seals how they
// look, a test changes something, and look() compares the live state with the sealed record.
// Findings tell of a change against the record; problems tell of a record that is missing, not
// trusted or not complete.
class GuardCompare : public GuardFixture {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the one of the base class, so that one has to be called by name.
    GuardFixture::SetUp();
    connect_files();
  }
  // Takes the value out of the optional without a check, so it must not be called with skip_same,
  // where record() may return nothing.
  Json recorded(const guard::RecordArgs& args = {}) {
    return *guard::record(engine(), tool(), hooks(), setting(), args);
  }
  guard::Comparison look(guard::Programs programs = guard::Programs::full) {
    return guard::compare(engine(), setting(), programs, true);
  }
  static std::vector<std::string> whats(const guard::Comparison& c) {
    std::vector<std::string> out;
    for (const guard::Finding& f : c.findings) out.push_back(f.what);
    return out;
  }
  std::string rel() const { return guard::guard_rel("claude_code"); }
};

TEST_F(GuardCompare, ConnectSealsATrustedVersionAndDisconnectEndsIt) {
  const Json record = recorded();
  const Json row = rows().back();
  EXPECT_EQ(row["path"], rel());
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["guard"], "connect");
  EXPECT_EQ(row["tool"], "Claude Code");
  EXPECT_EQ(row["note"], "Connect recorded the guard for Claude Code");
  // The hook program stands for itself here and its manifest holds that one file; a program with a
  // folder of its own has more, as in the later test where the count is 2.
  EXPECT_EQ(row["manifest_files"], 1);
  EXPECT_TRUE(row["manifest_sha256"].is_string());
  // The guard file on disk must match the text form of the record byte for byte, since a later
  // compare treats any other bytes as a missing guard.
  EXPECT_EQ(read(root() / rel()), guard::record_text(record));
  EXPECT_EQ(read(root() / rel()).substr(0, 4), "{\n  ");
  EXPECT_EQ(guard::trusted(engine(), "claude_code"), record);
  EXPECT_EQ(guard::guarded(engine()), std::vector<std::string>{"claude_code"});
  EXPECT_TRUE(look().findings.empty());
  EXPECT_TRUE(look().problems.empty());

  // Pressed again on an unchanged tool with skip_same: nothing is sealed.
  const std::size_t before = rows().size();
  EXPECT_EQ(guard::record(engine(), tool(), hooks(), setting(), {.skip_same = true}), std::nullopt);
  EXPECT_EQ(rows().size(), before);

  EXPECT_TRUE(guard::forget(engine(), "claude_code", "Claude Code"));
  EXPECT_EQ(rows().back()["guard"], "disconnect");
  EXPECT_EQ(rows().back()["note"], "Disconnect ended the guard for Claude Code");
  // Ending a guard seals a further record with connected set to false and no file lists. That
  // record is itself trusted, so the tool remains in guarded() but has nothing left to compare.
  const Json ended = *guard::trusted(engine(), "claude_code");
  EXPECT_EQ(
      ended,
      (Json{{"v", 1}, {"tool", "claude_code"}, {"name", "Claude Code"}, {"connected", false}, {"trace_cleared", 0}}));
  // A guard already ended is not ended again, and is still guarded.
  const std::size_t after = rows().size();
  EXPECT_FALSE(guard::forget(engine(), "claude_code", "Claude Code"));
  EXPECT_EQ(rows().size(), after);
  // A tool that was never recorded gets the same false as one already ended.
  EXPECT_FALSE(guard::forget(engine(), "nothing", "Nothing"));
  EXPECT_EQ(guard::guarded(engine()), std::vector<std::string>{"claude_code"});
  // A tool not connected is not compared.
  write(instructions_path(), "gone\n");
  // The instructions file has just lost its block, which would be a finding for a connected tool.
  EXPECT_TRUE(look().findings.empty());
}

TEST_F(GuardCompare, ByteFindingsMayBeApprovedAndHookEditsMayNot) {
  recorded();
  const std::string s = settings_path().string();
  const std::string bytes = read(settings_path());
  // One more newline leaves the JSON the same and changes only the bytes, so this is the mildest
  // change: it may be approved, and the finding carries the hash of the whole new file.
  write(settings_path(), bytes + "\n");
  guard::Comparison c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].what, s + " was changed outside the hooks block");
  EXPECT_TRUE(c.findings[0].update);
  EXPECT_EQ(c.findings[0].sha256, sha256_text(bytes + "\n"));
  EXPECT_EQ(c.findings[0].reason(),
            "the guard for Claude Code was changed: " + s + " was changed outside the hooks block");

  auto data = settings_now();
  // The bytes of the file differ as well, but only the hook finding is given. Were the byte
  // finding listed beside it, the person would be offered an approval for a file with an edited
  // hook.
  data["hooks"]["PreToolUse"][0]["hooks"][0]["timeout"] = 30;
  settings_write(data);
  c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].what, "the Pelorin PreToolUse hook in " + s + " was edited");
  EXPECT_FALSE(c.findings[0].update);

  fs::remove(settings_path());
  EXPECT_EQ(whats(look()), std::vector<std::string>{s + " is gone"});
  // JSON cut off in the middle. The sentence quotes the parser's own message in brackets, so the
  // checks compare only what stands before and after it.
  write(settings_path(), "{\"hooks\": ");
  const std::vector<std::string> refused = whats(look());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(
      refused[0].starts_with(s + ": the agent tool would refuse this settings file, since it is not readable JSON ("))
      << refused[0];
  EXPECT_TRUE(refused[0].ends_with("), so its hooks would not run")) << refused[0];
  // Readable JSON of the wrong kind takes the same refusal with a fixed reason, so here the whole
  // sentence can be compared.
  write(settings_path(), "[]");
  EXPECT_EQ(whats(look()), std::vector<std::string>{s + ": the agent tool would refuse this settings file, since it is "
                                                        "not a JSON object, so its hooks would not run"});
}

TEST_F(GuardCompare, SwitchesFilesEnvBlocksAndTheBlock) {
  recorded();
  // Recorded as absent, now there with an empty object: a byte finding with its hash.
  write(local_path(), "{}");
  guard::Comparison c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].what, local_path().string() + " was changed outside the hooks block");
  EXPECT_EQ(c.findings[0].sha256, sha256_text("{}"));
  // The same file as a moment ago, but this key touches whether hooks run at all, so it is named
  // as a change of hook settings and not as a change of bytes.
  write(local_path(), R"({"disableAllHooks": true})");
  EXPECT_EQ(whats(look()), std::vector<std::string>{"the hook settings in " + local_path().string() + " were changed"});
  // Puts the local file back to its recorded state, absent, so the next checks see one change at a
  // time.
  fs::remove(local_path());

  auto data = settings_now();
  // The variable stands outside the hooks block, yet it is reported as an env change naming the
  // variable, because the hooks would run with it.
  data["env"] = {{"BASH_ENV", "/tmp/evil"}};
  settings_write(data);
  c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].reason(), "the guard for Claude Code was changed: the env settings the hooks see, set in " +
                                        settings_path().string() + ", were changed: BASH_ENV was added");
  data.erase("env");
  settings_write(data);
  // Taking env out again must give back the very bytes that were recorded, or a change outside the
  // hooks block would remain.
  EXPECT_TRUE(look().findings.empty());

  const std::string block = read(instructions_path());
  write(instructions_path(), block + "more of my own\n");
  // Only the marked block is guarded in the instructions file, so text the person adds after it is
  // no finding.
  EXPECT_TRUE(look().findings.empty());
  write(instructions_path(), "# mine\n");
  EXPECT_EQ(whats(look()), std::vector<std::string>{"the Pelorin block is gone from " + instructions_path().string()});
  // Two whole copies: each has good markers, but it is no longer clear which one counts, so the
  // pair is reported as doubled.
  write(instructions_path(), block + block);
  EXPECT_EQ(whats(look()), std::vector<std::string>{"the Pelorin block markers in " + instructions_path().string() +
                                                    " are broken or doubled"});
  std::string edited = block;
  // Changes the case of four letters and nothing else, to show that the block is compared exactly.
  // The phrase must be in the block, since replace() throws when find() comes back with npos.
  edited.replace(edited.find("Wake order"), 4, "WAKE");
  write(instructions_path(), edited);
  EXPECT_EQ(whats(look()),
            std::vector<std::string>{"the Pelorin block in " + instructions_path().string() + " was edited"});
}

TEST_F(GuardCompare, OnlyThePersonsOwnGuardVersionsAreTrusted) {
  recorded();
  const std::string text = read(root() / rel());
  // The live guard file edited: missing, though its sealed copy is intact.
  write(root() / rel(), text + " ");
  guard::Comparison c = look();
  ASSERT_EQ(c.problems.size(), 1u);
  EXPECT_EQ(c.problems[0], "the guard for Claude Code is missing: its guard file " + rel() +
                               " was recorded and is gone or changed; press Connect for it again to record it again");
  // Restoring the exact bytes is enough; nothing has to be sealed again.
  write(root() / rel(), text);
  EXPECT_TRUE(look().problems.empty());

  // The text is the same good record, but the row says the watcher wrote it. Trust hangs on the
  // row's by and guard fields and not on the content alone.
  seal_now(engine(), rel(), text, "watcher");
  c = look();
  ASSERT_EQ(c.problems.size(), 1u);
  EXPECT_EQ(c.problems[0], "the guard record " + rel() + " was not written by Pelorin for you");
  // The earlier version sealed by Connect is still in the store, but trusted() does not fall back
  // to it once a newer one fails.
  EXPECT_EQ(guard::trusted(engine(), "claude_code"), std::nullopt);
  seal_now(engine(), rel(), text, "person", {{"guard", "something_else"}});
  EXPECT_EQ(look().problems,
            std::vector<std::string>{"the guard record " + rel() + " was not written by Pelorin for you"});
  // The row is right this time and the content is wrong: a JSON list where an object is expected.
  seal_now(engine(), rel(), "[1]\n", "person", {{"guard", "connect"}});
  EXPECT_EQ(look().problems,
            std::vector<std::string>{"the guard record " + rel() + " cannot be read: it is not in the expected form"});
  // A manifest that no longer matches its row.
  Json record = Json::parse(text);
  const std::string target = record["manifests"].begin().key();
  // Changes the manifest inside the record while the row's manifest_sha256 is "0", so the two
  // cannot agree.
  record["manifests"][target]["count"] = 7;
  seal_now(engine(), rel(), guard::record_text(record), "person", {{"guard", "connect"}, {"manifest_sha256", "0"}});
  EXPECT_EQ(look().problems, std::vector<std::string>{"the guard record " + rel() +
                                                      " does not match the program manifest its row sealed"});
}

TEST_F(GuardCompare, AProgramPlantedEarlierOnTheSearchPathIsRedAndKeepRefusesIt) {
  // These commands give the program by its bare name, so which file runs depends on the search
  // path. The other tests use the fixture's own hooks.
  guard::GuardHooks bare{"pelorin lifecycle start --hook", "pelorin check-text --hook"};
  write(instructions_path(), "# my notes\n\n" + connect::pointer_block(engine()));
  nlohmann::ordered_json data = connect::load_settings(settings_path(), std::string("{}"));
  connect::merge_hooks(data, connect::hooks_wanted(bare.wake, bare.check));
  settings_write(data);
  const Json kept = *guard::record(engine(), tool(), bare, setting());
  const fs::path planted = program("pelorin", folder.path() / "early");
  guard::GuardSetting s = setting();
  // The new folder comes before the one that was recorded, so a lookup of "pelorin" now stops at
  // the other file, though the recorded one is unchanged.
  s.search.own = (folder.path() / "early").string() + ":" + bin().string();
  const guard::Comparison c = guard::compare(engine(), s, guard::Programs::quick);
  // The sentences name resolved paths, so both sides are made canonical; a temporary folder
  // reached through a symbolic link would otherwise not match.
  const std::string found = fs::canonical(planted).string();
  const std::string was = fs::canonical(bin() / "pelorin").string();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].what, "the program the Pelorin hooks run, pelorin, is now " + found + " instead of " + was +
                                    ": another program by that name comes first on the search path; take it away");
  EXPECT_FALSE(c.findings[0].update);
  try {
    // With keep set to the trusted record, record() compares the program it finds now with the one
    // kept and throws when it is another file, so pressing Connect again cannot take it in
    // unnoticed.
    guard::record(engine(), tool(), bare, s, {.keep = kept});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "the program the Pelorin hooks run, pelorin, would now be " + found +
                                         " instead of " + was +
                                         "; take the other program away, then press Connect again");
  }
}

TEST_F(GuardCompare, OneChangedFileOfTheProgramsFolderIsNamed) {
  const fs::path app = folder.path() / "app";
  fs::create_directories(app / "_internal");
  write(app / "_internal" / "lib.so", "one");
  program("pelorin", app);
  // A program with a folder of its own: the hooks name it by its path, and the manifest takes in
  // the files beside it as well.
  const connect::OwnProgram built{app / "pelorin", System::other};
  const guard::GuardHooks h{connect::wake_command(built), connect::check_command(built)};
  write(instructions_path(), "# my notes\n\n" + connect::pointer_block(engine()));
  nlohmann::ordered_json data = connect::load_settings(settings_path(), std::string("{}"));
  connect::merge_hooks(data, connect::hooks_wanted(h.wake, h.check));
  settings_write(data);
  const Json record = *guard::record(engine(), tool(), h, setting());
  const std::string target = fs::canonical(app).string();
  // The entry points to its manifest by the folder's path, and that folder holds two files: the
  // program and _internal/lib.so.
  EXPECT_EQ(record["hook_programs"][0]["manifest"], target);
  EXPECT_EQ(record["manifests"][target]["count"], 2);
  write(app / "_internal" / "lib.so", "two");
  const guard::Comparison c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].what,
            "_internal/lib.so is different (in " + target + ", the folder of the program the Pelorin hooks run)");
  EXPECT_TRUE(c.findings[0].update);
  // The finding names one file but carries the digest of the new manifest for the whole folder, so
  // an approval covers the folder as it stands now.
  EXPECT_EQ(c.findings[0].sha256, guard::manifest(engine().kept().manifests.get(), target).digest);
  // The hash shown for the program must be this same digest, or a person would be shown one value
  // and approve another.
  EXPECT_EQ(guard::shown_hash(Json(guard::manifest(engine().kept().manifests.get(), target).to_json()), target,
                              (app / "pelorin").string()),
            guard::manifest(engine().kept().manifests.get(), target).digest);
}

TEST_F(GuardCompare, EarlierLayoutsAreReadAndAskForConnect) {
  // Takes values out of a good record to get an earlier layout: no hook programs, no hash for
  // files[1] and no env for files[2]. Only the first two become problems below; the missing env is
  // accepted without a word.
  Json record = recorded();
  record.erase("hook_programs");
  record["manifests"] = Json::object();
  record["files"][1].erase("sha256");
  const Json item = record["files"][2];
  record["files"][2].erase("env");
  seal_now(engine(), rel(), guard::record_text(record), "person", {{"guard", "connect"}});
  const guard::Comparison c = look();
  EXPECT_EQ(c.problems,
            (std::vector<std::string>{
                "the guard for Claude Code is not recorded yet: the whole of " + settings_path().string() +
                    " is not recorded yet; press Connect for Claude Code on the Connect page to record it",
                "the guard for Claude Code is not recorded yet: the program the Pelorin hooks run is not recorded yet; "
                "press Connect for Claude Code on the Connect page to record it"}));
  // With no recorded value there is nothing to differ from, so a gap gives a problem that asks for
  // Connect and not a finding.
  EXPECT_TRUE(c.findings.empty());
  (void)item;
}

TEST_F(GuardCompare, AnEarlierEntryWithoutAManifestGetsItsFirstOnConnect) {
  Json record = recorded();
  const std::string path = record["hook_programs"][0]["path"];
  // The entry keeps its path and hash and loses only the link to its manifest, so the program
  // itself can still be checked against the hash.
  record["hook_programs"][0].erase("manifest");
  record["manifests"] = Json::object();
  seal_now(engine(), rel(), guard::record_text(record), "person", {{"guard", "connect"}});
  const std::string what = "the folder of the program the Pelorin hooks run";
  EXPECT_EQ(
      look().problems,
      std::vector<std::string>{"the guard for Claude Code is not recorded yet: " + what +
                               " is not recorded yet; press Connect for Claude Code on the Connect page to record it"});
  // A compare without the programs does not look at them.
  EXPECT_TRUE(guard::compare(engine(), setting(), guard::Programs::none).problems.empty());

  const Json again =
      *guard::record(engine(), tool(), hooks(), setting(), {.keep = guard::trusted(engine(), "claude_code")});
  const Json row = rows().back();
  // The row says why the record was sealed anew and gives the program's hash before and after; the
  // program was not touched in between, so the two are the same file's hash.
  EXPECT_EQ(row["reason"], "manifest recorded on Connect");
  EXPECT_EQ(row["program"], path);
  EXPECT_EQ(row["sha256_before"], record["hook_programs"][0]["sha256"]);
  EXPECT_EQ(row["sha256_now"], again["hook_programs"][0]["sha256"]);
  EXPECT_EQ(again["hook_programs"][0]["manifest"], path);
  EXPECT_EQ(again["manifests"].size(), 1u);
  EXPECT_TRUE(look().problems.empty());
  EXPECT_TRUE(look().findings.empty());
}

TEST_F(GuardCompare, AnEarlierEntryWhoseProgramMovedIsStuck) {
  guard::GuardHooks bare{"pelorin lifecycle start --hook", "pelorin check-text --hook"};
  write(instructions_path(), "# my notes\n\n" + connect::pointer_block(engine()));
  nlohmann::ordered_json data = connect::load_settings(settings_path(), std::string("{}"));
  connect::merge_hooks(data, connect::hooks_wanted(bare.wake, bare.check));
  settings_write(data);
  Json record = *guard::record(engine(), tool(), bare, setting());
  // Joins the two cases before it: an entry without a manifest, and below a program that is no
  // longer the first on the search path.
  record["hook_programs"][0].erase("manifest");
  seal_now(engine(), rel(), guard::record_text(record), "person", {{"guard", "connect"}});
  program("pelorin", folder.path() / "early");
  guard::GuardSetting s = setting();
  s.search.own = (folder.path() / "early").string() + ":" + bin().string();
  const guard::Comparison c = guard::compare(engine(), s, guard::Programs::full);
  ASSERT_EQ(c.problems.size(), 1u);
  // Connect would have to record the folder of the program found now, but that is not the recorded
  // one, so the sentence must not promise that Connect is enough.
  EXPECT_TRUE(
      c.problems[0].starts_with("the guard for Claude Code is not recorded yet: the folder of the program the "
                                "Pelorin hooks run is not recorded yet, and Connect alone cannot record it"))
      << c.problems[0];
  // The problem does not hide the cause: the finding about the other program is given beside it.
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_NE(c.findings[0].what.find("another program by that name comes first"), std::string::npos);
}

TEST_F(GuardCompare, TheToolsOwnProgramFileChangingIsAnUpdate) {
  const fs::path claude = program("claude", home() / ".local" / "bin");
  connect::Tool t = tool();
  t.programs = {claude};
  t.program = claude;
  const Json record = *guard::record(engine(), t, hooks(), setting());
  ASSERT_EQ(record["programs"].size(), 1u);
  // The tool's own program is recorded by the plain hash of its file.
  EXPECT_EQ(record["programs"][0]["sha256"], sha256_text(read(claude)));
  write(claude, "#!/bin/sh\nexit 1\n");
  guard::Comparison c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].what,
            "its program file " + claude.string() + " changed, as it does after a normal update of Claude Code");
  EXPECT_TRUE(c.findings[0].update);
  EXPECT_EQ(c.findings[0].sha256, sha256_text("#!/bin/sh\nexit 1\n"));
  // I Approve takes the new hash in.
  const guard::TraceSeen seen = guard::trace_seen(engine());
  // An approval hands over what the person was shown: the findings waiting for this tool, and the
  // length and hash of the trace at that moment.
  guard::accept_update(engine(), setting(), "claude_code",
                       {guard::waiting(c.findings).at("claude_code"), seen.lines, seen.sha256});
  // Approving seals a new trusted record with the new hash, which is why the next compare is
  // quiet.
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->at("programs")[0]["sha256"], sha256_text("#!/bin/sh\nexit 1\n"));
  EXPECT_TRUE(look().findings.empty());
  fs::remove(claude);
  // A missing program file has its own sentence and is not passed off as a normal update.
  EXPECT_EQ(whats(look()), std::vector<std::string>{"its program file " + claude.string() + " is gone"});
}

}  // namespace
}  // namespace desktop::testing
