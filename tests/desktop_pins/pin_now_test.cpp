// The controller's Pin now over an engine folder made by setup, the built witness client and the
// test witness service: its refusals in order, the one-a-minute rule, the already-pinned answer,
// the older head, a client past its time, a store lock another process holds, and the built-in
// witness's read back (the test witness over HTTPS, as a test build's built-in witness).
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/pin_now/pin_words.h"
#include "desktop/pelorin_desktop/pin_state/attempt_note.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/store_check/checked_head.h"
#include "desktop/pelorin_desktop/verdict/store_check_ahead.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_switch/key_notes.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pins;

class PinNow : public PinsFixture {
 protected:
  std::unique_ptr<desktop::Controller> controller(bool ours = false, desktop::ControllerInputs inputs = {}) {
    if (!inputs.engine.engine) inputs.engine = {&engine, ""};
    inputs.home = home;
    inputs.clock = &clock;
    inputs.monotonic = [this] { return mono; };
    auto made = std::make_unique<desktop::Controller>(std::move(inputs));
    made->pin_inputs.client.search = search;
    made->pin_inputs.temp = top.path();
    made->pin_inputs.pack_key = [](desktop::Engine&) { return std::optional<fs::path>(); };
    if (ours) {
      made->pin_inputs.build.ours = {service->base(), witness_id};
      made->pin_inputs.build.pinning_on = true;
    }
    return made;
  }
  // A client that runs the fixture's own for everything but verify, whose answer it makes up
  // from the head file it is given: the verdict, the exit code and the witness key id.
  Words read_back_says(const std::string& verdict, int code) {
    const fs::path script = top.path() / "read-back.py";
    write_file(script,
               "#!/usr/bin/env python3\nimport json, os, sys\nargs = sys.argv[1:]\n"
               "if args[0] != 'verify':\n    client = " +
                   Json(client).dump() +
                   "\n    os.execv(client[0], client + args)\n"
                   "path = [a for a in args if a.startswith('--head=')][0][7:]\n"
                   "open(" +
                   Json((top.path() / "read-back-head").string()).dump() +
                   ", 'w').write(path)\n"
                   "head = json.load(open(path))\n"
                   "print(json.dumps({'verdict': " +
                   Json(verdict).dump() + ", 'listed': True, 'head': head, 'witness': {'key_id': " +
                   Json(witness_id).dump() + "}}))\nsys.exit(" + std::to_string(code) + ")\n");
    fs::permissions(script, fs::perms::owner_all);
    return {script.string()};
  }
  desktop::FixedClock clock{witness_now};
  double mono = 1000;
};

// The built-in witness of a test build: the test witness over HTTPS.
class BuiltInPinNow : public PinNow {
 protected:
  BuiltInPinNow() { over_https = true; }
};

TEST_F(PinNow, ATypedWitnessSignsAndTheSecondPressWithinAMinuteWaits) {
  grow();
  save_witness_settings();
  auto pin = controller();
  Json first = pin->pin_now();
  ASSERT_EQ(first["ok"], true) << first.dump();
  EXPECT_EQ(first["step"], "receipt");
  EXPECT_EQ(first["line"], "The witness signed a receipt at " + desktop::when_text(witness_now, clock.now()) + ".");
  EXPECT_EQ(first["receipt"], name + ".1.json");
  const Json note = read_state(engine);
  EXPECT_EQ(note["ok"], true);
  EXPECT_EQ(note["alg"], "ed25519");
  EXPECT_EQ(note["witness_seq"], 1);
  EXPECT_EQ(sealed_high(engine, name), 1);
  EXPECT_TRUE(sealed_head(engine, name));

  // As it stands the record was pinned: said so, and no minute starts from it.
  mono += 61;
  Json again = pin->pin_now();
  EXPECT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(again["refused"], "already pinned");
  EXPECT_EQ(again["line"], "Your record as it stands was already pinned; the receipt is " + name + ".1.json.");

  grow();
  Json second = pin->pin_now();
  ASSERT_EQ(second["ok"], true) << second.dump();
  grow();
  mono += 15.5;
  Json third = pin->pin_now();
  EXPECT_EQ(third["ok"], false);
  EXPECT_EQ(third["refused"], "cooldown");
  EXPECT_EQ(third["error"], "Nothing was pinned: one pin a minute. Try again in 45 seconds.");
}

