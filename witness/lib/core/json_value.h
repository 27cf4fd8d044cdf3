#pragma once
// The witness library's JSON value. It keeps whole numbers of any size apart from
// fractions, so that 2^60 stays 2^60 and 1.0 is never read as 1, and it keeps a number
// with a fraction or exponent read from input as its text (a fraction marker), so that
// the contract's readers can refuse it at its own field instead of rounding it.
//
// Text is held as UTF-8. A lone surrogate read from an escape such as \ud800 is held in
// its three-byte generalised UTF-8 form (ED A0 80); such text is read but never written.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace witness {

class Json;
using JsonArray = std::vector<Json>;
// Members by key; the writer puts them in the canonical order itself.
using JsonObject = std::map<std::string, Json, std::less<>>;

class Json {
 public:
  enum class Type { Null, Boolean, Integer, Fraction, FractionMarker, String, Array, Object };

  Json() : value_(nullptr) {}
  Json(std::nullptr_t) : value_(nullptr) {}
  Json(bool b) : value_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Json(T number)
      : value_(Integer{integer_text_of(number)}) {}
  Json(double number) : value_(number) {}
  Json(const char* text) : value_(std::string(text)) {}
  Json(std::string text) : value_(std::move(text)) {}
  Json(std::string_view text) : value_(std::string(text)) {}
  Json(JsonArray items) : value_(std::move(items)) {}
  Json(JsonObject members) : value_(std::move(members)) {}

  // A whole number from its decimal text ("-" and digits, no leading zero); "-0" is 0.
  // Returns nothing for any other text.
  static std::optional<Json> integer(std::string_view decimal);
  // A number read with a fraction or exponent, kept as the text it was read from.
  static Json fraction_marker(std::string text);

  Type type() const { return static_cast<Type>(value_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Boolean; }
  bool is_integer() const { return type() == Type::Integer; }
  bool is_fraction() const { return type() == Type::Fraction; }
  bool is_fraction_marker() const { return type() == Type::FractionMarker; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Each accessor throws std::bad_variant_access when the value is of another type.
  bool as_bool() const { return std::get<bool>(value_); }
  // The canonical decimal text of a whole number.
  const std::string& integer_text() const { return std::get<Integer>(value_).text; }
  // The whole number when it fits in 64 bits, else nothing (also for non-integers).
  std::optional<std::int64_t> as_int64() const;
  double as_fraction() const { return std::get<double>(value_); }
  const std::string& marker_text() const { return std::get<Marker>(value_).text; }
  const std::string& as_string() const { return std::get<std::string>(value_); }
  const JsonArray& as_array() const { return std::get<JsonArray>(value_); }
  JsonArray& as_array() { return std::get<JsonArray>(value_); }
  const JsonObject& as_object() const { return std::get<JsonObject>(value_); }
  JsonObject& as_object() { return std::get<JsonObject>(value_); }

  // The member of an object, or nullptr when absent or when this is not an object.
  const Json* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The member of an object, made null when absent (a null value becomes an object).
  Json& operator[](const std::string& key);

  bool operator==(const Json& other) const = default;

 private:
  struct Integer {
    std::string text;
    bool operator==(const Integer&) const = default;
  };
  struct Marker {
    std::string text;
    bool operator==(const Marker&) const = default;
  };

  template <std::integral T>
  static std::string integer_text_of(T number) {
    return std::to_string(number);
  }

  std::variant<std::nullptr_t, bool, Integer, double, Marker, std::string, JsonArray, JsonObject> value_;
};

}  // namespace witness
