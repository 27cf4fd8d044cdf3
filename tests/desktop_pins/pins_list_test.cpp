// The list of this computer's pins against the real parts: the built client's key-id and pins,
// asked of the test witness service's key-pins endpoint after real pins were taken there, every
// entry then checked again by the desktop program. The refusals are the ones the real service
// and client give.
#include "desktop/pelorin_desktop/pins_list/pins_list.h"

#include <time.h>

#include "desktop/pelorin_desktop/account/request_log.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

namespace pl = desktop::pins_list;

const desktop::ZoneOffset UTC = [](std::int64_t) { return 0; };

// "Oct 18, 2026, 2:14 PM" of a service time, worked out here with the C library alone.
std::string shown_utc(const std::string& service_time) {
  struct tm parts {};
  EXPECT_NE(::strptime(service_time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr) << service_time;
  char month[8], rest[8];
  ::strftime(month, sizeof month, "%b", &parts);
  ::strftime(rest, sizeof rest, "%M %p", &parts);
  const int hour = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
  return std::string(month) + " " + std::to_string(parts.tm_mday) + ", " + std::to_string(parts.tm_year + 1900) + ", " +
         std::to_string(hour) + ":" + rest;
}

class PinsListAgainstWitness : public PinsFixture {
 protected:
  void SetUp() override {
    // The key-pins query carries the client's own time, which the witness holds to its clock.
    witness_now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
    PinsFixture::SetUp();
    save_witness_settings();
    fs::create_directories(top.path() / "account");
  }

  Json list() {
    const desktop::account::RequestLog log{top.path() / "account"};
    return pl::pins_list(engine, log, {.search = search, .zone = &UTC});
  }
  // The account request log's lines (the witness's key asked by the desktop program itself).
  std::vector<std::string> asked() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(top.path() / "account" / "account.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The line a pin's row should read, from the receipt the client kept when it pinned.
  std::string row_of(const fs::path& receipt_file) {
    const Json receipt = Json::parse(read_file(receipt_file));
    const Json& head = receipt["head"];
    return name + ", pin " + std::to_string(receipt["witness_seq"].get<std::int64_t>()) + ": head " +
           std::to_string(head["n"].get<std::int64_t>()) + ", chain " + head["chain"].get<std::string>().substr(0, 12) +
           ", received " + shown_utc(receipt["received_at"].get<std::string>()) + ", receipt checked";
  }
  static void expect_refused(const Json& got, const std::string& field, std::string_view line) {
    EXPECT_EQ(got["ok"], false) << got.dump();
    EXPECT_EQ(got["field"], field) << got.dump();
    EXPECT_EQ(got["line"], std::string(line)) << got.dump();
    EXPECT_EQ(got["rows"], Json::array()) << got.dump();
  }
};

TEST_F(PinsListAgainstWitness, TheComputersPinsReadBackWithTheirReceipts) {
  grow();
  const fs::path first = pin_now();
  grow(2);
  const fs::path second = pin_now();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  const auto expect_both = [&](const Json& got) {
    ASSERT_EQ(got["ok"], true) << got.dump();
    ASSERT_EQ(got["rows"].size(), 2u) << got.dump();
    EXPECT_EQ(got["rows"][0]["line"], row_of(first));
    EXPECT_EQ(got["rows"][1]["line"], row_of(second));
    for (const Json& row : got["rows"]) {
      EXPECT_EQ(row["namespace"], name);
      EXPECT_EQ(row["checked"], true);
    }
    EXPECT_LT(got["rows"][0]["seq"].get<std::int64_t>(), got["rows"][1]["seq"].get<std::int64_t>());
    EXPECT_EQ(got["summary"], "2 pins in 1 namespace, every receipt checked.");
    EXPECT_EQ(got["damaged"], "");
    // This computer's key: the owner of the pins, never the witness's.
    const std::string mine = got["key_id"];
    EXPECT_EQ(mine.size(), 64u);
    EXPECT_NE(mine, witness_id);
  };

  // The witness record the client kept when it pinned gives the witness's key: nothing more asked.
  const Json kept = list();
  expect_both(kept);
  EXPECT_TRUE(asked().empty());

  // Without it the desktop program asks the witness's own key answer, once, and logs it.
  ASSERT_TRUE(fs::remove(engine.root() / "receipts" / "witness.json"));
  const Json fetched = list();
  expect_both(fetched);
  EXPECT_EQ(fetched["key_id"], kept["key_id"]);
  const std::vector<std::string> lines = asked();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" GET /witness/v1/key 200")) << lines[0];
}

TEST_F(PinsListAgainstWitness, AWitnessWithADamagedRecordStillListsWhatChecksOut) {
  const fs::path receipt = pin_now();
  // Another namespace on the witness whose log cannot be read: the witness cannot tell whose it
  // is, counts it unchecked, and the client ends with 1 beside the list.
  fs::path ours;
  for (const auto& found : fs::recursive_directory_iterator(top.path() / "witness-data"))
    if (found.path().filename() == name + ".jsonl") ours = found.path();
  ASSERT_FALSE(ours.empty());
  write_file(ours.parent_path() / "zz-broken.jsonl", "not a log line\n");

  const Json got = list();
  ASSERT_EQ(got["ok"], true) << got.dump();
  ASSERT_EQ(got["rows"].size(), 1u);
  EXPECT_EQ(got["rows"][0]["line"], row_of(receipt));
  EXPECT_EQ(got["damaged"], std::string(pl::DAMAGED));
}

TEST_F(PinsListAgainstWitness, TheRealWitnessesRefusalsShowNoRow) {
  pin_now();

  // The witness's clock an hour from this computer's: the key-pins query is refused at its time.
  witness_now += std::chrono::hours(1);
  expect_refused(list(), "at", pl::CLOCK_OFF);
  witness_now -= std::chrono::hours(1);

  // Settings sealed for another witness's key: the client asks nothing and says so.
  desktop::pins::save_settings(engine, desktop::pins::check_settings(engine, service->base(), Words{client},
                                                                     key.string(), std::string(64, 'a')));
  expect_refused(list(), "witness_key_id", pl::OTHER_WITNESS_KEY);
  EXPECT_TRUE(asked().empty());

  // An address with a path and no witness record kept: the client finds no witness there, and
  // the desktop program's own ask of the witness's key never goes out.
  ASSERT_TRUE(fs::remove(engine.root() / "receipts" / "witness.json"));
  desktop::pins::save_settings(
      engine, desktop::pins::check_settings(engine, service->base() + "/w", Words{client}, key.string(), witness_id));
  expect_refused(list(), "witness", pl::WITNESS_UNREACHABLE);
  EXPECT_TRUE(asked().empty());
}

}  // namespace
}  // namespace pins_testing
