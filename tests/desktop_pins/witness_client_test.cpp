// Running the witness client: small scripts stand in for clients that hang, leave a grandchild
// holding the output, print nothing, or change on disk; the built client answers its real help,
// keygen and key-id. Every run of the desktop program's table is checked as its exact word list,
// and what a run said is read as the pin reads it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/witness_client/client_output.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"
#include "desktop/pelorin_desktop/witness_client/client_version.h"
#include "desktop/pelorin_desktop/witness_client/make_key.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pins;
using Clock = std::chrono::steady_clock;

// Each test starts real processes from scripts it writes itself. GoogleTest builds a new fixture
// object for every test, so scripts, pid files and counters under top are not shared between
// tests.
class ClientRuns : public ::testing::Test {
 protected:
  // A shell script at top/name, made runnable.
  fs::path script(const std::string& name, const std::string& body) {
    // Scripts go into bin under top, the folder that a later test names as its search path to find
    // one by a bare word. Writing the same name again puts a new client at the same path, which
    // the help look tests rely on.
    const fs::path path = top.path() / "bin" / name;
    write_file(path, "#!/bin/sh\n" + body);
    // This replaces the whole mode. Without the owner's run bit the start would fail with
    // "Permission denied", as the plain.txt case below shows.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return path;
  }
  // Whether a process has ended (gone, or a zombie no one reaped yet), looked at for a while.
  static bool ends(pid_t pid) {
    // At most 500 looks with 10 ms between them, so a process that keeps running is reported after
    // about five seconds.
    for (int i = 0; i < 500; ++i) {
      const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
      // The process name stands in parentheses and may hold spaces or a parenthesis of its own, so
      // the last one is searched for. The state letter follows it after one space: in "42 (sleep)
      // Z 1" it is two places past the parenthesis. An empty text counts as a process that is
      // gone.
      const std::size_t close = stat.rfind(')');
      if (stat.empty() || close == std::string::npos || stat.substr(close + 2, 1) == "Z") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The sentence a call fails with, and the error's kind of pin error.
  template <class F>
  std::string failure(F&& f) {
    // Only a PinError is turned into text; an error of another type leaves the helper and fails
    // the test. A call that does not fail gives the empty string, which matches none of the
    // sentences the tests expect.
    try {
      f();
    } catch (const PinError& e) {
      EXPECT_EQ(e.step(), "send");
      return e.what();
    }
    return "";
  }

  TopFolder top;
  desktop::guard::SearchSetting search = tester_search();
};

TEST_F(ClientRuns, AClientPastItsLimitEndsInTimedOutWithTheLimitInItsSentence) {
  // The script would run for 30 seconds against a limit of half a second, so only the limit can
  // end the run early.
  const fs::path sleeper = script("sleeper", "sleep 30\n");
  const auto began = Clock::now();
  try {
    run_client({sleeper.string()}, {}, 0.5, search);
    ADD_FAILURE() << "the sleeper was not stopped";
  } catch (const PinTimedOut& e) {
    EXPECT_STREQ(e.what(), "the witness client did not finish within 0.5 seconds");
    EXPECT_EQ(e.step(), "send");
  }
  // The bound is loose for a busy computer but still below the script's 30 seconds, so a run that
  // merely waited for the sleeper to finish would fail here.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));
  // The number inside the sentence: a whole value has no decimal point, a fraction keeps only the
  // digits it needs, and 1/3 is cut at six decimals.
  EXPECT_EQ(seconds_text(15), "15");
  EXPECT_EQ(seconds_text(PIN_WAIT_SECONDS), "15");
  EXPECT_EQ(seconds_text(2.25), "2.25");
  EXPECT_EQ(seconds_text(1.0 / 3), "0.333333");
}

TEST_F(ClientRuns, ALauncherWhoseGrandchildHoldsTheOutputIsStoppedWholeAtTheLimit) {
  // The launcher ends at once; what it started holds both streams and would run on.
  const fs::path pid_file = top.path() / "grandchild.pid";
  // The sleep inherits the shell's output streams, so they stay open after the shell has ended. $!
  // is the sleep's process id, written to the file so the test can look for that process
  // afterwards.
  const fs::path launcher = script("launcher", "sleep 30 &\necho $! > '" + pid_file.string() + "'\necho started\n");
  const auto began = Clock::now();
  // The launcher itself finishes well inside the second, yet the run must end as timed out: the
  // end of the first process is not the end of the run while its output is still held.
  EXPECT_THROW(run_client({launcher.string()}, {}, 1, search), PinTimedOut);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));
  const pid_t grandchild = std::stoi(read_file(pid_file));
  EXPECT_TRUE(ends(grandchild)) << "the grandchild still runs";

