#pragma once
// JSON that came from outside the program: a file in a folder anyone may write to, a member
// of a bundle or packet, an answer. Read as the lenient reader reads it, but never deeper
// than a walk over it can safely go, and never with a key given twice, which two readers
// could take as two different values.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace seal {

// The deepest nesting taken from outside. The system's own objects nest a few levels; every
// walk over a value read here, recursive or not, stays well within any thread's stack.
inline constexpr int MAX_OUTSIDE_DEPTH = 256;

// The value the bytes hold; a discarded value when they are not JSON, nest deeper than
// MAX_OUTSIDE_DEPTH, or give a key twice in one object. The nesting is counted as the bytes
// are read, so nothing deeper is ever built.
template <class J = nlohmann::json>
J parse_outside(std::string_view bytes) {
  struct Refuse {};
  std::vector<std::set<std::string>> keys;  // one set for every object still open
  int open = 0;
  auto watch = [&](int, typename J::parse_event_t event, J& parsed) {
    using E = typename J::parse_event_t;
    switch (event) {
      case E::object_start:
        keys.emplace_back();
        [[fallthrough]];
      case E::array_start:
        if (++open > MAX_OUTSIDE_DEPTH) throw Refuse{};
        break;
      case E::object_end:
        keys.pop_back();
        [[fallthrough]];
      case E::array_end:
        --open;
        break;
      case E::key:
        if (!keys.back().insert(parsed.template get<std::string>()).second) throw Refuse{};
        break;
      case E::value:
        break;
    }
    return true;
  };
  try {
    return J::parse(bytes.begin(), bytes.end(), watch, /*allow_exceptions=*/false);
  } catch (const Refuse&) {
    return J(J::value_t::discarded);
  }
}

}  // namespace seal
