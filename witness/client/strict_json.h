#pragma once
// The client's strict reader for every JSON it takes in that is not a contract object:
// UTF-8 only, no byte order mark, no repeated key, no NaN or Infinity, bounded nesting.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace witness::client {

// Deepest nesting of lists and objects the reader takes.
inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// Why the strict reader would not take a text. Callers word their own refusal; some quote
// this reason.
class JsonRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One JSON value from the bytes, white space around it allowed. Numbers with a fraction or
// an exponent come back as floating-point numbers, others as integers.
nlohmann::json read_json(std::string_view bytes);

}  // namespace witness::client
