// The daily all-clear: the choice file read strictly and kept whole, and the look that says it
// at most once a local day from 9 in the morning while the record stays green. The expected
// bytes were worked out with python3's json.dumps(sort_keys=True).
#include "desktop/pelorin_desktop/jobs/all_clear.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using allclear::Kept;

// Seven hours behind UTC: 09:00 local is 16:00Z.
const ZoneOffset CLEAR_ZONE = [](std::int64_t) { return -7 * 3600; };

// Runs allclear::read, save and look against a choice file in the fixture's engine folder, writing
// odd bytes in and comparing the exact bytes that come out. Instants are fixed UTC strings and the
// zone is a constant offset, so no result depends on the machine's clock or time zone. What
// carries over from one look to the next is the told day in that file, so the order of looks
// inside a test matters: a note given by one silences the next on the same local day.
TimePoint clear_at(const char* utc) { return *parse_utc_seconds(utc); }

// An empty string means the step threw nothing. An exception that is not an Error passes through
// and fails the test.
std::string clear_failure(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

class AllClear : public EngineFolderTest {
 protected:
  fs::path file() const { return root / "jobs" / "all-clear.json"; }
};

TEST_F(AllClear, OnlyAWellFormedFileTurnsItOn) {
  EXPECT_EQ(allclear::read(nullptr), Kept{});
  EXPECT_EQ(allclear::read(&engine()), Kept{});
  struct Case {
    std::string bytes;
    Kept kept;
  };
  // A told value of the wrong type costs just the day: with told 5 the choice still reads on. A
  // wrong on or v turns the whole file off, and v has to be the integer 1, so 1.0 and true are
  // both refused.
  const std::vector<Case> cases{
      {R"({"on": true, "told": null, "v": 1})", {true, std::nullopt}},
      {R"({"v":1,"told":"2026-10-18","on":false})", {false, "2026-10-18"}},
      {R"({"on": true, "told": 5, "v": 1})", {true, std::nullopt}},
      {R"({"on": "yes", "v": 1})", {}},
      {R"({"on": 1, "v": 1})", {}},
      {R"({"on": true, "v": 2})", {}},
      {R"({"on": true, "v": 1.0})", {}},
      {R"({"on": true, "v": true})", {}},
      {R"({"on": true})", {}},
      {R"([true])", {}},
      {R"({"on": true, "v": 1)", {}},
      {"{\"on\": true, \"told\": \"\xff\", \"v\": 1}", {}},
  };
  for (const Case& c : cases) {
    put("jobs/all-clear.json", c.bytes);
    EXPECT_EQ(allclear::read(&engine()), c.kept) << c.bytes;
  }
  // A link to a good file still reads off.
  put("elsewhere.json", R"({"on": true, "v": 1})");
  // The plain file goes first because create_symlink fails on a name that exists. The target holds
  // a good choice with on true, so reading off can come only from the link.
  fs::remove(file());
  fs::create_symlink(root / "elsewhere.json", file());
  EXPECT_EQ(allclear::read(&engine()), Kept{});
}

TEST_F(AllClear, SaveKeepsTheWholeObjectAndRefusesALinkInItsPlace) {
  EXPECT_EQ(allclear::save(&engine(), true), (Kept{true, std::nullopt}));
  EXPECT_EQ(read_at(file()), "{\"on\": true, \"told\": null, \"v\": 1}\n");
  // The mask perms::all is 0777, so set-id and sticky bits stay out of the comparison.
  EXPECT_EQ((fs::status(file()).permissions() & fs::perms::all), fs::perms(0644));
  // A nullopt choice leaves the kept one alone, so this call changes just the day. The next call
  // does the reverse: it turns the choice off and the day stays.
  EXPECT_EQ(allclear::save(&engine(), std::nullopt, std::optional<std::string>("2026-10-18")),
            (Kept{true, "2026-10-18"}));
  EXPECT_EQ(allclear::save(&engine(), false), (Kept{false, "2026-10-18"}));
  EXPECT_EQ(read_at(file()), "{\"on\": false, \"told\": \"2026-10-18\", \"v\": 1}\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "jobs"))
    EXPECT_EQ(entry.path().filename(), "all-clear.json") << "no temporary file is left";

  fs::remove(file());
  put("target.json", "unchanged");
  fs::create_symlink(root / "target.json", file());
  EXPECT_EQ(clear_failure([&] { allclear::save(&engine(), true); }),
            "all-clear.json in the engine folder is not a plain file, so the choice cannot be kept");
  // The refusal has to come before any write, or the bytes would have gone through the link into
  // its target.
  EXPECT_EQ(read_at(root / "target.json"), "unchanged");
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(clear_failure([&] { allclear::save(&engine(), true); }),
            "all-clear.json in the engine folder is not a plain file, so the choice cannot be kept");

  fs::remove_all(root / "jobs");
  put("jobs", "a file");
  EXPECT_EQ(clear_failure([&] { allclear::save(&engine(), true); }),
            "jobs in the engine folder is not a plain folder, so the choice cannot be kept");
  EXPECT_EQ(clear_failure([&] { allclear::save(nullptr, true); }),
            "the engine folder was not found, so the choice cannot be kept");
}

TEST_F(AllClear, SaidOnceALocalDayFromNineWhileGreen) {
  // The recheck here agrees every time, so the status, the hour and the kept day decide the
  // result.
  const auto look = [&](const char* utc, const Status& status = Status::green()) {
    const std::optional<Toast> toast = allclear::look(
        &engine(), status, clear_at(utc), [] { return true; }, "", CLEAR_ZONE);
    return toast ? toast->title + " | " + toast->body : std::string("(none)");
  };
  EXPECT_EQ(look("2026-10-18T16:00:00Z"), "(none)") << "off unless turned on";
  allclear::save(&engine(), true);
  EXPECT_EQ(look("2026-10-18T15:59:59Z"), "(none)") << "08:59:59 local";
  // An amber look must not use up the day: the green look at the same instant, next, still gives
  // the note.
  EXPECT_EQ(look("2026-10-18T16:00:00Z", Status::amber("late")), "(none)");
  EXPECT_EQ(look("2026-10-18T16:00:00Z"),
            "All clear. | Checked on this computer only: nothing changed behind your back, and every change so far is "
            "sealed.");
  EXPECT_EQ(read_at(file()), "{\"on\": true, \"told\": \"2026-10-18\", \"v\": 1}\n");
  EXPECT_EQ(look("2026-10-18T23:00:00Z"), "(none)") << "later the same local day";
  // A program started again reads the day from the file.
  engine_.reset();
  // The UTC date is already the 19th here. A day counted in UTC would let a second note out, while
  // the local date still equals the told 2026-10-18.
  EXPECT_EQ(look("2026-10-19T06:59:59Z"), "(none)") << "23:59:59 local, still the same day";
  EXPECT_EQ(look("2026-10-19T16:00:00Z"), "All clear. | " + std::string(allclear::BODY_LOCAL));
}

TEST_F(AllClear, TheRecheckAndTheKeptDayGateTheNote) {
  allclear::save(&engine(), true);
  const TimePoint nine = clear_at("2026-10-18T16:00:00Z");
  EXPECT_FALSE(allclear::look(
      &engine(), Status::green(), nine, [] { return false; }, "", CLEAR_ZONE));
  // With told still null, the next look at this same instant can give the note.
  EXPECT_EQ(read_at(file()), "{\"on\": true, \"told\": null, \"v\": 1}\n") << "nothing kept when no longer green";
  // An empty recheck function does not hold the note back.
  const std::optional<Toast> witnessed = allclear::look(&engine(), Status::green(), nine, {}, "Still here", CLEAR_ZONE);
  ASSERT_TRUE(witnessed);
  EXPECT_EQ(witnessed->body, "Nothing changed behind your back. Every change so far is sealed.");
  // The witnessed wording goes with a text that starts with Still here, with or without more after
  // it.
  EXPECT_EQ(allclear::body("Still here, pinned to a witness you set up"), allclear::BODY);
  EXPECT_EQ(allclear::body("Pin older than 24 hours"), allclear::BODY_LOCAL);
}

}  // namespace
}  // namespace desktop::testing
