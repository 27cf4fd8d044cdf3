// The Witness card through the controller, over an engine folder made by setup, the built
// witness client and the test witness service: the card before and after a witness is saved,
// the refusals that write nothing, the kept head started again after the record went back to an
// older copy, the switch with the key it makes once, Off and On again carrying on, a key already
// there, the key's folder and a key made for a witness of one's own.
#include "desktop/pelorin_desktop/app/page_parts.h"
#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_switch/key_folder.h"
#include "desktop/pelorin_desktop/witness_switch/switch_words.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pins;
using Answer = desktop::Controller::Answer;

class WitnessCard : public PinsFixture {
 protected:
  std::unique_ptr<desktop::Controller> controller(bool ours = false,
                                                  std::shared_ptr<desktop::Scheduler> scheduler = nullptr) {
    desktop::ControllerInputs inputs;
    inputs.scheduler = std::move(scheduler);
    inputs.engine = {&engine, ""};
    inputs.home = home;
    inputs.clock = &clock;
    inputs.monotonic = [this] { return mono; };
    inputs.parts = desktop::page_parts();
    inputs.parts.open_folder = [this](const fs::path& folder) { opened.push_back(folder); };
    auto made = std::make_unique<desktop::Controller>(std::move(inputs));
    made->pin_inputs.client.search = search;
    made->pin_inputs.temp = top.path();
    made->pin_inputs.pack_key = [](desktop::Engine&) { return std::optional<fs::path>(); };
    if (ours) {
      // The built client shipped in its own folder beside the program, as an install lays it out.
      const fs::path program_folder = top.path() / "program";
      fs::create_directories(program_folder / "pelorin-witness");
      fs::copy_file(WITNESS_PROGRAM, program_folder / "pelorin-witness" / "pelorin-witness");
      made->pin_inputs.build.ours = {service->base(), witness_id};
      made->pin_inputs.build.pinning_on = true;
      made->pin_inputs.build.program_folder = program_folder;
    }
    return made;
  }
  // How many rows the record holds for an engine file.
  std::size_t rows_for(std::string_view rel) {
    std::size_t count = 0;
    const std::string path = desktop::engine_note_path(rel);
    for (const desktop::LedgerRow& row : *rows())
      if (row.path() == std::optional<std::string_view>(path)) ++count;
    return count;
  }
  Answer save(desktop::Controller& card) {
    return card.save_witness(service->base(), Json(client), key.string(), witness_id);
  }

  desktop::FixedClock clock{witness_now};
  double mono = 1000;
  std::vector<fs::path> opened;
};

TEST_F(WitnessCard, BeforeAWitnessIsSavedTheCardSuggestsAKeyAndRefusesWhatItCannotDo) {
  auto card = controller();
  const Answer info = card->witness_info();
  EXPECT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["namespace"], name);
  EXPECT_EQ(info["set_up"], false);
  EXPECT_EQ(info["url"], "");
  EXPECT_EQ(info["key"], (home / "pelorin-witness.key").string());
  EXPECT_FALSE(info.contains("last_pinned"));
  EXPECT_FALSE(card->pinning_set_up());
  EXPECT_FALSE(card->witness_listed());
  EXPECT_EQ(card->pinned_at(), std::nullopt);

  for (const Json& not_a_switch : {Json("yes"), Json(1), Json(nullptr)})
    EXPECT_EQ(card->witness_switch(not_a_switch), (Answer{{"ok", false}, {"error", "say on or off"}}));
  // This build is not ready for the built-in witness.
  EXPECT_EQ(card->witness_switch(true)["error"], NOT_READY);

  const fs::path folder = key_folder(engine.root());
  EXPECT_EQ(card->open_key_folder()["error"],
            "The key's folder is not there yet: " + folder.string() + ". Turn Pin to our witness on first.");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(card->save_key_service("/run/pelorin-key.sock")["error"],
            "set the witness on the Witness card in Settings first");
}

