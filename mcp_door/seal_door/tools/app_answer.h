#pragma once
// The Pelorin app's answer to a pin request, as record_pin's result: pinned only when the app
// said ok, witnessed only when it got as far as the receipt, and the head only when it pinned.
#include <functional>
#include <nlohmann/json.hpp>

namespace door {

// head gives the store's tree head, and is asked only when the answer pinned.
nlohmann::ordered_json map_app_answer(const nlohmann::json& answer,
                                      const std::function<nlohmann::ordered_json()>& head);

}  // namespace door