  // One that leaves the launcher's session keeps the streams open past the stop: the run still
  // returns at its limit.
  const fs::path away_file = top.path() / "away.pid";
  // A background job of a shell without job control shares the shell's process group, so setsid
  // can open the new session without forking and $! stays the sleep's own id. The wait keeps the
  // shell itself alive until the limit.
  const fs::path leaver = script("leaver", "setsid sleep 30 &\necho $! > '" + away_file.string() + "'\nwait\n");
  const auto again = Clock::now();
  EXPECT_THROW(run_client({leaver.string()}, {}, 1, search), PinTimedOut);
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(20));
  // Having left the session, this sleep is not expected to end with the launcher, so the test ends
  // it here instead of leaving it to run out its 30 seconds.
  const pid_t away = std::stoi(read_file(away_file));
  ::kill(away, SIGKILL);
}

TEST_F(ClientRuns, TheChildReadsTheNullDeviceLeadsItsOwnSessionAndGetsItsWordsUnchanged) {
  const fs::path seen = top.path() / "seen";
  // The script writes each word on a line of its own, then where its standard input points, then
  // its own process line. $$ is the shell that run_client started, whereas /proc/self inside cat
  // would describe cat.
  const fs::path recorder = script("recorder", "for w in \"$@\"; do printf '%s\\n' \"$w\"; done > '" + seen.string() +
                                                   "/words'\nreadlink /proc/self/fd/0 > '" + seen.string() +
                                                   "/input'\ncat /proc/$$/stat > '" + seen.string() + "/stat'\n");
  // The folder has to be there before the run, because a shell redirection creates a file but not
  // its folder.
  fs::create_directories(seen);
  // Each word would come out differently if a shell read it on the way: the space and the
  // semicolon would split words, $HOME would be expanded, the quotes removed and the empty word
  // dropped.
  const Words arguments = {"pin", "--to=https://w.example/a b", "$HOME", "a;b", "'q'", ""};
  const ClientRun run = run_client({recorder.string(), "--first"}, arguments, 10, search);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The run reports the full word list it used: the words of the command first, here with a
  // "--first" of its own, then the arguments.
  EXPECT_EQ(run.command,
            (Words{recorder.string(), "--first", "pin", "--to=https://w.example/a b", "$HOME", "a;b", "'q'", ""}));
  // The last newline but one ends the 'q' line, and the final one is the empty word's own line,
  // which proves that it arrived.
  EXPECT_EQ(read_file(seen / "words"), "--first\npin\n--to=https://w.example/a b\n$HOME\na;b\n'q'\n\n");
  EXPECT_EQ(read_file(seen / "input"), "/dev/null\n");
  // pid (name) state ppid group session: the child leads a session and a group of its own.
  std::istringstream stat(read_file(seen / "stat"));
  // Splitting at spaces is enough here because the script's name, recorder, has none. A process
  // whose session id equals its own id is the leader of that session, and the same holds for the
  // group.
  std::string pid, name, state, parent, group, session;
  stat >> pid >> name >> state >> parent >> group >> session;
  EXPECT_EQ(group, pid);
  EXPECT_EQ(session, pid);
}

TEST_F(ClientRuns, AProgramNotThereOrNotRunnableIsSaidSo) {
  EXPECT_EQ(failure([&] { run_client({"pelorin-witness-nowhere"}, {"pin"}, 5, search); }),
            "the witness client pelorin-witness-nowhere was not found on this computer");
  const std::string missing = (top.path() / "gone" / "pelorin-witness").string();
  EXPECT_EQ(failure([&] { run_client({missing}, {}, 5, search); }),
            "the witness client " + missing + " was not found on this computer");
  // This file exists but has no run permission, so it is not reported as missing; the sentence
  // carries the system's own reason for the failed start.
  const fs::path plain = top.path() / "plain.txt";
  write_file(plain, "not a program\n");
  EXPECT_EQ(failure([&] { run_client({plain.string()}, {}, 5, search); }),
            "the witness client could not be started: Permission denied");
  // A bare word is found on the search path the program was started with.
  script("found-client", "echo found\n");
  // A copy is changed, so the fixture's own search setting stays as it was.
  desktop::guard::SearchSetting here = search;
  here.own = (top.path() / "bin").string();
  EXPECT_EQ(run_client({"found-client"}, {}, 10, here).out, "found\n");
}

