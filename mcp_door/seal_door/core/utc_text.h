#pragma once
// A moment as the door writes it into its small files: UTC to the second,
// "%Y-%m-%dT%H:%M:%SZ".
#include <string>

#include "seal/public/helpers.h"

namespace door {

std::string utc_seconds_text(seal::Moment moment);
// The same without its dashes and colons, "%Y%m%dT%H%M%SZ", as file names carry it.
std::string compact_utc(seal::Moment moment);

}  // namespace door
