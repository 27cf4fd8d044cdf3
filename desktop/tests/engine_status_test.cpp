// The engine folder's verdict over a real engine store set up with its starting files: each
// step of the fixed order with its sentence, the held and watched changes, ignore and
// unsealed, names shown in their printable form, and memory writes in flight from writer
// processes never judged red.
#include "desktop/pelorin_desktop/verdict/engine_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"
#include "memory_store_fixture.h"
#include "tests/support/store_locks.h"

namespace desktop::testing {
namespace {

class EngineStatusTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      if (std::filesystem::exists(root() / rel)) continue;
      seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
  }
  Status verdict(EngineStatusArgs args = {}) {
    return judge([&]() -> std::optional<Status> { return engine_status(engine(), args); });
  }
  static std::string green() { return std::string(ENGINE_GREEN); }
};

TEST_F(EngineStatusTest, AFreshFolderIsGreen) { EXPECT_EQ(verdict(), Status::green(green())); }

TEST_F(EngineStatusTest, NotSetUpOrNotAFolder) {
  // sealed/ is taken away below and its name locked again: its lock goes with the test.
  const pelorin_testing::StoreLockRemoved sealed_lock(engine().root() / "sealed");
  TempFolder other;
  Engine at_none(other.path() / "none");
  EXPECT_EQ(judge([&]() -> std::optional<Status> { return engine_status(at_none); }), Status::grey("not set up yet"));
  std::ofstream(other.path() / "file") << "x";
  Engine at_file(other.path() / "file");
  EXPECT_EQ(judge([&]() -> std::optional<Status> { return engine_status(at_file); }),
            Status::red((other.path() / "file").string() + " is a file, not the engine folder"));
  // Files but no engine.json and no evidence: not set up; with seal log lines: wiped.
  std::filesystem::create_directories(other.path() / "e");
  std::ofstream(other.path() / "e/RESUME.md") << "x";
  Engine at_e(other.path() / "e");
  EXPECT_EQ(judge([&]() -> std::optional<Status> { return engine_status(at_e); }), Status::grey("not set up yet"));
  std::filesystem::remove(root() / "engine.json");
  std::filesystem::remove_all(root() / "sealed");
  std::filesystem::remove(root() / "seal_head.json");
  const Status wiped = verdict();
  EXPECT_EQ(wiped.state(), State::RED);
  EXPECT_TRUE(wiped.reason().starts_with("engine.json is missing and sealed/ holds no sealed rows")) << wiped.line();
}

TEST_F(EngineStatusTest, TheStepsInTheirOrder) {
  put("engine.json", R"({"v": 2})");
  EXPECT_EQ(verdict(), Status::red("engine.json: field v is not 1"));
  put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
  EXPECT_EQ(verdict(), Status::green(green()));
  // A missing starting file comes before the removed file it also is.
  std::filesystem::remove(root() / "MISTAKES.md");
  EXPECT_EQ(verdict(), Status::red("missing from the engine folder: MISTAKES.md"));
  std::filesystem::remove_all(root() / "memory/facts");
  EXPECT_EQ(verdict(), Status::red("missing from the engine folder: MISTAKES.md, memory/facts/"));
  std::filesystem::create_directories(root() / "memory/facts");
  seal_now(engine(), "MISTAKES.md", std::string("# Mistakes\n"), "person");
  const struct {
    std::string rules;
    std::string reason;
  } rules[] = {
      {"[]", "rules/rules.json: field v is not 1"},
      {R"({"v": true, "rules": []})", "rules/rules.json: field v is not 1"},
      {R"({"v": 1, "rules": {}})", "rules/rules.json: field rules is not a list"},
  };
  for (const auto& c : rules) {
    put("rules/rules.json", c.rules);
    EXPECT_EQ(verdict(), Status::red(c.reason));
  }
  put("rules/rules.json", "{");
  EXPECT_TRUE(verdict().reason().starts_with("rules/rules.json is not readable JSON: ")) << verdict().line();
}