TEST_F(ClientRuns, WhatTheClientSaidIsReadAsThePinReadsIt) {
  // With nothing printed on either stream, the exit code is all there is to tell, and both readers
  // fall back to the same sentence.
  const fs::path quiet = script("quiet", "exit 1\n");
  const ClientRun nothing = run_client({quiet.string()}, {}, 10, search);
  EXPECT_EQ(nothing.exit_code, 1);
  EXPECT_EQ(said(nothing), "it stopped with exit code 1");
  EXPECT_EQ(detail(nothing), "it stopped with exit code 1");

  // The octal \377 makes printf write the single byte 0xFF, which is never valid in UTF-8. It has
  // to come back as the replacement character, whose three bytes are EF BF BD.
  const fs::path refused = script("refused",
                                  "echo 'refused by the witness: status 409: field head: the head does not grow'\n"
                                  "echo '  the witness already holds a later pin of this record  '\n"
                                  "printf 'bad \\377 byte\\n' >&2\nexit 1\n");
  const ClientRun run = run_client({refused.string()}, {}, 10, search);
  // Lines of standard output come before those of the error stream, each with the spaces at its
  // ends removed.
  EXPECT_EQ(said_lines(run), (Words{"refused by the witness: status 409: field head: the head does not grow",
                                    "the witness already holds a later pin of this record", "bad \xef\xbf\xbd byte"}));
  EXPECT_EQ(said(run), "refused by the witness: status 409: field head: the head does not grow");
  // The detail joins the refusal line and the last line said with " / "; the line between them is
  // left out.
  EXPECT_EQ(detail(run),
            "refused by the witness: status 409: field head: the head does not grow / bad \xef\xbf\xbd byte");
  EXPECT_FALSE(too_old(run));
  EXPECT_FALSE(key_refused(run));
}

