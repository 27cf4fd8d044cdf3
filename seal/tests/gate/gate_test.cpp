// The gate over a real store: the answer and its row, the settings it refuses, the store's
// lock held by another process while it waits, and still.
#include "seal/gate/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "../witnessed/witness_maker.h"
#include "lock_holder_process.h"
#include "seal/store/switch_sealing.h"
#include "seal/witness/pin_step.h"

namespace seal::testing {
namespace {

// Calls the gate inside the test process and compares the Verdict it returns with the row it
// leaves in the decision log. witnessed_store() builds a state the gate allows and request()
// describes it; tests then take away or alter one part and expect a certain code, message or
// exception. still() is asked afterwards whether an earlier verdict may yet be relied on. The lock
// tests bring in a second process, and one test runs several gates at once against a single log.
class Gate : public WitnessedStoreTest {
 protected:
  std::filesystem::path pins() const { return scratch_.path() / "pins"; }
  // Makes the folder on each call but never the log file, so a test can look for the log before
  // any gate has written it.
  std::filesystem::path decisions() {
    const auto p = scratch_.path() / "decisions";
    std::filesystem::create_directories(p);
    return p;
  }
  // A store of count rows, pinned, with the witness's receipt of the pinned head.
  void witnessed_store(int count) {
    write_rows(count);
    std::filesystem::create_directories(pins());
    pin(store(), PinOptions{.pins_folder = pins()});
    const auto n = static_cast<std::int64_t>(rows().size());
    receipt(n, 1);
  }
  // Leaves action, deadline, cadence and max_pin_age at their defaults; a test sets just the one
  // it is about.
  GateRequest request() {
    GateRequest r;
    r.root = store_root();
    r.pins = pins();
    r.receipts = receipts();
    r.statement = statement();
    r.witness_key_id = witness_.key_id();
    r.decisions = decisions();
    return r;
  }
  // A log that does not exist gives an empty list.
  std::vector<Row> decision_rows() {
    std::vector<Row> out;
    std::ifstream in(decisions() / LOG_FILE);
    for (std::string line; std::getline(in, line);) out.push_back(parse_line_body(line).row);
    return out;
  }
  // Returns the message of the Unusable the gate throws. If the gate answers instead, the fixed
  // text makes the comparison fail readably; other exceptions pass through to the test.
  std::string unusable(const GateRequest& r) {
    try {
      gate(r);
    } catch (const Unusable& e) {
      return e.what();
    }
    return "(no refusal)";
  }
};

TEST_F(Gate, ACleanWitnessedStoreIsAllowedAndTheRowWrittenFirst) {
  witnessed_store(5);
  GateRequest r = request();
  // Logged below as "send mail": outer spaces go, inner runs shrink to one space and capitals
  // become small letters.
  r.action = "  Send   Mail ";
  const Verdict v = gate(r);
  ASSERT_TRUE(v.allowed) << v.lines()[1];
  EXPECT_EQ(v.mode, FULL);
  EXPECT_EQ(v.rows, static_cast<std::int64_t>(rows().size()));
  EXPECT_EQ(v.line().rfind("ALLOW rows=" + std::to_string(v.rows) + " mode=full ms=", 0), 0u) << v.line();
  EXPECT_NE(v.line().find(" windows=0"), std::string::npos);
  ASSERT_TRUE(v.pin);
  EXPECT_EQ(v.pin->n, v.rows);
  const auto logged = decision_rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["verdict"], "ALLOW");
  EXPECT_EQ(logged[0]["source"], "rule");
  EXPECT_EQ(logged[0]["codes"], Json::array());
  EXPECT_EQ(logged[0]["action"], "send mail");
  EXPECT_EQ(logged[0]["nonce"], v.nonce);
  EXPECT_EQ(logged[0]["pin"]["name"], v.pin->name);
  // Decision rows are numbered from 0, so the first row in a new log is 0.
  EXPECT_EQ(v.decision_at, 0);