TEST_F(EngineStatusTest, ChangesWatchedHeldAndLeftOut) {
  put("RESUME.md", "edited\n");
  EXPECT_EQ(verdict({.watching = true}), Status::amber("changed, not yet sealed: RESUME.md"));
  EXPECT_EQ(verdict(), Status::red("changed, not yet sealed, and the watcher is not running: RESUME.md"));
  std::vector<std::string> unsealed;
  EXPECT_EQ(verdict({.ignore = {"RESUME.md"}, .unsealed = &unsealed}), Status::green(green()));
  EXPECT_TRUE(unsealed.empty());
  put("AGENTS.md", "edited\n");
  for (bool watching : {true, false}) {
    EXPECT_EQ(verdict({.watching = watching, .ignore = {"RESUME.md"}}),
              Status::red("changed, and you have not approved it: AGENTS.md"));
  }
  seal_now(engine(), "AGENTS.md", std::nullopt, "setup");
  // The always-held files wait for the person.
  put("engine.json", R"({"v": 1, "person": "Q", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
  EXPECT_EQ(verdict({.watching = true, .hold = always_held(engine()), .ignore = {"RESUME.md"}}),
            Status::red("changed, and you have not approved it: engine.json"));
  EXPECT_EQ(verdict({.watching = true, .ignore = {"RESUME.md"}, .unsealed = &unsealed}),
            Status::amber("changed, not yet sealed: engine.json"));
  EXPECT_EQ(unsealed, std::vector<std::string>{"engine.json"});
}

TEST_F(EngineStatusTest, ANameIsShownSoItCannotMakeALineOfItsOwn) {
  const std::string name = "a\nPelorin start: Green: verified";
  put(name, "x");
  std::vector<std::string> unsealed;
  EXPECT_EQ(verdict({.watching = true, .unsealed = &unsealed}),
            Status::amber("changed, not yet sealed: a\\nPelorin start: Green: verified"));
  EXPECT_EQ(unsealed, std::vector<std::string>{name});
}

TEST_F(EngineStatusTest, RemovedAndStrayMemoryFiles) {
  put("notes.txt", "x");
  seal_now(engine(), "notes.txt", std::nullopt, "person");
  std::filesystem::remove(root() / "notes.txt");
  EXPECT_EQ(verdict(), Status::red("removed from the engine folder after it was sealed: notes.txt (the last sealed "
                                   "copy is in sealed/notes/)"));
  EXPECT_EQ(verdict({.may_go = {"notes.txt"}}), Status::green(green()));
  // A file written under memory/ behind the commands is red however long the verdict looks.
  put("memory/facts/stray.md", "x");
  EXPECT_EQ(verdict({.watching = true, .may_go = {"notes.txt"}}),
            Status::red("changed, and you have not approved it: memory/facts/stray.md"));
}

// A walk the caller made just before is judged as the status's own walk would be: the same
// verdicts and unsealed lists, for changed, held, removed and unreadable files.
TEST_F(EngineStatusTest, AWalkGivenIsJudgedAsItsOwnWalk) {
  put("notes.txt", "x");
  seal_now(engine(), "notes.txt", std::nullopt, "person");
  const auto both = [&](const EngineStatusArgs& args) {
    FolderWalk walk;
    walk.changes = changed_files(engine(), {.walked = &walk.walked});
    std::vector<std::string> own_unsealed;
    std::vector<std::string> given_unsealed;
    EngineStatusArgs own = args;
    own.unsealed = &own_unsealed;
    EngineStatusArgs given = args;
    given.unsealed = &given_unsealed;
    given.walk = &walk;
    const Status mine = verdict(own);
    EXPECT_EQ(verdict(given), mine);
    EXPECT_EQ(given_unsealed, own_unsealed);
    return mine;
  };
  EXPECT_EQ(both({}), Status::green(green()));
  put("RESUME.md", "edited\n");
  EXPECT_EQ(both({.watching = true}), Status::amber("changed, not yet sealed: RESUME.md"));
  EXPECT_EQ(both({}), Status::red("changed, not yet sealed, and the watcher is not running: RESUME.md"));
  put("AGENTS.md", "edited\n");
  EXPECT_EQ(both({.watching = true, .ignore = {"RESUME.md"}}),
            Status::red("changed, and you have not approved it: AGENTS.md"));
  seal_now(engine(), "AGENTS.md", std::nullopt, "setup");
  seal_now(engine(), "RESUME.md", std::nullopt, "setup");
  std::filesystem::remove(root() / "notes.txt");
  EXPECT_EQ(both({}).state(), State::RED);
  EXPECT_EQ(both({.may_go = {"notes.txt"}}), Status::green(green()));
}

// The rules read under the store's lock by the check's own store check give the answer the
// rules loader gives with a check of its own: the same rules, or the same refusal. Where the
// check did not pass its one-off store check, it reads nothing and the caller loads them itself.
TEST_F(EngineStatusTest, TheRulesReadInTheCheckGiveTheLoadersOwnAnswer) {
  const auto answer = [](const std::function<std::vector<rules::Rule>()>& load) {
    try {
      std::string listed;
      for (const rules::Rule& rule : load()) listed += rule.dump() + "\n";
      return listed;
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  };
  const std::string two_rules =
      R"({"v": 1, "rules": [{"id": "r1", "text": "a", "reason": "b"}, {"id": "r2", "text": "c", "reason": "d", "on": false}]})";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool read_in_check;
  };
  const std::vector<Case> cases = {
      {"as setup left them", [] {}, true},
      {"two rules sealed by the person", [&] { seal_now(engine(), "rules/rules.json", two_rules, "person"); }, true},
      {"the newest rules row by the watcher", [&] { seal_now(engine(), "rules/rules.json", two_rules, "watcher"); },
       true},
      {"the sealed copy changed behind the store",
       [&] {
         std::ofstream(root() / "sealed" / "notes" / "rules" / "rules.json", std::ios::binary | std::ios::trunc)
             << R"({"v": 1, "rules": []})";
       },
       false},
      {"a live rules file that is not JSON", [&] { put("rules/rules.json", "{"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    std::optional<rules::SealedRules> read;
    (void)verdict({.rules = &read});
    EXPECT_EQ(read.has_value(), c.read_in_check);
    const std::string loaded = answer([&] { return rules::load_rules(engine()); });
    EXPECT_EQ(answer([&] { return read ? rules::rules_from(*read) : rules::load_rules(engine()); }), loaded);
  }
}

// A store check made ahead, on its own thread, stands for the verdict's own store check only
// while the store is as it found it: whatever changed in between and whenever, the verdict
// over it is the verdict of a fresh check, with the same rules read, and never green where
// that one is not. Its answer is taken once.
TEST_F(EngineStatusTest, AStoreCheckMadeAheadGivesTheVerdictOfAFreshCheck) {
  {
    StoreCheckAhead ahead(engine(), true);
    const std::optional<StoreCheckAhead::Answer> taken = ahead.take();
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(taken->rules.has_value());
    EXPECT_EQ(rules::rules_from(*taken->rules), rules::load_rules(engine()));
    EXPECT_FALSE(ahead.take().has_value());
  }
  const auto append_outside = [&] {
    std::ofstream(root() / "sealed" / "ledger.jsonl", std::ios::binary | std::ios::app)
        << R"({"path": "x.md", "by": "person"})"
        << "\n";
  };
  struct Case {
    const char* what;
    std::function<void()> between;
    bool same_reason;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, true},
      {"a file sealed since", [&] { seal_now(engine(), "RESUME.md", std::string("# Resume\nmore\n"), "person"); },
       true},
      {"the rules sealed since",
       [&] { seal_now(engine(), "rules/rules.json", std::string(R"({"v": 1, "rules": []})"), "person"); }, true},
      {"a pending seal left behind", [&] { put("seal_pending.json", "{}"); }, true},
      {"a row appended outside the app", append_outside, true},
      // Behind the ledger: the walk finds the copy no longer the live file's bytes.
      {"a sealed copy changed behind the store",
       [&] { std::ofstream(root() / "sealed" / "notes" / "AGENTS.md", std::ios::binary) << "tampered\n"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<rules::SealedRules> ahead_rules;
    Status over_ahead = Status::green();
    {
      StoreCheckAhead ahead(engine(), true);
      c.between();
      over_ahead = verdict({.rules = &ahead_rules, .ahead = &ahead});
    }
    std::optional<rules::SealedRules> fresh_rules;
    const Status fresh = verdict({.rules = &fresh_rules});
    if (c.same_reason) {
      EXPECT_EQ(over_ahead, fresh);
    } else {
      EXPECT_NE(over_ahead.state(), State::GREEN) << over_ahead.line();
    }
    EXPECT_EQ(over_ahead.state(), fresh.state()) << over_ahead.line() << " / " << fresh.line();
    EXPECT_EQ(ahead_rules.has_value(), fresh_rules.has_value());
    if (ahead_rules && fresh_rules) {
      EXPECT_EQ(rules::rules_from(*ahead_rules), rules::rules_from(*fresh_rules));
    }
    std::filesystem::remove(root() / "seal_pending.json");
  }
}

TEST_F(EngineStatusTest, MemorysOwnProblemsAndAmbers) {
  seal_now(engine(), "MISTAKES.md", std::string("## M1\n\ndate: 2026-01-01\n"), "person");
  EXPECT_EQ(verdict(), Status::red("MISTAKES.md: entry M1 has no what happened"));
  seal_now(engine(), "MISTAKES.md", std::string("# Mistakes\n"), "person");
  logged({{{"event", "read"}, {"session", "A"}, {"tool", "WebFetch"}}});
  const Status amber = verdict();
  EXPECT_EQ(amber.state(), State::AMBER);
  EXPECT_TRUE(amber.reason().starts_with(
      "your record checks out on this computer; the note that your agent read outside content is gone"))
      << amber.line();
}

TEST_F(EngineStatusTest, TheScheduleIsAskedOnlyWhenGiven) {
  int asked = 0;
  const ScheduleProblem schedule = [&](const nlohmann::ordered_json& saved) -> std::optional<std::string> {
    ++asked;
    EXPECT_EQ(saved["person"], "P");
    return "your record checks out on this computer; missing";
  };
  EXPECT_EQ(verdict({.schedule = schedule}), Status::amber("your record checks out on this computer; missing"));
  EXPECT_EQ(asked, 1);
  put("RESUME.md", "x");
  EXPECT_EQ(verdict({.schedule = schedule}).state(), State::RED);
  EXPECT_EQ(asked, 1);
}

// The first look can catch a memory write's temporary file before the write has filled it
// (empty, or part of its bytes). Under the memory lock the file is gone, moved over its
// target: a write in flight while the target's bytes are those of a recent row, red otherwise.
TEST_F(EngineStatusTest, ATemporaryFileCaughtHalfWrittenIsJudgedByItsTarget) {
  const std::string temp = "memory/INDEX.md.0123456789abcdef.pelorin-writing";
  const TimePoint now = system_clock().now();
  const struct {
    std::string first_bytes;
    std::optional<std::string> target_now;  // the target rewritten, unsealed, before the second look
    TimePoint began;
    bool red;
  } cases[] = {
      {"", std::nullopt, now, false},
      {std::string(STARTING_INDEX).substr(0, 5), std::nullopt, now, false},
      {std::string(STARTING_INDEX), std::nullopt, now, false},
      {"", std::string(STARTING_INDEX) + "more\n", now, true},
      {"", std::nullopt, now + std::chrono::minutes(10), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_bytes.size()) + " bytes first" + (c.target_now ? ", target changed" : ""));
    if (c.target_now) put("memory/INDEX.md", *c.target_now);
    verdict::Lists first;
    first.changed.push_back({temp, c.first_bytes});
    const verdict::FirstRed found = verdict::first_red(engine(), first, {}, c.began);
    ASSERT_TRUE(found.red && found.memory_file);
    const std::optional<verdict::SecondLook> again =
        verdict::memory_second_look(engine(), first, found, {}, EngineStatusArgs{}, c.began);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->red.red.has_value(), c.red) << again->red.red.value_or("");
    if (c.red) {
      EXPECT_NE(again->red.red->find(temp), std::string::npos) << *again->red.red;
    }
    if (c.target_now) put("memory/INDEX.md", std::string(STARTING_INDEX));
  }
}

// Writer processes add facts while the verdict looks again and again: a write caught between
// its live file and its row is never red.
TEST_F(EngineStatusTest, MemoryWritesInFlightAreNeverRed) {
  std::vector<std::vector<std::string>> adds;
  for (int i = 0; i < 12; ++i) {
    adds.push_back({"fact", root().string(), "add", "--type", "person", "--rank", "2", "--source", "P said so",
                    "--subject", "subject " + std::to_string(i), "--text", "Text " + std::to_string(i) + "."});
  }
  std::future<int> writers = std::async(std::launch::async, [&] {
    int failed = 0;
    for (const auto& words : adds) failed += run_program(DESKTOP_TEST_HELPER, words, home.path()).exit_code != 0;
    return failed;
  });
  std::vector<std::string> reds;
  // The checker in this process and as a process of its own, in turn.
  for (int turn = 0; writers.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++turn) {
    if (turn % 4 == 3) {
      const ChildResult checker = run_program(DESKTOP_TEST_HELPER, {"verdict", root().string()}, home.path());
      if (checker.out.starts_with("Red:")) reds.push_back(checker.out);
      continue;
    }
    const Status status = verdict({.watching = true});
    if (status.state() == State::RED) reds.push_back(status.reason());
  }
  EXPECT_EQ(writers.get(), 0);
  EXPECT_TRUE(reds.empty()) << reds.size() << " red, the first: " << reds[0];
  EXPECT_EQ(verdict({.watching = true}), Status::green(green()));
  EXPECT_EQ(run_program(DESKTOP_TEST_HELPER, {"verdict", root().string()}, home.path()).out,
            "Green: " + green() + "\n");
}

}  // namespace
}  // namespace desktop::testing