TEST(ClientSaid, TheLinesOfARunAsATable) {
  // Builds a finished run by hand, so the readers are tested without starting a process. The exit
  // code is 1 unless a case gives another.
  const auto run = [](const std::string& out, const std::string& err, int code = 1) {
    return ClientRun{{"pw"}, code, out, err};
  };
  // CR LF, U+2028 and the vertical tab all end a line, and blank lines are dropped. The literal is
  // split after \x0b because a hex escape takes every hex digit that follows, so a "d" right
  // behind it would become part of the escape.
  EXPECT_EQ(said_lines(run("a\r\nb\u2028c\x0b"
                           "d\n\n  \n",
                           "  e  ")),
            (Words{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(said(run("", "", 3)), "it stopped with exit code 3");
  // A long line is cut to 300 characters.
  EXPECT_EQ(said(run(std::string(400, 'x'), "")), std::string(300, 'x'));
  // The last refusal line wins over an earlier one and also over a plain line printed after it.
  EXPECT_EQ(said(run("refused by the witness: a\nplain\nrefused by the witness: b\nplain b", "")),
            "refused by the witness: b");
  // When the refusal is also the last line, it is given once, without the " / " part.
  EXPECT_EQ(detail(run("refused by the witness: b", "")), "refused by the witness: b");

  // The field name must match in its exact case, and the status must be a number in the 400s: 426
  // and 400 count, while 500 and "4x6" do not.
  const std::string old = "refused by the witness: status 426: field Client-Version: below the floor";
  EXPECT_TRUE(too_old(run("", old)));
  EXPECT_TRUE(too_old(run("refused by the witness: status 400: field Client-Version: x", "")));
  EXPECT_FALSE(too_old(run("refused by the witness: status 4x6: field Client-Version: x", "")));
  EXPECT_FALSE(too_old(run("refused by the witness: status 500: field Client-Version: x", "")));
  EXPECT_FALSE(too_old(run("refused by the witness: status 426: field client-version: x", "")));

  // The whole sentence has to match once the spaces around it are removed; one added full stop, or
  // another reason for the same field and status, is a no.
  const std::string held =
      "refused by the witness: status 422: field key_id: this namespace belongs to another pinner's key";
  EXPECT_TRUE(key_refused(run("", "  " + held + "  \n")));
  EXPECT_FALSE(key_refused(run(held + ".", "")));
  EXPECT_FALSE(key_refused(run("refused by the witness: status 422: field key_id: another reason", "")));
}

// ---- the help look ----

TEST_F(ClientRuns, TheRealClientTakesTheVersionAndTheAnswerIsRemembered) {
  HelpAnswers answers;
  EXPECT_TRUE(takes_client_version({WITNESS_PROGRAM}, answers, search));
  EXPECT_EQ(client_version(), "pelorin-desktop/0.1.5");
}

TEST_F(ClientRuns, AClientWithoutTheOptionIsAskedOnceUntilItChangesOnDisk) {
  // The script adds a line to this file at each run, so its content tells how often the client was
  // really asked and how often the remembered answer was used.
  const fs::path count = top.path() / "looks";
  const std::string counting = "echo look >> '" + count.string() + "'\n";
  const fs::path client = script("old-client", counting + "echo 'usage: pw pin --head HEAD'\n");
  HelpAnswers answers;
  EXPECT_FALSE(takes_client_version({client.string()}, answers, search));
  EXPECT_FALSE(takes_client_version({client.string()}, answers, search));
  EXPECT_EQ(read_file(count), "look\n");
  // Replaced by one of another size: asked again, and this one takes the version.
  script("old-client", counting + "echo 'usage: pw pin [--client-version CLIENT_VERSION]'\n");
  EXPECT_TRUE(takes_client_version({client.string()}, answers, search));
  EXPECT_TRUE(takes_client_version({client.string()}, answers, search));
  EXPECT_EQ(read_file(count), "look\nlook\n");
  // Rewritten with the same size but another time.
  const auto before = fs::last_write_time(client);
  // An underscore takes the place of the "n", so the usage no longer names the option while the
  // file keeps its exact size.
  script("old-client", counting + "echo 'usage: pw pin [--client-versio_ CLIENT_VERSION]'\n");
  // The time is set by hand because a rewrite this soon could carry the same time as the file
  // before it, and then nothing would tell the two apart.
  fs::last_write_time(client, before + std::chrono::seconds(5));
  EXPECT_FALSE(takes_client_version({client.string()}, answers, search));
  EXPECT_EQ(read_file(count), "look\nlook\nlook\n");
  // A help that names the option but fails is a no.
  const fs::path failing = script("failing-client", "echo --client-version\nexit 2\n");
  EXPECT_FALSE(takes_client_version({failing.string()}, answers, search));
}

TEST_F(ClientRuns, AHelpLookThatRanOutOfTimeOrCouldNotStartIsAskedAgain) {
  // The client hangs while the flag file is there and answers at once after: the same file on
  // disk both times, so only a look that was not remembered can give the second answer, however
  // long the first run took to start.
  const fs::path flag = top.path() / "hang";
  write_file(flag, "");
  const fs::path slow =
      script("slow-client", "if [ -e '" + flag.string() + "' ]; then sleep 30; fi\necho --client-version\n");
  HelpAnswers answers;
  EXPECT_FALSE(takes_client_version({slow.string()}, answers, search, 0.3));
  fs::remove(flag);
  EXPECT_TRUE(takes_client_version({slow.string()}, answers, search));
  // A client that cannot be started is a plain no here, although run_client throws for the same
  // name.
  EXPECT_FALSE(takes_client_version({"pelorin-witness-nowhere"}, answers, search, 0.3));
}

// ---- the key the Witness card makes ----

class CardKey : public PinsFixture {};

TEST_F(CardKey, TheClientMakesTheKeyOutsideTheEngineFolderAndItsLineIsShown) {
  const fs::path made = top.path() / "owner" / "second.key";
  const std::string line = make_key(engine, Words{WITNESS_PROGRAM}, made.string(), search);
  EXPECT_TRUE(fs::exists(made));
  // rfind with position 0 tests only the start of the line. The prefix is seven characters long,
  // so substr(7) below is the bare key id.
  ASSERT_EQ(line.rfind("key_id ", 0), 0u) << line;
  // The key id line keygen prints, and key-id's JSON line, name the same key.
  const ClientRun id = run_client(client, key_id_arguments(made.string()), CLIENT_SECONDS, search);
  EXPECT_EQ(key_id_line(id.out), line.substr(7));
  // A carriage return before the newline is accepted as part of the line's end.
  EXPECT_EQ(keygen_key_id("created a key\n" + line + "\r\n"), line.substr(7));
}

TEST_F(CardKey, EachRefusalBeforeAndAfterTheRun) {
  // Gives the sentence of a refusal and checks its kind; an empty string means that make_key went
  // through, which no case below expects.
  const auto refusal = [&](const Json& command, const std::string& path) {
    try {
      make_key(engine, command, path, search);
    } catch (const desktop::Error& e) {
      EXPECT_EQ(e.kind(), desktop::ErrorKind::refused);
      return std::string(e.what());
    }
    return std::string();
  };
  const std::string outside = (top.path() / "owner" / "new.key").string();
  EXPECT_EQ(refusal("", outside), "the witness client command is empty");
  // A relative path and a path inside the engine folder are turned down with the same sentence.
  EXPECT_EQ(refusal(Words{WITNESS_PROGRAM}, "new.key"), std::string(KEY_PATH_RULE));
  EXPECT_EQ(refusal(Words{WITNESS_PROGRAM}, (engine.root() / "keys" / "new.key").string()), std::string(KEY_PATH_RULE));
  EXPECT_EQ(refusal(Words{WITNESS_PROGRAM}, key.string()),
            "there is already a file at " + key.string() + "; use it as the key, or pick a new name");
  EXPECT_EQ(refusal(Words{"pelorin-witness-nowhere"}, outside),
            "the witness client pelorin-witness-nowhere was not found on this computer");
  const fs::path broken = top.path() / "broken-client";
  write_file(broken, "#!/bin/sh\necho 'could not write the key: the disk is full' >&2\nexit 1\n");
  fs::permissions(broken, fs::perms::owner_all);
  EXPECT_EQ(refusal(Words{broken.string()}, outside),
            "the witness client did not make the key: could not write the key: the disk is full");
  const fs::path idle = top.path() / "idle-client";
  // This client ends with code 0 and prints a key_id line but writes no file, so a good exit code
  // alone does not count as a key made.
  write_file(idle, "#!/bin/sh\necho 'key_id 0000'\n");
  fs::permissions(idle, fs::perms::owner_all);
  EXPECT_EQ(refusal(Words{idle.string()}, outside), "the witness client did not make the key: key_id 0000");
  // Checked after all the cases: none of the refusals left a file at the path asked for.
  EXPECT_FALSE(fs::exists(outside));
}

// ---- every run's words ----

TEST(ClientArguments, EveryRunOfTheTableWordForWord) {
  const fs::path head = "/e/pins/pin-1.head.json";
  const fs::path receipts = "/e/receipts";
  const std::string id(64, 'a');
  // Here every option is joined to its value with "=", while the typed form further down passes
  // option and value as two words. The lists are compared whole, so the order counts as well.
  EXPECT_EQ(
      builtin_pin_arguments(head, "pelorin-0123456789abcdef", "/k/owner.key", "https://w.example", receipts, id),
      (Words{"pin", "--head=/e/pins/pin-1.head.json", "--namespace=pelorin-0123456789abcdef", "--key=/k/owner.key",
             "--to=https://w.example", "--receipts=/e/receipts", "--witness-key-id=" + id}));
  // The pack key and the version are optional and are added at the end, after the words that are
  // always there.
  EXPECT_EQ(builtin_pin_arguments(head, "n", "/k", "https://w", receipts, id, fs::path("/a/pack.key"),
                                  std::string("pelorin-desktop/0.1.5")),
            (Words{"pin", "--head=/e/pins/pin-1.head.json", "--namespace=n", "--key=/k", "--to=https://w",
                   "--receipts=/e/receipts", "--witness-key-id=" + id, "--pin-key-file=/a/pack.key",
                   "--client-version=pelorin-desktop/0.1.5"}));
  EXPECT_EQ(typed_pin_arguments(head, "n", "/k", "http://w:8", receipts),
            (Words{"pin", "--head", "/e/pins/pin-1.head.json", "--namespace", "n", "--key", "/k", "--to", "http://w:8",
                   "--receipts", "/e/receipts"}));
  EXPECT_EQ(help_arguments(), (Words{"pin", "--help"}));
  EXPECT_EQ(read_back_arguments(head, "n", "https://w", receipts),
            (Words{"verify", "--head=/e/pins/pin-1.head.json", "--namespace=n", "--from=https://w",
                   "--receipts=/e/receipts", "--json"}));
  // The owner goes in before --json, which stays the last word.
  EXPECT_EQ(read_back_arguments(head, "n", "https://w", receipts, std::string(id)),
            (Words{"verify", "--head=/e/pins/pin-1.head.json", "--namespace=n", "--from=https://w",
                   "--receipts=/e/receipts", "--owner=" + id, "--json"}));
  EXPECT_EQ(card_keygen_arguments("/k/new.key"), (Words{"keygen", "--key", "/k/new.key"}));
  EXPECT_EQ(switch_keygen_arguments("/k/new.key"), (Words{"keygen", "--key=/k/new.key"}));
  EXPECT_EQ(key_id_arguments("/k/o.key"), (Words{"key-id", "--key", "/k/o.key", "--json"}));
  EXPECT_EQ(pins_list_arguments("/k/o.key", "https://w", id),
            (Words{"pins", "--key", "/k/o.key", "--to", "https://w", "--witness-key-id", id, "--json"}));
  EXPECT_EQ(check_across_arguments("/t/head.json", "n", "https://w2", "/l/WITNESSES.json", receipts),
            (Words{"verify", "--head", "/t/head.json", "--namespace", "n", "--from", "https://w2", "--witnesses",
                   "/l/WITNESSES.json", "--receipts", "/e/receipts", "--json"}));
  // Word 8 is the value after --witnesses. A relative list path is made absolute, so it does not
  // depend on the folder the client runs in.
  EXPECT_TRUE(fs::path(check_across_arguments("h", "n", "u", "list.json", receipts)[8]).is_absolute());
  // The head's path is put together from the folder, the namespace and the number: /s, n and 12
  // give /s/heads/n.12.head.json.
  EXPECT_EQ(service_pin_arguments("/s", "n", 12, "/s/k.key", "https://w"),
            (Words{"pin", "--head", "/s/heads/n.12.head.json", "--namespace", "n", "--key", "/s/k.key", "--to",
                   "https://w", "--receipts", "/s/receipts"}));
  EXPECT_EQ(service_pin_arguments("/s", "n", 12, "/s/k.key", "https://w", fs::path("/s/pack.key"), id),
            (Words{"pin", "--head", "/s/heads/n.12.head.json", "--namespace", "n", "--key", "/s/k.key", "--to",
                   "https://w", "--receipts", "/s/receipts", "--witness-key-id=" + id, "--pin-key-file=/s/pack.key"}));
  // What is left of 15 seconds after the time already used, but not less than 5: 15 - 4.5 gives
  // 10.5, while 15 - 12 would give 3 and is raised to 5.
  EXPECT_EQ(read_back_seconds(0), 15);
  EXPECT_EQ(read_back_seconds(4.5), 10.5);
  EXPECT_EQ(read_back_seconds(12), 5);
}

// ---- what the client prints ----

TEST(ClientOutput, EachReaderTakesOnlyItsOwnLine) {
  const std::string id(64, 'c');
  // Only the last line that is not blank is read, and it must be a JSON object whose verdict is a
  // string. A good verdict followed by a line that is not JSON therefore gives nothing.
  EXPECT_EQ(verify_line("checking\n{\"verdict\": \"AGREES\", \"head\": {}}\n\n")->at("verdict"), "AGREES");
  EXPECT_FALSE(verify_line("{\"verdict\": \"AGREES\"}\nnot json\n"));
  EXPECT_FALSE(verify_line("{\"verdict\": 1}\n"));
  EXPECT_FALSE(verify_line("[\"verdict\"]\n"));
  EXPECT_FALSE(verify_line(""));
  EXPECT_EQ(key_id_line("x\n{\"key_id\": \"" + id + "\"}\n{\"did\": \"did:key:z6\", \"key_id\": \"" + id + "\"}\n"),
            id);
  // The id must be in lower case, and the JSON has to begin at the very start of its line.
  EXPECT_FALSE(key_id_line("{\"did\": \"d\", \"key_id\": \"" + std::string(64, 'C') + "\"}\n"));
  EXPECT_FALSE(key_id_line(" {\"did\": \"d\", \"key_id\": \"" + id + "\"}\n"));
  EXPECT_EQ(keygen_key_id("created\ndid:key:z6\nkey_id " + id + "\n"), id);
  EXPECT_EQ(keygen_key_id("key_id " + id), id);
  // The match is exact: a space after the id, a space before the word, or 63 digits instead of 64
  // each give no id. Only the final newline may be absent, as the case above shows.
  EXPECT_FALSE(keygen_key_id("key_id " + id + " \n"));
  EXPECT_FALSE(keygen_key_id(" key_id " + id + "\n"));
  EXPECT_FALSE(keygen_key_id("key_id " + id.substr(1) + "\n"));
}

}  // namespace
}  // namespace pins_testing
