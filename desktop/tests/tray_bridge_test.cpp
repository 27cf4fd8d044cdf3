// The tray's picture through the page bridge: a data address of the 64-pixel PNG for each of the
// four states, and a refusal for any other.
#include <gtest/gtest.h>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "png_decoded.h"

namespace desktop::testing {
namespace {

class TrayBridgeTest : public ControllerGuardTest {};

TEST_F(TrayBridgeTest, TrayIconAnswersThePictureOfEachStateAndRefusesOthers) {
  Controller controller(inputs());
  window::Api api(controller);
  std::vector<std::string> sources;
  for (const char* state : {"green", "amber", "red", "grey"}) {
    const window::Answer answer = api.call("tray_icon", nlohmann::json::array({state}));
    ASSERT_EQ(answer["ok"], true) << answer;
    const std::string src = answer["src"];
    EXPECT_TRUE(src.starts_with("data:image/png;base64,")) << state;
    sources.push_back(src);
  }
  const std::vector<Decoded> decoded = decode_independently(sources);
  ASSERT_EQ(decoded.size(), 4u);
  const char* colours[] = {"#127A3E", "#A14A00", "#B42318", "#5F5F6B"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(decoded[i].width, 64);
    EXPECT_EQ(decoded[i].height, 64);
    EXPECT_EQ(decoded[i].at(48, 35), opaque(colours[i])) << i;
  }
  // With no count a red shows "1": the digit's upright at (52, 42).
  EXPECT_EQ(decoded[2].at(52, 42), opaque("#FFFDF8"));
  for (const nlohmann::json& bad : {nlohmann::json::array({"blue"}), nlohmann::json::array({"Green"}),
                                    nlohmann::json::array({5}), nlohmann::json::array()}) {
    const window::Answer answer = api.call("tray_icon", bad);
    EXPECT_EQ(answer["ok"], false) << bad;
    EXPECT_TRUE(answer["error"].is_string()) << bad;
  }
}

}  // namespace
}  // namespace desktop::testing