TEST_F(WitnessCard, ASavedWitnessIsShownAndABadOneWritesNothing) {
  auto card = controller();
  const std::size_t before = rows()->size();
  const Answer bad = card->save_witness("ftp://x", Json(client), key.string(), witness_id);
  EXPECT_EQ(bad, (Answer{{"ok", false}, {"error", "the witness address must start with http:// or https://"}}));
  EXPECT_EQ(rows()->size(), before);
  EXPECT_FALSE(fs::exists(engine.root() / "pinning.json"));

  const Answer saved = save(*card);
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["line"], "The witness settings are kept.");
  EXPECT_TRUE(saved.contains("status"));
  EXPECT_TRUE(card->pinning_set_up());
  const Answer info = card->witness_info();
  EXPECT_EQ(info["set_up"], true);
  EXPECT_EQ(info["url"], service->base());
  EXPECT_EQ(info["key"], key.string());
  EXPECT_EQ(info["witness_key_id"], witness_id);
  EXPECT_EQ(info["service"], "");
  EXPECT_EQ(info["switch"], false);
  EXPECT_TRUE(info.contains("last_pinned"));
  EXPECT_EQ(info["undone"], desktop::auto_pin::UNDONE);
  EXPECT_FALSE(info.contains("pins_left"));

  // Off counts as not set up.
  ASSERT_EQ(card->witness_switch(false)["line"], OFF_LINE);
  EXPECT_EQ(card->witness_info()["set_up"], false);
  EXPECT_FALSE(card->pinning_set_up());
}

TEST_F(WitnessCard, SavingAgainAfterAnOlderRecordStartsTheKeptHeadAgain) {
  auto card = controller();
  ASSERT_EQ(save(*card)["ok"], true);
  grow();
  ASSERT_EQ(card->pin_now()["ok"], true);
  // The record put back to an older copy: the kept head names a row the record does not hold.
  Json taken = *sealed_head(engine, name);
  taken["chain"] = std::string(64, 'a');
  save_head(engine, name, taken, "pin");
  grow();
  mono += 61;
  const Json refused = card->pin_now();
  ASSERT_EQ(refused["ok"], false) << refused.dump();

  const Answer saved = save(*card);
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["line"], "The witness settings are kept. The kept head starts again from your record as it stands.");
  EXPECT_EQ(read_high(engine, name), 0);
  mono += 61;
  const Json pinned = card->pin_now();
  EXPECT_EQ(pinned["ok"], true) << pinned.dump();
  // A kept head the record grows from stays as it is.
  const std::size_t heads = rows_for(KEPT_HEAD_FILE);
  EXPECT_EQ(save(*card)["line"], "The witness settings are kept.");
  EXPECT_EQ(rows_for(KEPT_HEAD_FILE), heads);
}

TEST_F(WitnessCard, TheSwitchMakesTheKeyOnceAndOffAndOnAgainCarriesOn) {
  auto card = controller(true);
  Answer info = card->witness_info();
  EXPECT_EQ(info["switch"], true);
  EXPECT_EQ(info["switch_on"], false);

  const Answer on = card->witness_switch(true);
  ASSERT_EQ(on["ok"], true) << on.dump();
  const fs::path made = key_file(engine.root());
  EXPECT_TRUE(fs::is_regular_file(made));
  EXPECT_EQ(on["amber"], false);
  EXPECT_EQ(on["save_copy"], true);
  const std::string line = on["line"];
  EXPECT_TRUE(line.starts_with("Pin to our witness is on. Your pins go to " + service->base())) << line;
  EXPECT_NE(line.find(made.string()), std::string::npos) << line;
  // No scheduler on this system: no weekly pin line.
  EXPECT_FALSE(on.contains("weekly_pin"));
  EXPECT_TRUE(card->witness_listed());
  info = card->witness_info();
  EXPECT_EQ(info["switch_on"], true);
  EXPECT_EQ(info["save_copy"], true);
  // The automatic pin's lines show only while the switch is on.
  EXPECT_EQ(info["undone"], desktop::auto_pin::UNDONE);
  EXPECT_TRUE(info["pins_left"].is_array()) << info.dump();
  EXPECT_TRUE(info["auto_lines"].is_array()) << info.dump();

  EXPECT_EQ(card->witness_copy_saved()["line"], COPY_DONE);
  EXPECT_EQ(card->witness_info()["save_copy"], false);
  ASSERT_EQ(card->open_key_folder()["ok"], true);
  EXPECT_EQ(opened, std::vector<fs::path>{key_folder(engine.root())});

  // A count and a kept head as pins leave them; Off, then On with the same key and settings.
  save_high(engine, name, 4, "pin");
  save_head(engine, name, head_of(), "pin");
  const std::size_t counts = rows_for(HIGH_FILE);
  const std::size_t heads = rows_for(KEPT_HEAD_FILE);
  const std::string key_bytes = read_file(made);
  ASSERT_EQ(card->witness_switch(false)["ok"], true);
  const Answer again = card->witness_switch(true);
  ASSERT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(read_file(made), key_bytes);
  EXPECT_EQ(read_high(engine, name), 4);
  EXPECT_EQ(rows_for(HIGH_FILE), counts);
  EXPECT_EQ(rows_for(KEPT_HEAD_FILE), heads);
}

