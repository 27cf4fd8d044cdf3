#pragma once
// A value an engine keeps for each thread that set one, as the thread left it: the depth of a
// lock or a door the thread is inside, the reading it pinned. A few threads at most set one at
// a time, found by a scan under a lock of its own; a thread's slot is let go when its value
// goes back to the default, so nothing is kept for a thread that ended.
#include <mutex>
#include <thread>
#include <vector>

namespace desktop {

template <class Value>
class PerThread {
 public:
  // The calling thread's value, or the default when it set none.
  Value get() const {
    const std::thread::id me = std::this_thread::get_id();
    const std::lock_guard<std::mutex> hold(lock_);
    for (const Slot& slot : slots_) {
      if (slot.thread == me) return slot.value;
    }
    return Value{};
  }

  // Sets the calling thread's value; the default lets its slot go.
  void set(Value value) {
    const std::thread::id me = std::this_thread::get_id();
    const bool plain = value == Value{};
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->thread != me) continue;
      if (plain) {
        slots_.erase(it);
      } else {
        it->value = std::move(value);
      }
      return;
    }
    if (!plain) slots_.push_back(Slot{me, std::move(value)});
  }

 private:
  struct Slot {
    std::thread::id thread;
    Value value;
  };
  mutable std::mutex lock_;
  std::vector<Slot> slots_;
};

}  // namespace desktop
