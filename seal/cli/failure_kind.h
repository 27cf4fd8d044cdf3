#pragma once
// How a failure nobody expected is named in the line that reports it.
#include <exception>
#include <string>

namespace seal::cli {

// The failure's type as a person reads it ("std::length_error"), not as the compiler
// mangles it.
std::string kind_of_failure(const std::exception& e);

// The first line of a message, so a report stays one line.
std::string first_line(const std::string& text);

}  // namespace seal::cli