TEST_F(PinNow, RefusalsBeforeTheMinuteStartNone) {
  grow();
  auto pin = controller();
  Json not_set_up = pin->pin_now();
  EXPECT_EQ(not_set_up["refused"], "not set up");
  EXPECT_EQ(not_set_up["error"], NOT_SET_UP);
  EXPECT_EQ(not_set_up["step"], "check");

  // Settings written behind the Settings page make the light red before they are read.
  write_file(engine.root() / "pinning.json", settings_bytes(settings()));
  Json red = pin->pin_now();
  EXPECT_EQ(red["refused"], "red") << red.dump();

  save_witness_settings();
  Json pinned = pin->pin_now();
  EXPECT_EQ(pinned["ok"], true) << pinned.dump();
}

TEST_F(PinNow, ARecordOlderThanTheWitnessTookIsRefusedAndTheRefusalSealed) {
  grow();
  save_witness_settings();
  auto pin = controller();
  ASSERT_EQ(pin->pin_now()["ok"], true);
  // The witness took ten rows more than the record now holds.
  Json ahead = head_of();
  ahead["n"] = ahead["n"].get<std::int64_t>() + 10;
  save_head(engine, name, ahead, "pin");
  grow();
  mono += 61;
  Json older = pin->pin_now();
  EXPECT_EQ(older["ok"], false);
  EXPECT_EQ(older["refused"], "older head") << older.dump();
  EXPECT_TRUE(older["error"].get<std::string>().starts_with("Nothing was pinned: ")) << older.dump();
  const Json kept = Json::parse(read_file(engine.root() / "pinning_head.json"));
  EXPECT_TRUE(kept.contains("refused")) << kept.dump();
}

TEST_F(PinNow, AClientPastItsTimeCountsNothingAndTheNextTryWaits) {
  grow();
  Settings slow = settings();
  slow.client = {"/bin/sh", "-c", "sleep 30", "client"};
  save_settings(engine, slow);
  auto pin = controller();
  Json answer = pin->pin_now();
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["timed_out"], true) << answer.dump();
  EXPECT_EQ(answer["error"], PIN_TIMED_OUT);
  EXPECT_EQ(sealed_high(engine, name), 0);
  EXPECT_FALSE(sealed_head(engine, name));
  bool pin_kept = false;
  for (const auto& entry : fs::directory_iterator(engine.root() / "pins"))
    pin_kept = pin_kept || entry.path().filename().string().ends_with(".head.json");
  EXPECT_TRUE(pin_kept);
  EXPECT_EQ(read_state(engine)["timed_out"], true);
  grow();
  EXPECT_EQ(pin->pin_now()["refused"], "cooldown");
}

// Another process takes the store's lock after the check passed and holds it past the pin's
// wait: Pin now answers with the pin step's own refusal, and pins once the lock is free again.
TEST_F(PinNow, AStoreLockHeldByAnotherProcessIsThePinStepsRefusal) {
  grow();
  save_witness_settings();
  desktop::Engine waiting(engine.root(), desktop::EngineSettings{.lock_wait = 0.3});
  std::optional<OtherLockHolder> holder;
  desktop::ControllerInputs inputs;
  inputs.engine = {&waiting, ""};
  // In place of the seal pass: a check of the store made ahead, under its lock, which the
  // refresh then takes; once it has let go, the other process takes the lock.
  inputs.seal_pass = [&](desktop::Controller& c) {
    if (holder) return;
    c.set_store_ahead(std::make_shared<desktop::StoreCheckAhead>(waiting, false));
    ASSERT_TRUE(within_half_a_minute([&] { return desktop::saved_head_was_checked(waiting); }));
    holder.emplace(waiting, top.path());
    ASSERT_TRUE(holder->holding());
  };
  auto pin = controller(false, std::move(inputs));
  const Json busy = pin->pin_now();
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->let_go(), 0);
  EXPECT_EQ(busy["ok"], false) << busy.dump();
  EXPECT_EQ(busy["step"], "pin") << busy.dump();
  EXPECT_TRUE(busy["error"].get<std::string>().starts_with(
      "Could not pin: the pin could not be written: another program held the sealed store's lock for more than "))
      << busy.dump();
  EXPECT_EQ(read_state(engine)["step"], "pin");
  EXPECT_EQ(sealed_high(engine, name), 0);

  mono += 61;
  const Json pinned = pin->pin_now();
  EXPECT_EQ(pinned["ok"], true) << pinned.dump();
}

