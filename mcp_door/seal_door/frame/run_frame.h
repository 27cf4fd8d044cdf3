#pragma once
// The frame every tool call runs in: the refusal object, the one shape of every refusal, and
// the run that turns a tool body's refusals into it. A door refusal keeps its reason and
// fields; the seal library's refusal reaches the agent as "the engine refused: <sentence>";
// the store's lock not had in time as "the store's lock stayed held: <sentence>". Anything
// else a body lets out is no refusal: it leaves the frame as it is.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "seal/public/values/errors.h"

namespace door {

// The seal library's whole sentence as the door passes it on: it may repeat a value as the
// caller gave it, so every character that does not print is shown as its escape, and a NUL
// never ends it early.
std::string engine_sentence(const seal::Error& e);

// {refused: true, status: "refused", tool, reason}, then the fields, in their order.
nlohmann::ordered_json refusal_object(std::string_view tool, const std::string& reason,
                                      const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());

// The body's result, or the refusal object its refusal becomes.
nlohmann::ordered_json run_tool(std::string_view tool, const std::function<nlohmann::ordered_json()>& body);

}  // namespace door