  EXPECT_TRUE(still(v));
  // The action given to still() is brought to the same form as the logged one, so capitals make no
  // difference, while another action is not covered.
  EXPECT_TRUE(still(v, "SEND mail"));
  EXPECT_FALSE(still(v, "send other mail"));
  // Only the nonce differs from the allowed verdict, so an allowed flag in the object is not
  // enough by itself.
  Verdict made_up = v;
  made_up.nonce = std::string(32, '0');
  EXPECT_FALSE(still(made_up));
  // One row written after the decision makes it stale. This comes last because it changes the
  // store for good.
  store().write("later.md", "one more row");
  EXPECT_FALSE(still(v));
}

TEST_F(Gate, WithoutReceiptsOrPinsTheStoreIsRefused) {
  witnessed_store(3);
  GateRequest r = request();
  r.receipts.reset();
  r.statement.reset();
  r.witness_key_id.reset();
  Verdict v = gate(r);
  EXPECT_EQ(v.codes, std::vector<std::string>{"NOT_WITNESSED"});
  // A refused verdict never becomes one that still holds, even with the store unchanged.
  EXPECT_FALSE(still(v));
  r.pins.reset();
  v = gate(r);
  EXPECT_EQ(v.codes, (std::vector<std::string>{"NOT_WITNESSED", "NO_PINS"}));
  // The two lists are ordered differently: NO_PINS is second among the codes but first among the
  // problems, so an index into one says nothing about the other.
  EXPECT_EQ(v.problems[0].code, "NO_PINS");
  // Refusals are logged just as an ALLOW is.
  EXPECT_EQ(decision_rows().size(), 2u);
}

TEST_F(Gate, ACopiedStoreHasNoLockFileAndTheGateMakesNone) {
  witnessed_store(3);
  const auto copy = scratch_.path() / "copy";
  std::filesystem::copy(store_root(), copy, std::filesystem::copy_options::recursive);
  // The recursive copy brings the lock file along, so it has to be removed to get the state under
  // test.
  std::filesystem::remove(copy / LOCK_FILE);
  StoreCore copied(copy);
  const auto lock_file = copied.lockfile();
  // Shows that opening the copy as a StoreCore made no lock file, so one found after the gate has
  // run would be the gate's doing.
  ASSERT_FALSE(std::filesystem::exists(lock_file));
  GateRequest r = request();
  r.root = copy;
  const Verdict v = gate(r);
  EXPECT_EQ(v.codes, std::vector<std::string>{"LOCK_MISSING"}) << v.lines()[1];
  EXPECT_FALSE(std::filesystem::exists(lock_file));
  EXPECT_FALSE(std::filesystem::exists(copy / LOCK_FILE));
}

TEST_F(Gate, SettingsAreRefusedInTheirOrderWithAnUnusableRow) {
  witnessed_store(2);
  GateRequest r = request();
  r.decisions.reset();
  // Both the cadence and the missing folder are wrong; the cadence is reported first, and only
  // once it is reset does the folder message appear.
  r.cadence = 4000;
  EXPECT_EQ(unusable(r), "the cadence may only tighten the gate's 3600 seconds, not loosen it to 4000");
  r.cadence.reset();
  EXPECT_EQ(unusable(r),
            "the gate needs the decisions folder named (--decisions DIR), where it writes what it decided; it never "
            "picks one itself and never reads one from the environment");
  // With no decisions folder named there is nowhere to write, so these two refusals leave no row.
  // The four below name one and leave one row each.
  EXPECT_FALSE(std::filesystem::exists(decisions() / LOG_FILE));

  // Each case starts again from a fresh request, so it holds one wrong setting and its message can
  // have no other cause.
  r = request();
  r.cadence = 0;
  EXPECT_EQ(unusable(r), "the cadence must be a positive whole number of seconds, not 0");
  r = request();
  r.action = "   ";
  EXPECT_EQ(unusable(r), "the action name is empty once its spaces are taken away; name the action");
  r = request();
  r.deadline = -1;
  EXPECT_EQ(unusable(r), "the deadline must be a positive number of seconds, not -1.0");
  r = request();
  r.pins.reset();
  r.max_pin_age = 10;
  EXPECT_EQ(unusable(r), "max_pin_age needs pins to compare against");
  const auto logged = decision_rows();
  ASSERT_EQ(logged.size(), 4u);
  for (const Row& row : logged) {
    EXPECT_EQ(row["source"], "unusable");
    EXPECT_EQ(row["codes"], Json::array({"GATE_UNUSABLE"}));
    EXPECT_EQ(row["verdict"], "REFUSE");
  }
  // Row 1 is the second case, the action of three spaces, which is empty once they are taken away.
  EXPECT_EQ(logged[1]["action"], "");
  EXPECT_EQ(logged[0]["reason"], "the cadence must be a positive whole number of seconds, not 0");
  // Rows for unusable settings are chained like any others, so the log still verifies.
  EXPECT_TRUE(verify_log(decisions()).first.empty());
}

TEST_F(Gate, ALogEndingInPartOfARowMakesTheAnswerARefusal) {
  witnessed_store(2);
  write_text(decisions() / LOG_FILE, "{\"action\":");
  try {
    gate(request());
    FAIL() << "answered";
  } catch (const NotRecorded& e) {
    // The store itself would be allowed; the refusal comes from the log alone, and the exception
    // carries it so that a caller who catches it has no ALLOW to use.
    EXPECT_FALSE(e.verdict.allowed);
    EXPECT_NE(std::string(e.what()).find("the decision log ends in part of a row"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("; the answer is refuse, since a decision that is not written down is not "
                                         "given"),
              std::string::npos);
  }
}

TEST_F(Gate, AStoreLockHeldByAnotherProcessMeetsTheDeadlineAndIsLetGo) {
  witnessed_store(3);
  const auto lock_file = store().lockfile();
  ASSERT_TRUE(std::filesystem::exists(lock_file));
  // Held far longer than any wait below, and let go only once the gate has answered: an answer
  // given while it is still held did not wait for it.
  HeldByAnotherProcess holder(lock_file, 120, scratch_.path());
  ASSERT_TRUE(holder.holding());
  GateRequest r = request();
  r.deadline = 0.3;
  const auto started = std::chrono::steady_clock::now();
  const Verdict v = gate(r);
  // Three seconds leaves a slow machine room beyond the 0.3 asked for, yet is far below the 120
  // the lock is held.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(holder.holding());
  EXPECT_EQ(v.codes, std::vector<std::string>{"DEADLINE_PASSED"});
  EXPECT_EQ(v.mode, UNFINISHED);
  EXPECT_EQ(v.rows, 0);
  // The first 40 characters are the fixed part of the line, up to and including the space before
  // the time.
  EXPECT_EQ(v.line().substr(0, 40), "REFUSE DEADLINE_PASSED rows=0 mode=none ");
  const auto logged = decision_rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["source"], "deadline");
  EXPECT_EQ(logged[0]["codes"], Json::array({"DEADLINE_PASSED"}));
  // The check left behind gave up its wait: once the other process lets go, a new call
  // answers at once.
  holder.let_go();
  r.deadline = 20;
  const Verdict again = gate(r);
  EXPECT_TRUE(again.allowed) << again.lines()[1];
}

TEST_F(Gate, AStoreLockHeldBrieflyIsWaitedForWithinTheDeadline) {
  witnessed_store(3);
  HeldByAnotherProcess holder(store().lockfile(), 0.3, scratch_.path());
  ASSERT_TRUE(holder.holding());
  GateRequest r = request();
  // Far longer than the 0.3 seconds the lock is held, so the gate can outwait the holder and still
  // answer in time.
  r.deadline = 20;
  const Verdict v = gate(r);
  EXPECT_TRUE(v.allowed) << v.lines()[1];
}

TEST_F(Gate, ManyGatesAtOnceChainTheirRows) {
  witnessed_store(3);
  std::vector<std::thread> threads;
  std::atomic<int> allowed{0};
  std::mutex refusals_mutex;
  std::vector<std::string> refusals;
  // Made once, before the threads: making it writes the witness statement when it is missing.
  const GateRequest base = request();
  // i is captured by value because the loop goes on changing it; the rest is captured by reference
  // and outlives the threads, which are joined below.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      GateRequest r = base;
      r.deadline = 30;
      r.action = "act " + std::to_string(i);
      const Verdict v = gate(r);
      if (v.allowed) {
        ++allowed;
      } else {
        // The refusals list is shared by the threads and needs the mutex; the counter is atomic
        // and does not.
        std::lock_guard<std::mutex> hold(refusals_mutex);
        for (const std::string& line : v.lines()) refusals.push_back(line);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 4) << ::testing::PrintToString(refusals);
  // Four rows and no problems mean that no two gates chained onto the same earlier row and none
  // was lost.
  auto [problems, count] = verify_log(decisions());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(count, 4);
}

TEST_F(Gate, AWitnessesListNeedsItsKOfNConfirmations) {
  write_rows(3);
  // Three rows come first, numbered 0 to 2, so the witness list is sealed at row 3, the number the
  // message and the logged row give.
  seal_witnesses(store(), {witness_.key_id(), other_.key_id()}, 2);
  write_rows(2);
  std::filesystem::create_directories(pins());
  pin(store(), PinOptions{.pins_folder = pins()});
  const auto n = static_cast<std::int64_t>(rows().size());
  receipt(n, 1);
  const Verdict v = gate(request());
  EXPECT_EQ(v.codes, std::vector<std::string>{"NOT_WITNESSED"});
  ASSERT_TRUE(v.witnesses);
  EXPECT_EQ(v.witnesses->k, 2);
  EXPECT_EQ(v.problems[0].message,
            "the store sealed 2 witnesses at row 3 and needs 2 of them, but 1 confirmed the "
            "pin's head at n " +
                std::to_string(n));
  // Here n is how many witnesses are on the list, not a row count as in the message above.
  EXPECT_EQ(decision_rows()[0]["witnesses"], (Json{{"k", 2}, {"n", 2}, {"row", 3}}));
}

}  // namespace
}  // namespace seal::testing