TEST_F(BuiltInPinNow, TheBuiltInWitnesssReadBackDecidesTheAnswer) {
  grow();
  Settings ours = settings();
  ours.client = read_back_says("PENDING", 3);
  save_settings(engine, ours);
  auto pin = controller(/*ours=*/true);
  Json pending = pin->pin_now();
  EXPECT_EQ(pending["ok"], true) << pending.dump();
  EXPECT_EQ(pending["pending"], true);
  EXPECT_EQ(pending["line"], SENT_WAITING);
  EXPECT_EQ(pending["witnessed"], false);
  ASSERT_TRUE(read_verified(engine));
  EXPECT_EQ((*read_verified(engine))["verdict"], PENDING);

  // A kept REWRITTEN: a read back that cannot look keeps it; one that agrees clears it.
  const Json taken_head = Json::parse(read_file(engine.root() / "receipts" / (name + ".1.json")))["head"];
  save_verified(engine, name, taken_head, REWRITTEN, clock.now());
  grow();
  mono += 61;
  ours.client = read_back_says("ANYTHING", 2);
  save_settings(engine, ours);
  Json kept_red = pin->pin_now();
  EXPECT_EQ(kept_red["refused"], "read back") << kept_red.dump();
  EXPECT_EQ(kept_red["error"], WAY_BACK_REWRITTEN);
  EXPECT_EQ((*read_verified(engine))["verdict"], REWRITTEN);
  // That read back was given a head file in a folder of its own in the temporary folder the
  // controller was handed, taken away after it.
  const fs::path head_given = read_file(top.path() / "read-back-head");
  EXPECT_EQ(head_given.parent_path().parent_path(), top.path());
  EXPECT_TRUE(head_given.parent_path().filename().string().starts_with("pelorin-verify-")) << head_given;
  EXPECT_FALSE(fs::exists(head_given.parent_path()));

  ours.client = read_back_says("AGREES", 0);
  save_settings(engine, ours);
  Json cleared = pin->pin_now();
  EXPECT_EQ(cleared["ok"], true) << cleared.dump();
  EXPECT_EQ(cleared["witnessed"], true);
  EXPECT_TRUE(cleared["line"].get<std::string>().ends_with(" The witness's own record was read back and agrees."));
}

TEST_F(BuiltInPinNow, AChangedKeyAtTheBuiltInWitnessIsRedAndSealedAsFromTheSend) {
  grow();
  // Another owner key pinned the record's name there first.
  const fs::path other = top.path() / "other" / "owner.key";
  fs::create_directories(other.parent_path());
  ASSERT_EQ(run_client(client, card_keygen_arguments(other), 60, search).exit_code, 0);
  const fs::path head_file = top.path() / "other" / "head.json";
  write_file(head_file, head_file_bytes(head_of()));
  ASSERT_EQ(run_client(client,
                       typed_pin_arguments(head_file, name, other.string(), service->base(), top.path() / "elsewhere"),
                       60, search)
                .exit_code,
            0);
  save_witness_settings();
  // This computer pinned there before under a key it has since replaced: the person's sealed
  // notes of the key say another was made. (A sealed count with no receipt kept would make the
  // light red, and Pin now would refuse before sending.)
  desktop::pins::save_key_id(engine, std::string(64, 'a'));
  desktop::pins::save_key_id(engine, std::string(64, 'b'));
  auto pin = controller(/*ours=*/true);
  Json changed = pin->pin_now();
  EXPECT_EQ(changed["ok"], false);
  EXPECT_EQ(changed["step"], "send");
  EXPECT_EQ(changed["red"], true) << changed.dump();
  EXPECT_EQ(changed["error"], red_line(KEY_CHANGED));
  const std::optional<Json> sealed = read_verified(engine);
  ASSERT_TRUE(sealed);
  EXPECT_EQ((*sealed)["verdict"], KEY_CHANGED);
  EXPECT_EQ((*sealed)["from"], "send");
}

}  // namespace
}  // namespace pins_testing
