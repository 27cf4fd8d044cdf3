#pragma once
// One part of what an engine keeps between calls (a cache, a lock, a kept reading), made on
// first use by the code that works it and let go with the engine. The engine names its parts
// without knowing their insides, so each part is defined in the folder that works it; the code
// that asks for it there sees the whole type.
#include <memory>
#include <mutex>

namespace desktop {

template <class Part>
class EnginePart {
 public:
  EnginePart() = default;
  EnginePart(const EnginePart&) = delete;
  EnginePart& operator=(const EnginePart&) = delete;

  // The part, made at the first ask from any thread; every later ask finds it made.
  Part& get() {
    std::call_once(made_, [this] { part_ = Owned(new Part(), [](Part* part) { delete part; }); });
    return *part_;
  }

 private:
  // Let go through the function the maker handed in, so the engine needs no whole type.
  using Owned = std::unique_ptr<Part, void (*)(Part*)>;
  std::once_flag made_;
  Owned part_{nullptr, nullptr};
};

}  // namespace desktop
