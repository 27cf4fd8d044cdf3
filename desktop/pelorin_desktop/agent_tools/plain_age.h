#pragma once
// An age in plain words ("under a minute", "1 hour", "3 days"), as the wake packet and the
// connect page say it.
#include <string>

namespace desktop::connect {

// The seconds cut to a whole number, a negative count taken as 0; under 60 "under a minute",
// else the largest of day, hour and minute that fits, counted whole.
std::string age(double seconds);

}  // namespace desktop::connect
