// The Pelorin app's pin settings as the door finds them, on both layouts: a plain store keeps
// its own pinning.json; the app's own store (the engine folder's "sealed") reads the engine
// folder's, where its pin requests go too.
#include "mcp_door/seal_door/frame/desktop_settings.h"

#include "door_fixture.h"
#include "mcp_door/seal_door/core/errors.h"

namespace door_testing {
namespace {

const std::string KEY_ID(64, 'a');
const std::string SERVICE =
    "{\"service\": \"/run/pelorin/key.sock\", \"v\": 2, \"witness_key_id\": \"" + KEY_ID + "\"}\n";
const std::string OFF = "{\"off\": true, \"v\": 2}\n";

class DesktopSettingsTest : public DoorFixture {
 protected:
  std::string refusal(const door::Door& door) {
    try {
      door::desktop_settings(door);
    } catch (const door::Refusal& r) {
      return r.what();
    }
    return "nothing refused";
  }
};

TEST_F(DesktopSettingsTest, APlainStoreReadsItsOwnFolder) {
  door::Door door = make_door();
  EXPECT_EQ(door::app_settings_folder(door), root());
  EXPECT_FALSE(door::desktop_settings(door));
  write_file(engine() / "pinning.json", SERVICE);  // beside a plain store: not its settings
  EXPECT_FALSE(door::desktop_settings(door));
  write_file(root() / "pinning.json", OFF);
  EXPECT_FALSE(door::desktop_settings(door));
  write_file(root() / "pinning.json", SERVICE);
  const auto settings = door::desktop_settings(door);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->service, "/run/pelorin/key.sock");
  write_file(root() / "pinning.json", "{\"v\": 1}");
  EXPECT_EQ(refusal(door),
            "the Pelorin app's pin settings cannot be used, so nothing was pinned: pinning.json: field "
            "v is not 2; set the witness again in Settings");
}

TEST_F(DesktopSettingsTest, TheAppsOwnStoreReadsTheEngineFolderThatHoldsIt) {
  const fs::path sealed = engine() / "sealed";
  fs::create_directories(sealed);
  write_file(engine() / "engine.json", "{}");
  const door::Door door(sealed, settings());
  ASSERT_TRUE(door.is_app_store());
  EXPECT_EQ(door::app_settings_folder(door), engine());
  EXPECT_FALSE(door::desktop_settings(door));
  write_file(sealed / "pinning.json", SERVICE);  // inside the store: not the app's settings
  EXPECT_FALSE(door::desktop_settings(door));
  write_file(engine() / "pinning.json", SERVICE);
  ASSERT_TRUE(door::desktop_settings(door));
  write_file(engine() / "pinning.json", "not json");
  EXPECT_TRUE(
      refusal(door).starts_with("the Pelorin app's pin settings cannot be used, so nothing was pinned: "
                                "pinning.json cannot be read: "))
      << refusal(door);
  write_file(engine() / "pinning.json", OFF);
  EXPECT_FALSE(door::desktop_settings(door));
}

}  // namespace
}  // namespace door_testing
