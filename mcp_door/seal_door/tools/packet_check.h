#pragma once
// The door's reading of the seal library's check of a packet it just wrote, which reads no
// store: FAIL when the check found problems or the manifest did not check out, UNVERIFIED when
// it found only steps the packet cannot check alone (a witness's receipt of a later head than
// the point right after the row), else OK.
#include <nlohmann/json.hpp>

#include "seal/public/seal.h"

namespace door {

struct PacketCheck {
  bool failed = false;
  // {verdict, problems}: the found problems followed by the steps, in the door's problem form.
  nlohmann::ordered_json record;
};

PacketCheck packet_check(const seal::PacketChecked& checked);

}  // namespace door
