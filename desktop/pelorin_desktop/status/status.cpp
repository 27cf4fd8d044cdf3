/*
 * Builds the light's value and gives each state its words and colour from one table. Every Status
 * made from a state and a reason passes the same constructor, which throws on a state outside the
 * table or a missing reason; the four factories go through it too. judge runs a check and turns an
 * exception or an empty answer into amber, so its caller has a status to show either way.
 */
#include "desktop/pelorin_desktop/status/status.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace desktop {
namespace {

struct StateRow {
  State state;
  std::string_view value;
  std::string_view word;
  std::string_view prefix;
  std::string_view name;
};

// The colour table follows this row order, because state_color uses a row's position as its index.
// Reorder both together.
constexpr std::array<StateRow, 4> ROWS{{
    {State::GREEN, "green", "ok", "Green", "GREEN"},
    {State::AMBER, "amber", "attention", "Amber", "AMBER"},
    {State::RED, "red", "bad", "Red", "RED"},
    {State::GREY, "grey", "unknown", "Grey", "GREY"},
}};

const StateRow* row_of(State state) {
  for (const StateRow& row : ROWS) {
    if (row.state == state) return &row;
  }
  return nullptr;
}

// Gives the state's row or throws. The enum type does not keep out a value cast from an integer:
// State 7 would match no row and end the message with "not 7".
const StateRow& known(State state) {
  const StateRow* row = row_of(state);
  if (row == nullptr) {
    throw std::logic_error("a status state is GREEN, AMBER, RED or GREY, not " +
                           std::to_string(static_cast<int>(state)));
  }
  return *row;
}

// True for empty text as well. Only these ASCII whitespace characters count as blank, so a
// no-break space passes as a reason.
bool blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// Worked out once: the theme's light values of the tray tokens.
const std::array<Rgb, 4>& colors() {
  static const std::array<Rgb, 4> table{status_rgb("green"), status_rgb("amber"), status_rgb("red"),
                                        status_rgb("grey")};
  return table;
}

}  // namespace

std::string kind_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so free must release it. When it fails, the
  // raw type name is used instead.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  const std::size_t at = name.rfind("::");
  if (at != std::string::npos) name.erase(0, at + 2);
  return name;
}

std::string_view state_value(State state) { return known(state).value; }
std::string_view state_word(State state) { return known(state).word; }
std::string_view line_prefix(State state) { return known(state).prefix; }
std::string_view state_name(State state) { return known(state).name; }

std::optional<State> state_of_value(std::string_view value) {
  for (const StateRow& row : ROWS) {
    if (row.value == value) return row.state;
  }
  return std::nullopt;
}

// known throws before any subtraction if the state has no row. The distance from the first row is
// then the index: RED gives 2.
Rgb state_color(State state) { return colors()[static_cast<std::size_t>(&known(state) - ROWS.data())]; }

Status::Status(State state, std::string reason) : state_(state), reason_(std::move(reason)) {
  // Looked up first, so a state outside the table is reported as that and not as a missing reason.
  // The test below reads reason_ because the parameter has been moved from.
  const StateRow& row = known(state);
  if (!fits(state, reason_)) {
    throw std::logic_error("a " + std::string(row.name) + " status needs a reason");
  }
}

bool Status::fits(State state, std::string_view reason) { return state == State::GREEN || !blank(reason); }

Status Status::green(std::string reason) { return Status(State::GREEN, std::move(reason)); }
Status Status::amber(std::string reason) { return Status(State::AMBER, std::move(reason)); }
Status Status::red(std::string reason) { return Status(State::RED, std::move(reason)); }
Status Status::grey(std::string reason) { return Status(State::GREY, std::move(reason)); }

Rgb Status::color() const { return state_color(state_); }

std::string Status::line() const {
  std::string out(line_prefix(state_));
  if (state_ == State::GREEN && reason_.empty()) return out;
  out += ": ";
  out += reason_;
  return out;
}

// Built on the first call, so it is ready even for code that runs while other statics are being
// set up.
const Status& not_checked() {
  static const Status status = Status::grey("not checked yet");
  return status;
}

Status judge(const Check& check) {
  std::optional<Status> given;
  try {
    given = check();
  } catch (const std::exception& e) {
    // The light's top: any failure, a bug too, is said as could not check with its reason.
    const std::string message = e.what();
    // typeid on the reference gives the type actually thrown, not std::exception, so an empty
    // message still names the failure.
    return Status::amber(could_not_check(message.empty() ? kind_name(typeid(e)) : message));
  } catch (...) {
    return Status::amber(could_not_check("a failure of an unknown kind"));
  }
  if (!given) return Status::amber(could_not_check("the check gave no status, it gave nothing"));
  return *given;
}

std::string could_not_check(std::string_view what) {
  // Put together by appending: GCC 12 warns falsely on a text literal added to a temporary.
  std::string out;
  out.reserve(COULD_NOT_CHECK.size() + what.size());
  out.append(COULD_NOT_CHECK);
  out.append(what);
  return out;
}

}  // namespace desktop

// Mixes the same two fields that equality compares, so equal statuses hash alike. A field left out
// of equality must stay out of here.
std::size_t std::hash<desktop::Status>::operator()(const desktop::Status& status) const noexcept {
  return std::hash<std::string>{}(status.reason()) * 31 + static_cast<std::size_t>(status.state());
}
