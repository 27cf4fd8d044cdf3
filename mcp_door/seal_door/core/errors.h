#pragma once
// The door's one error family. Everything the door itself will not do or could not do is a
// door::Error with its sentence and kind; the tool frame turns a refusal into the refusal
// object an agent reads, and the program's entry turns the others into its lines and exit
// codes. What the seal library raises stays a seal::Error, caught by name where it is met.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace door {

enum class ErrorKind {
  refused,       // a tool's refusal: nothing was done, and the reason says why
  usage,         // a command line the program cannot run
  not_a_folder,  // the folder to serve is not an existing folder
  os_error,      // the system failed a call the door made itself
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& sentence) : std::runtime_error(sentence), kind_(kind), sentence_(sentence) {}
  ErrorKind kind() const noexcept { return kind_; }
  // The whole sentence: what() ends at the first NUL, and a sentence may hold one where it
  // names a value a client gave.
  const std::string& sentence() const noexcept { return sentence_; }

 private:
  ErrorKind kind_;
  std::string sentence_;
};

// A door refusal: its reason, and the fields it carries after the four fields every refusal
// object opens with, in the order they are shown.
class Refusal : public Error {
 public:
  explicit Refusal(const std::string& reason, nlohmann::ordered_json fields = nlohmann::ordered_json::object())
      : Error(ErrorKind::refused, reason), fields_(std::move(fields)) {}
  const nlohmann::ordered_json& fields() const noexcept { return fields_; }

 private:
  nlohmann::ordered_json fields_;
};

}  // namespace door
