#pragma once
// The interrupt signal and, where the system has it, the terminate signal routed to one flag
// while the value lives; the handlers they had come back when it goes. The handler does
// nothing but set the flag, so the program stops at its own pace, cleanly.
namespace desktop {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A routed signal arrived since the value was made.
  bool raised() const;
};

}  // namespace desktop