// A scheduler as a Windows computer has one: it lists what was put on it, or refuses.
class ListedScheduler : public desktop::Scheduler {
 public:
  void create(const std::string& job, const desktop::Schedule&, const std::vector<std::string>&) override {
    if (away) throw desktop::Error(desktop::ErrorKind::system, "the scheduler is away");
    names.push_back(job);
  }
  std::vector<std::string> list() override { return names; }
  void remove(const std::string&) override {}
  std::string_view system() const override { return "windows"; }
  std::vector<std::string> names;
  bool away = false;
};

TEST_F(WitnessCard, TheWeeklyPinIsAddedOnlyBesideJobsThePersonPutOn) {
  auto scheduler = std::make_shared<ListedScheduler>();
  auto card = controller(true, scheduler);
  // No jobs recorded: nothing is put on the scheduler and nothing is said.
  Answer on = card->witness_switch(true);
  ASSERT_EQ(on["ok"], true) << on.dump();
  EXPECT_FALSE(on.contains("weekly_pin"));
  EXPECT_TRUE(scheduler->names.empty());

  const desktop::jobs::SealNow seal = [](desktop::Engine& e, std::string_view rel, std::string_view data,
                                         std::string_view by, const Json& extra) {
    desktop::seal_now(e, std::string(rel), std::string(data), std::string(by), extra);
  };
  desktop::jobs::record_schedule(engine, Words{"tick", "verify"}, "windows", clock.now(), seal);
  scheduler->away = true;
  on = card->witness_switch(true);
  ASSERT_EQ(on["ok"], true) << on.dump();
  EXPECT_EQ(on["weekly_pin"],
            "The weekly pin could not be put on this computer's scheduler (the scheduler is away); run setup again to "
            "add it. Pin now and the pin after I Approve still work.");
  scheduler->away = false;
  on = card->witness_switch(true);
  EXPECT_FALSE(on.contains("weekly_pin")) << on.dump();
  EXPECT_EQ(scheduler->names, Words{"pin"});
  Words recorded = desktop::jobs::recorded_jobs(engine);
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (Words{"pin", "tick", "verify"}));
}

TEST_F(WitnessCard, AKeyAlreadyThereIsKeptAndCannotBeCheckedYet) {
  auto card = controller(true);
  const fs::path there = key_file(engine.root());
  make_folder(there.parent_path());
  const ClientRun made = run_client(client, card_keygen_arguments(there), 60, search);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string bytes = read_file(there);

  const Answer on = card->witness_switch(true);
  ASSERT_EQ(on["ok"], true) << on.dump();
  EXPECT_EQ(on["amber"], true);
  const std::string line = on["line"];
  EXPECT_NE(line.find(std::string(KEPT_KEY).substr(1)), std::string::npos) << line;
  EXPECT_NE(line.find("Pelorin cannot yet check that the key at " + there.string()), std::string::npos) << line;
  EXPECT_FALSE(on.contains("weekly_pin"));
  EXPECT_EQ(read_file(there), bytes);
}

TEST_F(WitnessCard, AKeyForAWitnessOfOnesOwnIsMadeOnlyOutsideTheEngineFolder) {
  auto card = controller();
  const fs::path inside = engine.root() / "owner2.key";
  const Answer refused = card->make_witness_key(Json(client), inside.string());
  EXPECT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("No key was made: ")) << refused.dump();
  EXPECT_FALSE(fs::exists(inside));

  const fs::path outside = top.path() / "mine" / "owner.key";
  fs::create_directories(outside.parent_path());
  const Answer made = card->make_witness_key(Json(client), outside.string());
  ASSERT_EQ(made["ok"], true) << made.dump();
  EXPECT_TRUE(made["line"].get<std::string>().starts_with("The key was made at " + outside.string() + ". "));
  EXPECT_TRUE(fs::is_regular_file(outside));
  // Never over a key that is there.
  EXPECT_EQ(card->make_witness_key(Json(client), outside.string())["ok"], false);
}

}  // namespace
}  // namespace pins_testing
