#pragma once
// What the light asks of the first-run tour: whether the tour stands in for a connected agent
// at this moment. The tour's guide answers it from its memory alone, never from a file.
namespace desktop::tour {

class TourPresence {
 public:
  virtual ~TourPresence() = default;
  // The window shows the tour at step 3 or 4 right now.
  virtual bool holds_connection() const = 0;
};

}  // namespace desktop::tour
