#pragma once
// The light's value: one of four states with a reason. Green only when a check ran to its end
// and itself said green; amber when the record could not be confirmed right now; grey when
// paused or not set up; red when something changed that was neither sealed nor approved, a
// file could not be sealed, or a proof failed. Every state but green carries a reason.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "desktop/pelorin_desktop/theme/theme_tokens.h"

namespace desktop {

enum class State { GREEN, AMBER, RED, GREY };

// "green", "amber", "red", "grey": the word stored in files.
std::string_view state_value(State state);
// "ok", "attention", "bad", "unknown": the word pages show.
std::string_view state_word(State state);
// "Green", "Amber", "Red", "Grey": the start of the status line.
std::string_view line_prefix(State state);
// "GREEN", "AMBER", "RED", "GREY".
std::string_view state_name(State state);
// The state whose stored word this is, or none.
std::optional<State> state_of_value(std::string_view value);

inline constexpr std::array<State, 4> STATES{State::GREEN, State::AMBER, State::RED, State::GREY};

class Status {
 public:
  // A state other than green with an empty or blank reason is a fault of the caller
  // (std::logic_error "a RED status needs a reason"), as is a state outside the four.
  Status(State state, std::string reason);
  // Whether a status of that state may carry that reason: what a reader of a stored light asks
  // before it makes one.
  static bool fits(State state, std::string_view reason);

  static Status green(std::string reason = "verified");
  static Status amber(std::string reason);
  static Status red(std::string reason);
  static Status grey(std::string reason);

  State state() const { return state_; }
  const std::string& reason() const { return reason_; }
  // The state's badge colour and word.
  Rgb color() const;
  std::string_view word() const { return state_word(state_); }
  // "Green: verified", "Green" alone for a green without a reason, "Amber: x".
  std::string line() const;

  bool operator==(const Status&) const = default;

 private:
  State state_;
  std::string reason_;
};

// Prefixes callers test reasons against.
inline constexpr std::string_view COULD_NOT_CHECK = "could not check: ";
// COULD_NOT_CHECK followed by what went wrong.
std::string could_not_check(std::string_view what);
inline constexpr std::string_view EXPIRED = "could not check since ";
inline constexpr std::string_view BACKUP_RED = "your backup is too old: ";
// The board's first status: grey "not checked yet".
const Status& not_checked();

// The badge colour of each state, the light theme's value of its tray token.
Rgb state_color(State state);

// The failure's kind as its type's own name, without its namespaces ("StoreBusy").
std::string kind_name(const std::type_info& type);

// What a check gives: a status, or nothing when it had none to give.
using Check = std::function<std::optional<Status>()>;

// The check's own status; amber "could not check: {message}" (the failure's kind when the
// message is empty) when it fails, and amber "could not check: the check gave no status, it
// gave nothing" when it gives none. Never raises for a failure and never makes a green.
Status judge(const Check& check);

}  // namespace desktop

template <>
struct std::hash<desktop::Status> {
  std::size_t operator()(const desktop::Status& status) const noexcept;
};
