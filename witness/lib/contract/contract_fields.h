#pragma once
// The reading steps every contract-style reader of the witness library shares: the first
// steps of an object and the checks of single fields. Each returns the value read or
// refuses with a ContractError naming the field.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "witness/lib/contract/contract.h"

namespace witness::contract {

// The words used after "got": "null", "a boolean", "an integer", "a number with a fraction
// or exponent", "a string", "an object", "an array".
std::string type_word(const Json& value);

// A value as it is shown after "got": text in its JSON form in ASCII, integers in decimal,
// booleans and null as their words, a fraction as the text it was read from, objects and
// arrays by their type word; cut to 57 characters and "..." past 60.
std::string short_value(const Json& value);

// A key as a field name shows it: inside-the-quotes JSON in ASCII, the empty key as "".
std::string display_key(std::string_view key);

// The first steps of reading an object of `kind` at version 1: an object, its kind, its
// v, no unknown field (in UTF-16 key order), no missing field (in the order listed).
// `name` names the object itself; `prefix` goes in front of its fields' names.
const Json& read_object(const Json& obj, std::string_view name, std::string_view kind,
                        std::initializer_list<std::string_view> fields,
                        std::initializer_list<std::string_view> optional = {}, std::string_view prefix = "");

// 64 lower-case hex characters.
const std::string& hex64_field(const Json& obj, std::string_view key, std::string_view field);
// An integer from low to high.
std::int64_t int_field(const Json& obj, std::string_view key, std::string_view field, std::int64_t low,
                       std::int64_t high = MAX_INT);
// The namespace rule: 1 to 64 of a-z, 0-9, dot, underscore and hyphen, first a letter or digit.
bool is_namespace(std::string_view text);
const std::string& namespace_field(const Json& obj, std::string_view key = "namespace");
// A contract time.
const std::string& time_field(const Json& obj, std::string_view key);
// sig: 128 lower-case hex characters.
const std::string& sig_text(const Json& obj);

}  // namespace witness::contract
